#include "shell/services/SocketClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <asio.hpp>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/PendingWork.h"
#include "shell/core/AppConst.h"
#include "shell/core/Names.h"
#include "shell/services/FrameCutter.h"
#include "shell/services/NetworkManager.h"

namespace LuaFramework {

using asio::ip::tcp;

namespace {
constexpr std::size_t kMaxPayload = 0xFFFF;

const char* DisTypeName(DisType t) { return t == DisType::Exception ? "Exception" : "Disconnect"; }

// Blocking time-outs of one second each way; the asynchronous reads and writes are
// not bound by them.
void SetTimeouts(tcp::socket& s)
{
    timeval tv{1, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
}  // namespace

// One attempt to talk to the server. Completions of a connection that was closed here
// (a reconnect, the manager going away) end silently: only the server ending the
// current connection reaches the scripts.
struct SocketClient::Connection {
    explicit Connection(asio::io_context& io) : client(io), waitForRoom(io) {}
    tcp::socket client;
    // While the event queue is full the next read waits: the server's bytes stay in TCP.
    asio::steady_timer waitForRoom;
    std::array<std::uint8_t, MAX_READ> byteBuffer{};
    // Frames waiting for the write in flight; writes never interleave on the wire.
    std::deque<ByteBuffer::Bytes> outStream;
    std::atomic<bool> connected{false};
    std::atomic<bool> closed{false};
    // The connect's end: what the scripts see of it waits for the frame loop when it holds
    // background work.
    std::shared_ptr<engine::PendingWork::Ticket> connecting;
};

struct SocketClient::Impl {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    mutable std::mutex mutex;  // guards client between the main and the I/O thread
    std::shared_ptr<Connection> client;
    // Touched only by the read completions, of which one runs at a time.
    std::unique_ptr<FrameCutter> memStream;
    CutFrames received;

    void EnsureThread()
    {
        if (thread.joinable()) return;
        io.restart();
        work.emplace(io.get_executor());
        thread = std::thread([this] { io.run(); });
    }
    void StopThread()
    {
        if (!thread.joinable()) return;
        work.reset();
        thread.join();
    }
};

SocketClient::SocketClient() : impl_(std::make_unique<Impl>()) {}

SocketClient::~SocketClient() { OnRemove(); }

void SocketClient::OnRegister()
{
    if (!impl_->memStream) impl_->memStream = std::make_unique<FrameCutter>();
}

void SocketClient::OnRemove()
{
    Close();
    // With the work guard gone the loop ends once the closed socket's completions ran.
    impl_->StopThread();
    impl_->memStream.reset();
}

void SocketClient::SendConnect() { ConnectServer(AppConst::SocketAddress.get(), AppConst::SocketPort.get()); }

bool SocketClient::Connected() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->client && impl_->client->connected;
}

void SocketClient::ConnectServer(const std::string& host, std::int32_t port)
{
    Close();
    try {
        if (port < 0 || port > 0xFFFF)
            throw std::out_of_range("Specified argument was out of the range of valid values. (Parameter 'port')");
        OnRegister();
        impl_->EnsureThread();

        tcp::resolver resolver(impl_->io);
        std::error_code ec;
        auto found = resolver.resolve(host, std::to_string(port), ec);
        if (ec == asio::error::host_not_found || ec == asio::error::no_data || (!ec && found.empty())) {
            engine::Log::Error("host invalid");
            return;
        }
        if (ec) throw std::system_error(ec);

        // The first address decides the family; the connect tries that family's
        // addresses in order.
        const auto family = found.begin()->endpoint().protocol();
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : found)
            if (entry.endpoint().protocol() == family) endpoints.push_back(entry.endpoint());

        auto conn = std::make_shared<Connection>(impl_->io);
        conn->connecting = engine::PendingWork::Begin("the connect to " + host + ":" + std::to_string(port));
        conn->client.open(family);
        SetTimeouts(conn->client);
        conn->client.set_option(tcp::no_delay(true));
        {
            std::lock_guard lock(impl_->mutex);
            impl_->client = conn;
        }
        asio::post(impl_->io, [this, conn, endpoints = std::move(endpoints)] {
            if (conn->closed) return;
            asio::async_connect(conn->client, endpoints,
                                [this, conn](const std::error_code& e, const tcp::endpoint&) { OnConnect(conn, e); });
        });
    } catch (const std::exception& e) {
        Close();
        engine::Log::Error(e.what());
    }
}

void SocketClient::OnConnect(const std::shared_ptr<Connection>& conn, const std::error_code& ec)
{
    auto ticket = std::move(conn->connecting);
    if (conn->closed) return;
    if (ec) {
        // A refused or unreachable server: no connect event, and nothing else queued.
        CloseConnection(conn);
        ticket->End([line = "OnConnect--->>>" + ec.message()] { engine::Log::Error(line); });
        return;
    }
    // Reading starts once the connect event is queued, so nothing received comes before it.
    ticket->End([this, conn] {
        if (conn->closed) return;
        conn->connected = true;
        // A frame cut short by the end of the last connection can never be completed: the
        // new connection is a new stream, and its bytes would be read as the rest of that
        // frame. No read runs yet.
        if (impl_->memStream && impl_->memStream->Pending() > 0) {
            engine::Log::Warning("dropped " + std::to_string(impl_->memStream->Pending()) +
                                 " bytes of a frame cut short by the last connection's end");
            impl_->memStream->Clear();
        }
        NetworkManager::AddEvent(Protocal::Connect, std::make_shared<ByteBuffer>());
        asio::post(impl_->io, [this, conn] {
            if (!conn->closed) BeginRead(conn);
        });
    });
}

void SocketClient::BeginRead(const std::shared_ptr<Connection>& conn)
{
    conn->client.async_read_some(asio::buffer(conn->byteBuffer),
                                 [this, conn](const std::error_code& ec, std::size_t n) { OnRead(conn, ec, n); });
}

void SocketClient::OnRead(const std::shared_ptr<Connection>& conn, const std::error_code& ec, std::size_t n)
{
    if (conn->closed) return;
    try {
        if (ec == asio::error::eof || (!ec && n < 1)) {
            OnDisconnected(conn, DisType::Disconnect, "bytesRead < 1");
            return;
        }
        if (ec) throw std::system_error(ec);
        const bool room = OnReceive(conn->byteBuffer.data(), n);
        // Counted once the read's events are queued, so a count seen means its events are.
        bytesReceived_ += n;
        std::memset(conn->byteBuffer.data(), 0, conn->byteBuffer.size());
        if (room)
            BeginRead(conn);
        else
            WaitForRoom(conn);
    } catch (const std::system_error& e) {
        OnDisconnected(conn, DisType::Exception, e.code().message());
    } catch (const std::exception& e) {
        OnDisconnected(conn, DisType::Exception, e.what());
    }
}

void SocketClient::RoomMade()
{
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(impl_->mutex);
        conn = impl_->client;
    }
    // The timer belongs to the I/O thread; cancelled, its wait looks for room now.
    if (conn) asio::post(impl_->io, [conn] { conn->waitForRoom.cancel(); });
}

