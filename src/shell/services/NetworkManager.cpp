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
struct EventQueue {
    std::mutex m_lockObject;
    std::deque<SocketEvent> mEvents;
};
// Never destroyed: an I/O thread still ending at exit may queue into it.
EventQueue& Events() { return engine::Context::Current().Get<EventQueue>(); }
}  // namespace

void NetworkManager::AddEvent(std::int32_t code, std::shared_ptr<ByteBuffer> buffer)
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    q.mEvents.push_back(SocketEvent{code, std::move(buffer)});
}

void NetworkManager::AddEvents(std::vector<SocketEvent>& events)
{
    if (events.empty()) return;
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    for (auto& e : events) q.mEvents.push_back(std::move(e));
    events.clear();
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
    // Everything queued is taken at once, so the I/O thread waits for the lock once per
    // frame rather than once per event. The lock is not held while the scripts run: they
    // may send or queue again, and what they queue is dispatched in this frame too.
    auto& q = Events();
    std::deque<SocketEvent> batch;
    for (;;) {
        {
            std::lock_guard lock(q.m_lockObject);
            if (q.mEvents.empty()) return;
            batch.swap(q.mEvents);
        }
        try {
            while (!batch.empty()) {
                SocketEvent event = std::move(batch.front());
                batch.pop_front();
                facade().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(event));
            }
        } catch (...) {
            // Events behind the one that failed stay first in line for the next frame.
            std::lock_guard lock(q.m_lockObject);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) q.mEvents.push_front(std::move(*it));
            throw;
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
