#include "shell/services/NetworkManager.h"

#include <deque>
#include <mutex>
#include <utility>

#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/ScriptHost.h"
#include "shell/services/SocketCommand.h"

namespace LuaFramework {

namespace {
// What waits for a frame: one event with its buffer, or the run of messages the socket
// client cut from one read, which crosses under the lock as a whole (their buffers are made
// as they are handed on).
struct Queued {
    std::int32_t code = 0;
    std::shared_ptr<ByteBuffer> buffer;
    CutFrames run;
    std::size_t next = 0;    // the run's first message not handed on yet
    std::size_t offset = 0;  // where its payload starts in run.bytes

    bool IsRun() const { return !run.empty(); }
    std::size_t Events() const { return IsRun() ? run.lengths.size() - next : 1; }
    std::size_t Bytes() const { return run.bytes.size() - offset; }  // what the bound counts
};

struct EventQueue {
    std::mutex m_lockObject;
    std::deque<Queued> mEvents;
    std::size_t events = 0;  // each message of a run counted
    std::size_t bytes = 0;   // payload of the queued messages

    bool Full() const { return events >= NetworkManager::kMaxQueuedEvents || bytes >= NetworkManager::kMaxQueuedBytes; }
    void Push(Queued e)
    {
        events += e.Events();
        bytes += e.Bytes();
        mEvents.push_back(std::move(e));
    }
};
EventQueue& Events() { return engine::Context::Current().Get<EventQueue>(); }
}  // namespace

void NetworkManager::AddEvent(std::int32_t code, std::shared_ptr<ByteBuffer> buffer)
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    q.Push(Queued{code, std::move(buffer)});
}

bool NetworkManager::AddEvents(CutFrames& frames)
{
    auto& q = Events();
    const std::size_t count = frames.lengths.size(), size = frames.bytes.size();
    Queued run;
    run.run = std::move(frames);
    bool room = false;
    {
        std::lock_guard lock(q.m_lockObject);
        if (run.IsRun()) q.Push(std::move(run));
        room = !q.Full();
    }
    // The next read fills fresh storage of about the same size.
    frames.clear();
    frames.lengths.reserve(count);
    frames.bytes.reserve(size);
    return room;
}

bool NetworkManager::HasRoom()
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    return !q.Full();
}

std::size_t NetworkManager::PendingEvents()
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    return q.events;
}

SocketClient& NetworkManager::socket()
{
    if (!socket_) {
        socket_ = std::make_unique<SocketClient>();
        socket_->OnRegister();
    }
    return *socket_;
}

void NetworkManager::Awake() { socket(); }

void NetworkManager::Update()
{
    // What is queued is taken at once, a read's messages as one run, so the I/O thread waits
    // for the lock once per frame rather than once per event. The lock is not held while the
    // scripts run: they may send or queue again, and what they queue is handed on in this
    // frame too, within its share.
    auto& q = Events();
    const auto deadline = std::chrono::steady_clock::now() + kDispatchBudget;
    std::size_t share = kEventsPerFrame;
    std::deque<Queued> batch;
    // Events not handed on (the frame's share is used, or one failed) stay first in line
    // for the next frame, a run from its first message not handed on.
    struct PutBack {
        EventQueue& q;
        std::deque<Queued>& batch;
        ~PutBack()
        {
            if (batch.empty()) return;
            std::lock_guard lock(q.m_lockObject);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                if (it->Events() == 0) continue;  // a run whose last message failed
                q.events += it->Events();
                q.bytes += it->Bytes();
                q.mEvents.push_front(std::move(*it));
            }
        }
    } putBack{q, batch};
    // With the socket command handling the message (as the start-up registers it), each
    // event goes straight to it: a message, a boxed body and a command object per event
    // would cost more than the scripts' call. Another command, or none (the views that
    // listen), gets the message as before.
    const bool direct = facade().CommandOf(NotiConst::DISPATCH_MESSAGE) == CommandType::Of<SocketCommand>();
    while (share > 0) {
        bool roomMade = false;
        {
            std::lock_guard lock(q.m_lockObject);
            if (q.mEvents.empty()) return;
            const bool full = q.Full();
            for (std::size_t taken = 0; taken < share && !q.mEvents.empty(); q.mEvents.pop_front()) {
                Queued& e = q.mEvents.front();
                taken += e.Events();
                q.events -= e.Events();
                q.bytes -= e.Bytes();
                batch.push_back(std::move(e));
            }
            roomMade = full && !q.Full();
        }
        // The reader waits while the queue is full; told, it reads on before this frame's
        // events are handed on, rather than after its next look a millisecond on.
        if (roomMade && socket_) socket_->RoomMade();
        while (!batch.empty() && share > 0) {
            // Each event counts as handed on before it runs: one that fails is not retried.
            --share;
            Queued& e = batch.front();
            if (e.IsRun()) {
                const auto payload = std::span(e.run.bytes).subspan(e.offset, e.run.lengths[e.next]);
                ++e.next;
                e.offset += payload.size();
                if (direct)
                    SocketCommand::DeliverMessage(payload);
                else
                    facade().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, SocketEvent::OfMessage(payload));
                if (e.Events() == 0) batch.pop_front();
            } else {
                Queued queued = std::move(e);
                batch.pop_front();
                SocketEvent event{queued.code, std::move(queued.buffer)};
                if (direct)
                    SocketCommand::Deliver(event);
                else
                    facade().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(event));
            }
            if (std::chrono::steady_clock::now() >= deadline) return;
        }
    }
}

void NetworkManager::OnDestroy()
{
    if (socket_) socket_->OnRemove();
    engine::Log::Info("~NetworkManager was destroy");
}

void NetworkManager::OnInit() { CallMethod("Start", {}); }

void NetworkManager::Unload() { CallMethod("Unload", {}); }

script::Any NetworkManager::CallMethod(const std::string& func, const std::vector<script::Any>& args)
{
    return ScriptHost::Call("Network", func, args);
}

void NetworkManager::SendConnect() { socket().SendConnect(); }

void NetworkManager::SendMessage(ByteBuffer& buffer) { socket().SendMessage(buffer); }

}  // namespace LuaFramework
