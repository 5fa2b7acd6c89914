#pragma once
// A real TCP server on a loopback address for the socket tests: the test accepts the
// client's connection and then sends, reads, closes or resets it, step by step.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sockettest {

using Bytes = std::vector<std::uint8_t>;

class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    Peer(Peer&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Peer(const Peer&) = delete;
    ~Peer()
    {
        if (fd_ >= 0) ::close(fd_);
    }

    void Send(const Bytes& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
    }
    // Exactly n bytes, or fewer when the time-out or the end of the stream comes first.
    Bytes Receive(std::size_t n, int timeoutMs = 5000)
    {
        Bytes out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t buf[65536];
            auto got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    // An orderly end: the client reads the end of the stream.
    void Close()
    {
        ::close(fd_);
        fd_ = -1;
    }
    // An abortive end: the client's read fails with a reset.
    void Reset()
    {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

private:
    int fd_;
};

class LoopbackServer {
public:
    explicit LoopbackServer(const char* address = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error(std::string("cannot listen on ") + address);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackServer()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // Stops listening: later connects are refused.
    void Stop()
    {
        ::close(fd_);
        fd_ = -1;
    }

    Peer Accept(int timeoutMs = 5000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) throw std::runtime_error("no client connected");
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) throw std::runtime_error("accept failed");
        int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return Peer(c);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A frame as the server sends it: the payload's 16-bit little-endian length, then it.
inline Bytes Frame(const Bytes& payload)
{
    Bytes f{static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace sockettest