void SocketClient::WaitForRoom(const std::shared_ptr<Connection>& conn)
{
    conn->waitForRoom.expires_after(std::chrono::milliseconds(1));
    conn->waitForRoom.async_wait([this, conn](const std::error_code&) {
        if (conn->closed) return;
        if (NetworkManager::HasRoom())
            BeginRead(conn);
        else
            WaitForRoom(conn);
    });
}

void SocketClient::CutMessages(FrameCutter& cutter, const std::uint8_t* bytes, std::size_t n, CutFrames& frames)
{
    cutter.Feed(bytes, n, [&frames](std::span<const std::uint8_t> payload) {
        // Without its two code bytes a payload is not a message; it is dropped and the
        // frames after it still arrive.
        if (payload.size() < 2) {
            engine::Log::Error("A message of " + std::to_string(payload.size()) +
                               " bytes has no protocol code; dropped");
            return;
        }
        frames.lengths.push_back(static_cast<std::uint32_t>(payload.size()));
        frames.bytes.insert(frames.bytes.end(), payload.begin(), payload.end());
    });
}

bool SocketClient::OnReceive(const std::uint8_t* bytes, std::size_t n)
{
    if (!impl_->memStream) impl_->memStream = std::make_unique<FrameCutter>();
    // The messages of one read are queued together, in order.
    auto& frames = impl_->received;
    try {
        CutMessages(*impl_->memStream, bytes, n, frames);
    } catch (...) {
        NetworkManager::AddEvents(frames);  // the frames cut so far are gone from the accumulator
        throw;
    }
    return NetworkManager::AddEvents(frames);
}

