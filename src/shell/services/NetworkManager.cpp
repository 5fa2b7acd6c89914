#include "shell/services/NetworkManager.h"

#include <algorithm>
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
// An event waiting for its frame. A message the socket client cut has no buffer yet: its
// payload waits in the queue's bytes, in queue order.
struct Queued {
    std::int32_t code = 0;
    std::shared_ptr<ByteBuffer> buffer;
    std::size_t bytes = 0;  // what the bound counts
    bool cut = false;
};

struct EventQueue {
    std::mutex m_lockObject;
    std::deque<Queued> mEvents;
    // The cut messages' payloads from `head` on. Only the frame takes from the front, and
    // it moves the rest down only while it holds none of them.
    std::vector<std::uint8_t> payloads;
    std::size_t head = 0;
    std::size_t bytes = 0;  // payload of the queued events

    bool Full() const
    {
        return mEvents.size() >= NetworkManager::kMaxQueuedEvents || bytes >= NetworkManager::kMaxQueuedBytes;
    }
};
EventQueue& Events() { return engine::Context::Current().Get<EventQueue>(); }
}  // namespace

void NetworkManager::AddEvent(std::int32_t code, std::shared_ptr<ByteBuffer> buffer)
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    q.mEvents.push_back(Queued{code, std::move(buffer)});
}

bool NetworkManager::AddEvents(CutFrames& frames)
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    for (std::uint32_t length : frames.lengths) q.mEvents.push_back(Queued{0, nullptr, length, true});
    q.payloads.insert(q.payloads.end(), frames.bytes.begin(), frames.bytes.end());
    q.bytes += frames.bytes.size();
    frames.clear();
    return !q.Full();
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
    return q.mEvents.size();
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
    // What is queued is taken at once, so the I/O thread waits for the lock once per frame
    // rather than once per event. The lock is not held while the scripts run: they may send
    // or queue again, and what they queue is handed on in this frame too, within its share.
    auto& q = Events();
    const auto deadline = std::chrono::steady_clock::now() + kDispatchBudget;
    std::size_t share = kEventsPerFrame;
    std::deque<Queued> batch;
    std::vector<std::uint8_t> payloads;  // the batch's cut messages, from `at` on
    std::size_t at = 0;
    // Events not handed on (the frame's share is used, or one failed) stay first in line
    // for the next frame; their payloads are still in the queue's bytes, just before head.
    struct PutBack {
        EventQueue& q;
        std::deque<Queued>& batch;
        std::size_t left;  // payload bytes of the cut messages in the batch
        ~PutBack()
        {
            if (batch.empty()) return;
            std::lock_guard lock(q.m_lockObject);
            q.head -= left;
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                q.bytes += it->bytes;
                q.mEvents.push_front(std::move(*it));
            }
        }
    } putBack{q, batch, 0};
    // With the socket command handling the message (as the start-up registers it), each
    // event goes straight to it: a message, a boxed body and a command object per event
    // would cost more than the scripts' call. Another command, or none (the views that
    // listen), gets the message as before.
    const bool direct = facade().CommandOf(NotiConst::DISPATCH_MESSAGE) == CommandType::Of<SocketCommand>();
    while (share > 0) {
        {
            std::lock_guard lock(q.m_lockObject);
            if (q.mEvents.empty()) return;
            if (q.head * 2 > q.payloads.size()) {
                q.payloads.erase(q.payloads.begin(), q.payloads.begin() + static_cast<std::ptrdiff_t>(q.head));
                q.head = 0;
            }
            const std::size_t from = q.head;
            for (std::size_t n = std::min(q.mEvents.size(), share); n > 0; --n) {
                Queued& e = q.mEvents.front();
                q.bytes -= e.bytes;
                if (e.cut) q.head += e.bytes;
                batch.push_back(std::move(e));
                q.mEvents.pop_front();
            }
            putBack.left = q.head - from;
            payloads.assign(q.payloads.begin() + static_cast<std::ptrdiff_t>(from),
                            q.payloads.begin() + static_cast<std::ptrdiff_t>(q.head));
            at = 0;
        }
        while (!batch.empty()) {
            Queued queued = std::move(batch.front());
            batch.pop_front();
            --share;
            if (queued.cut) {
                putBack.left -= queued.bytes;
                at += queued.bytes;
                const auto payload = std::span(payloads).subspan(at - queued.bytes, queued.bytes);
                if (direct)
                    SocketCommand::DeliverMessage(payload);
                else
                    facade().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, SocketEvent::OfMessage(payload));
            } else {
                SocketEvent event{queued.code, std::move(queued.buffer), queued.bytes};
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
