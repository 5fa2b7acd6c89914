#pragma once
// The game server of `truckcore serve`: the socket client's wire (a 16-bit little-endian
// payload length, then the payload) on one I/O thread for every connection. A frame must
// arrive whole within the read time-out once it has begun, a connection that sends nothing
// for the idle time-out is closed, a client that does not read its answers is let go, and
// connections past the limit are closed as they arrive.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "ServeHandlers.h"

namespace truckcore {

class GameServer {
public:
    struct Limits {
        std::chrono::milliseconds readTimeout{10000};
        std::chrono::milliseconds idleTimeout{120000};
        std::size_t maxConnections = 1024;
    };

    GameServer(std::string replies, Limits limits);
    ~GameServer();

    // Starts listening and the I/O thread; false when the address does not take it. A
    // port of 0 takes a free one, which port() then says.
    bool Listen(const std::string& host, int port);
    int port() const { return port_; }
    void Stop();
    long messages() const { return messages_; }

private:
    struct Impl;
    class Session;
    std::unique_ptr<Impl> impl_;
    std::atomic<long> messages_{0};
    int port_ = 0;
};

}  // namespace truckcore