void SocketClient::SendMessage(ByteBuffer& buffer)
{
    WriteMessage(buffer.ToBytes());
    buffer.Close();
}

void SocketClient::WriteMessage(const ByteBuffer::Bytes& payload)
{
    // A longer payload's length would not fit the prefix, and the server would lose the
    // framing of everything after it.
    if (payload.size() > kMaxPayload) {
        engine::Log::Error("A message of " + std::to_string(payload.size()) +
                           " bytes is longer than a frame can carry; not sent");
        return;
    }
    ByteBuffer::Bytes frame;
    frame.reserve(payload.size() + 2);
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());

    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(impl_->mutex);
        conn = impl_->client;
    }
    if (!conn || !conn->connected) {
        engine::Log::Error("client.connected----->>false");
        return;
    }
    asio::post(impl_->io, [this, conn, frame = std::move(frame)]() mutable {
        if (conn->closed) return;
        conn->outStream.push_back(std::move(frame));
        if (conn->outStream.size() == 1) BeginWrite(conn);
    });
}

void SocketClient::BeginWrite(const std::shared_ptr<Connection>& conn)
{
    asio::async_write(conn->client, asio::buffer(conn->outStream.front()),
                      [this, conn](const std::error_code& ec, std::size_t) { OnWrite(conn, ec); });
}

void SocketClient::OnWrite(const std::shared_ptr<Connection>& conn, const std::error_code& ec)
{
    if (conn->closed) return;
    if (ec) {
        engine::Log::Error("OnWrite--->>>" + ec.message());
        conn->outStream.clear();
        return;
    }
    conn->outStream.pop_front();
    if (!conn->outStream.empty()) BeginWrite(conn);
}

void SocketClient::OnDisconnected(const std::shared_ptr<Connection>& conn, DisType dis, const std::string& msg)
{
    CloseConnection(conn);
    std::int32_t code = dis == DisType::Exception ? Protocal::Exception : Protocal::Disconnect;
    auto buffer = std::make_shared<ByteBuffer>();
    buffer->WriteShort(static_cast<std::uint16_t>(code));
    NetworkManager::AddEvent(code, std::move(buffer));
    engine::Log::Error("Connection was closed by the server:>" + msg + " Distype:>" + DisTypeName(dis));
}

void SocketClient::CloseConnection(const std::shared_ptr<Connection>& conn)
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->client == conn) impl_->client.reset();
    }
    conn->connected = false;
    conn->closed = true;
    // The socket itself belongs to the I/O thread.
    auto shut = [conn] {
        std::error_code ignored;
        conn->waitForRoom.cancel();
        conn->client.shutdown(tcp::socket::shutdown_both, ignored);
        conn->client.close(ignored);
    };
    if (impl_->io.get_executor().running_in_this_thread())
        shut();
    else
        asio::post(impl_->io, shut);
}

void SocketClient::Close()
{
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(impl_->mutex);
        conn = impl_->client;
    }
    if (conn) CloseConnection(conn);
}

}  // namespace LuaFramework
