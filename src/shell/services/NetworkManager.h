#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "script/Any.h"
#include "shell/core/Base.h"
#include "shell/services/ByteBuffer.h"
#include "shell/services/SocketClient.h"
#include "shell/services/SocketCommand.h"

namespace LuaFramework {

// Owns the socket client and hands its events to the main thread: the I/O thread queues
// each message (its bytes; the buffer is made on the main thread) and the connection
// events, and every frame hands them on in order as (code, buffer) pairs, one facade
// message "DispatchMessage" per pair, which the socket command passes to the scripts.
// While the socket command is the one registered for it, the pairs go to it directly.
//
// A server that sends faster than the game reads must neither stall a frame nor grow the
// game: the queue holds at most kMaxQueuedEvents events or kMaxQueuedBytes of payload (the
// I/O thread stops reading while it is full, so the server's sends wait in TCP), and a
// frame hands on at most kEventsPerFrame events and stops once kDispatchBudget has passed;
// the rest keep their order for the next frame.
class NetworkManager : public Manager {
public:
    static constexpr std::size_t kMaxQueuedEvents = 4096;
    static constexpr std::size_t kMaxQueuedBytes = 4u << 20;
    static constexpr std::size_t kEventsPerFrame = 256;
    static constexpr std::chrono::milliseconds kDispatchBudget{4};

    // Safe from any thread. The queue is shared by every manager. An event is queued even
    // when the queue is full: the bound is kept by the reader waiting for room.
    static void AddEvent(std::int32_t code, std::shared_ptr<ByteBuffer> buffer);
    // Appends the messages cut by the socket client in order under one lock, and empties
    // the list; each becomes its event, code and buffer, when a frame hands it on. False
    // when the queue is full afterwards.
    static bool AddEvents(CutFrames& frames);
    // Whether the queue takes more events.
    static bool HasRoom();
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
