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
struct EventQueue {
    std::mutex m_lockObject;
    std::deque<SocketEvent> mEvents;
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
    q.mEvents.push_back(SocketEvent{code, std::move(buffer)});
}

bool NetworkManager::AddEvents(std::vector<SocketEvent>& events)
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    for (auto& e : events) {
        q.bytes += e.bytes;
        q.mEvents.push_back(std::move(e));
    }
    events.clear();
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
    std::deque<SocketEvent> batch;
    // Events not handed on (the frame's share is used, or one failed) stay first in line
    // for the next frame.
    struct PutBack {
        EventQueue& q;
        std::deque<SocketEvent>& batch;
        ~PutBack()
        {
            if (batch.empty()) return;
            std::lock_guard lock(q.m_lockObject);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                q.bytes += it->bytes;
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
        {
            std::lock_guard lock(q.m_lockObject);
            if (q.mEvents.empty()) return;
            for (std::size_t n = std::min(q.mEvents.size(), share); n > 0; --n) {
                q.bytes -= q.mEvents.front().bytes;
                batch.push_back(std::move(q.mEvents.front()));
                q.mEvents.pop_front();
            }
        }
        while (!batch.empty()) {
            SocketEvent event = std::move(batch.front());
            batch.pop_front();
            --share;
            if (direct)
                SocketCommand::Deliver(event);
            else
                facade().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(event));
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
