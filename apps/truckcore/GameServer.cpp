/*
 * Serves length-prefixed frames to many clients from a single I/O thread. Listen opens the port,
 * queues the first accept and starts the thread; each accepted socket becomes a Session that reads
 * a frame, asks the shared GameReplies for an answer, queues it and reads on. Session state and
 * the open count need no lock because their handlers run on that one thread, while the message
 * count is atomic for readers elsewhere. Stop ends the thread before the members it uses are
 * destroyed.
 */
#include "GameServer.h"

#include <asio.hpp>
#include <deque>
#include <iostream>
#include <vector>

namespace truckcore {

using asio::ip::tcp;

namespace {
// Answers queued for a client that does not read them, before it is let go.
constexpr std::size_t kMaxQueuedReplies = 64;
}  // namespace

struct GameServer::Impl {
    Impl(std::string replies, Limits l) : answers(std::move(replies)), limits(l) {}
    // Before the context: the sessions it still holds when it goes count themselves out.
    std::size_t open = 0;  // I/O thread only
    GameReplies answers;
    Limits limits;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
};

// One client: reads a frame at a time and writes the answers in order. It lives as long as
// one of its reads, writes or timers is pending.
class GameServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(GameServer& server, tcp::socket socket)
        : server_(server), impl_(*server.impl_), socket_(std::move(socket)), timer_(impl_.io)
    {
        // Counted for as long as the object lives, not the socket, so a closed session holds its
        // place until its last handler has gone.
        ++impl_.open;
    }
    ~Session() { --impl_.open; }

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // session.
    void Start() { ReadHead(); }

private:
    // May run more than once, since each handler that fails calls it; the ignored error codes make
    // the repeats harmless. Closing ends the pending reads and writes with an error, and as their
    // handlers go they release the session.
    void Close()
    {
        std::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    // The wait for the next read: idle between frames, the read time-out inside one.
    void Deadline(std::chrono::milliseconds wait)
    {
        // Setting a new expiry cancels the wait before it, whose handler then gets an error and
        // leaves the socket open. One timer can so serve both time-outs.
        timer_.expires_after(wait);
        timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (!ec) self->Close();
        });
    }
    void ReadHead()
    {
        Deadline(impl_.limits.idleTimeout);
        // The first byte ends the idle wait; the rest of the frame has the read time-out.
        asio::async_read(socket_, asio::buffer(head_, 1),
                         [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                             if (ec) return self->Close();
                             self->Deadline(self->impl_.limits.readTimeout);
                             asio::async_read(self->socket_, asio::buffer(self->head_ + 1, 1),
                                              [self](const std::error_code& e, std::size_t) {
                                                  if (e) return self->Close();
                                                  self->ReadPayload();
                                              });
                         });
    }
    void ReadPayload()
    {
        // Low byte first: the bytes 44 and 1 give 44 + 256 = 300. Two bytes reach 65535 at most,
        // which bounds the buffer.
        payload_.resize(head_[0] | (head_[1] << 8));
        asio::async_read(socket_, asio::buffer(payload_),
                         [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                             if (ec) return self->Close();
                             // The whole frame is in, so the time taken to answer it does not
                             // count against the client.
                             self->timer_.cancel();
                             std::string log;
                             auto answer = self->impl_.answers.Answer(self->payload_, log);
                             // Payloads shorter than two bytes are still passed to Answer but not
                             // counted as messages.
                             if (self->payload_.size() >= 2) ++self->server_.messages_;
                             std::cout << log << std::flush;
                             if (!answer.empty()) self->Write(std::move(answer));
                             // Write may just have closed the socket. Otherwise reading goes on
                             // without waiting for the answer to be sent, which is how the queue
                             // can grow.
                             if (self->socket_.is_open()) self->ReadHead();
                         });
    }
    void Write(std::vector<std::uint8_t> frame)
    {
        if (out_.size() >= kMaxQueuedReplies) {
            std::cout << "serve: a game client that reads no answers was let go" << std::endl;
            return Close();
        }
        out_.push_back(std::move(frame));
        // With more than one entry a write is already under way, and its handler takes the next; a
        // second write at the same time could mix the bytes of two answers.
        if (out_.size() == 1) WriteNext();
    }
    void WriteNext()
    {
        // The front entry stays in the queue until it is sent because the buffer only points at
        // it. Adding to the back of a deque does not move it.
        asio::async_write(socket_, asio::buffer(out_.front()),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              if (ec) return self->Close();
                              self->out_.pop_front();
                              if (!self->out_.empty()) self->WriteNext();
                          });
    }

    GameServer& server_;
    Impl& impl_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::uint8_t head_[2] = {};
    std::vector<std::uint8_t> payload_;
    std::deque<std::vector<std::uint8_t>> out_;
};

GameServer::GameServer(std::string replies, Limits limits) : impl_(std::make_unique<Impl>(std::move(replies), limits))
{
}

GameServer::~GameServer() { Stop(); }

bool GameServer::Listen(const std::string& host, int port)
{
    std::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) return false;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return false;
    // Read back from the socket, since a requested port of 0 is replaced by the one the system
    // chose.
    port_ = impl_->acceptor.local_endpoint().port();
    struct Accept {
        GameServer* server;
        void operator()() const
        {
            Impl& impl = *server->impl_;
            impl.acceptor.async_accept([s = server](const std::error_code& e, tcp::socket socket) {
                Impl& i = *s->impl_;
                if (!i.acceptor.is_open()) return;
                if (!e) {
                    // The connection has already been accepted by now, so refusing it means
                    // closing it; the next accept is queued either way.
                    if (i.open >= i.limits.maxConnections) {
                        std::cout << "serve: game connection refused, " << i.open << " open" << std::endl;
                        std::error_code ignored;
                        socket.close(ignored);
                    } else {
                        std::make_shared<Session>(*s, std::move(socket))->Start();
                    }
                }
                Accept{s}();
            });
        }
    };
    // The first accept must be pending before the thread starts, as run() returns at once when it
    // has no work.
    Accept{this}();
    impl_->thread = std::thread([this] { impl_->io.run(); });
    return true;
}

void GameServer::Stop()
{
    // Makes a second call, or a call without a successful Listen, do nothing; the destructor
    // relies on this.
    if (!impl_->thread.joinable()) return;
    // The sessions end with the context: their sockets close as it goes.
    impl_->io.stop();
    impl_->thread.join();
}

}  // namespace truckcore
