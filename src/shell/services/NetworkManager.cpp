#include "shell/services/NetworkManager.h"

#include <deque>
#include <mutex>
#include <utility>

#include "engine/Log.h"
#include "shell/Facade.h"
#include "shell/Names.h"
#include "shell/SocketCommand.h"

namespace LuaFramework {

namespace {
struct EventQueue {
    std::mutex m_lockObject;
    std::deque<SocketEvent> mEvents;
};
// Never destroyed: an I/O thread still ending at exit may queue into it.
EventQueue& Events()
{
    static auto* queue = new EventQueue;
    return *queue;
}
}  // namespace

void NetworkManager::AddEvent(std::int32_t code, std::shared_ptr<ByteBuffer> buffer)
{
    auto& q = Events();
    std::lock_guard lock(q.m_lockObject);
    q.mEvents.push_back(SocketEvent{code, std::move(buffer)});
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
    auto& q = Events();
    for (;;) {
        SocketEvent event;
        {
            std::lock_guard lock(q.m_lockObject);
            if (q.mEvents.empty()) return;
            event = std::move(q.mEvents.front());
            q.mEvents.pop_front();
        }
        // The lock is not held while the scripts run: they may send or queue again.
        facade().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(event));
    }
}

void NetworkManager::OnDestroy()
{
    if (socket_) socket_->OnRemove();
    engine::Log::Info("~NetworkManager was destroy");
}

void NetworkManager::SendConnect() { socket().SendConnect(); }

void NetworkManager::SendMessage(ByteBuffer& buffer) { socket().SendMessage(buffer); }

}  // namespace LuaFramework
