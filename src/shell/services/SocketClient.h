#pragma once
// One TCP connection to the game server: frames outgoing messages, cuts incoming bytes
// into messages and queues them, with the connection events, for the main thread (see
// NetworkManager). Connects, reads and writes complete on an I/O thread of the
// client's own; connects and sends are called from the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "shell/services/ByteBuffer.h"
#include "shell/services/FrameCutter.h"
#include "shell/services/SocketCommand.h"

// Why a connection ended.
enum class DisType : std::int32_t { Exception = 0, Disconnect = 1 };

namespace LuaFramework {

class SocketClient {
public:
    static constexpr int MAX_READ = 8192;

    SocketClient();
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Creates the receive accumulator.
    void OnRegister();
    // Closes the connection, ends the I/O thread and drops the accumulator.
    void OnRemove();

    // Connects to AppConst.SocketAddress and AppConst.SocketPort.
    void SendConnect();
    // A connection already open is closed first (quietly: its end queues no event).
    void ConnectServer(const std::string& host, std::int32_t port);
    // Sends the buffer's bytes as one frame, then closes the buffer.
    void SendMessage(ByteBuffer& buffer);
    // Ends the current connection, if any, without queuing an event.
    void Close();

    bool Connected() const;
    // The main thread has just made room in the full event queue: a read waiting for room
    // starts at once rather than at its next look.
    void RoomMade();

    // Cuts received bytes into messages for the scripts, in order, leaving their buffers to
    // be made on the main thread; payloads without their code are dropped with an error line.
    static void CutMessages(FrameCutter& cutter, const std::uint8_t* bytes, std::size_t n, CutFrames& frames);
    // Bytes the reads have delivered since the client was made, counted once their
    // messages are queued; lets a caller tell that a read has happened.
    std::uint64_t BytesReceived() const { return bytesReceived_.load(); }

private:
    struct Impl;
    struct Connection;

    void WriteMessage(const ByteBuffer::Bytes& payload);
    void OnConnect(const std::shared_ptr<Connection>& conn, const std::error_code& ec);
    void BeginRead(const std::shared_ptr<Connection>& conn);
    void OnRead(const std::shared_ptr<Connection>& conn, const std::error_code& ec, std::size_t n);
    void BeginWrite(const std::shared_ptr<Connection>& conn);
    void OnWrite(const std::shared_ptr<Connection>& conn, const std::error_code& ec);
    // Queues the messages of a read; false when the queue is full afterwards.
    bool OnReceive(const std::uint8_t* bytes, std::size_t n);
    // Reads again once the queue has room.
    void WaitForRoom(const std::shared_ptr<Connection>& conn);
    void OnDisconnected(const std::shared_ptr<Connection>& conn, DisType dis, const std::string& msg);
    // Takes the connection out of service; its completions from now on do nothing.
    void CloseConnection(const std::shared_ptr<Connection>& conn);

    std::unique_ptr<Impl> impl_;
    std::atomic<std::uint64_t> bytesReceived_{0};
};

}  // namespace LuaFramework
