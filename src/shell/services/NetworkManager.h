#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "script/Any.h"
#include "shell/core/Base.h"
#include "shell/services/SocketCommand.h"
#include "shell/services/ByteBuffer.h"
#include "shell/services/SocketClient.h"

namespace LuaFramework {

// Owns the socket client and hands its events to the main thread: the I/O thread queues
// each (code, buffer) pair, and every frame the queue is emptied in order, one facade
// message "DispatchMessage" per pair, which the socket command passes to the scripts.
class NetworkManager : public Manager {
public:
    // Safe from any thread. The queue is shared by every manager.
    static void AddEvent(std::int32_t code, std::shared_ptr<ByteBuffer> buffer);
    // Appends the events in order under one lock, and empties the list.
    static void AddEvents(std::vector<SocketEvent>& events);
    // Events waiting for the next frame.
    static std::size_t PendingEvents();

    // "Network"."Start" and "Network"."Unload" of the scripts.
    void OnInit();
    void Unload();
    // A function of the scripts' "Network" module, called by name.
    script::Any CallMethod(const std::string& func, const std::vector<script::Any>& args);

    void SendConnect();
    void SendMessage(ByteBuffer& buffer);

    SocketClient& socket();

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    std::unique_ptr<SocketClient> socket_;
};

}  // namespace LuaFramework
