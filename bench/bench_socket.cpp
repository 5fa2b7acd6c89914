// The socket path from the wire to the scripts. A loopback server sends 64-byte frames
// as fast as it can; "ours" is the network manager delivering each one as
// "Network"."OnSocket", through the event queue and one frame of the game per batch, to
// the script-call seam in C++ and to a Lua function that counts them;
// the peer is a bare asio loop reading and cutting the same stream on one thread. The
// Lua row also has a floor: the same loop calling one Lua function per frame with a
// userdata of its bytes ("floor_ratio"). And the frame cutter alone against memcpy of the
// same bytes. "ratio" is ours / peer in time, so 1.0 means no cost over the peer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "lua/LuaManager.h"
#include "script/StateCore.h"
#include "shell/GameSettings.h"
#include "shell/Registration.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/ScriptHost.h"
#include "shell/services/FrameCutter.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/SocketCommand.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kFrame = 64;

// 64-byte frames: the length 62, a protocol code, then filler.
Bytes Frames(std::size_t count)
{
    Bytes out;
    out.reserve(count * kFrame);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kFrame - 2);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(0x01);
        for (std::size_t k = 4; k < kFrame; ++k) out.push_back(static_cast<std::uint8_t>(k + i));
    }
    return out;
}

// Accepts one client on 127.0.0.1 and sends it the stream as fast as it can.
class Sender {
public:
    explicit Sender(const Bytes& stream) : stream_(stream)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            std::size_t sent = 0;
            while (sent < stream_.size()) {
                auto n = ::send(c, stream_.data() + sent, stream_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            char sink[256];
            while (::recv(c, sink, sizeof sink, 0) > 0) {
            }
            ::close(c);
        });
    }
    ~Sender()
    {
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }

private:
    const Bytes& stream_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Reads and cuts the stream on one thread with asio, handing each frame on; the seconds
// it took, or -1 when fewer frames came.
template <typename OnFrame>
double ReadWithAsio(const Bytes& stream, std::size_t frames, OnFrame&& onFrame)
{
    Sender sender(stream);
    auto t0 = Clock::now();
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(sender.port())});
    s.set_option(asio::ip::tcp::no_delay(true));
    LuaFramework::FrameCutter cutter;
    std::array<std::uint8_t, 8192> buf;
    std::size_t seen = 0;
    std::function<void(const std::error_code&, std::size_t)> onRead = [&](const std::error_code& ec, std::size_t n) {
        if (ec) return;
        cutter.Feed(buf.data(), n, [&](std::span<const std::uint8_t> p) {
            onFrame(p);
            ++seen;
        });
        if (seen < frames) s.async_read_some(asio::buffer(buf), onRead);
    };
    s.async_read_some(asio::buffer(buf), onRead);
    io.run();
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    s.close();
    return seen == frames ? t : -1;
}

// The peer: read and cut on one thread with asio, counting frames.
double RawAsio(const Bytes& stream, std::size_t frames)
{
    return ReadWithAsio(stream, frames, [](std::span<const std::uint8_t> p) { benchmark::DoNotOptimize(p.data()); });
}

// Ours: the network manager's client, the queue, one game frame per batch, the socket
// command and the script call. `delivered` counts what reached the scripts.
double ThroughManager(const Bytes& stream, std::size_t frames, const std::function<std::size_t()>& delivered)
{
    auto net = LuaFramework::AppFacade::Instance().GetManager<LuaFramework::NetworkManager>(
        LuaFramework::ManagerName::Network);
    Sender sender(stream);
    std::size_t start = delivered();
    auto t0 = Clock::now();
    net->socket().ConnectServer("127.0.0.1", sender.port());
    auto deadline = t0 + std::chrono::seconds(30);
    std::size_t got = 0;
    // The connect event, then every frame.
    while ((got = delivered() - start) < frames + 1 && Clock::now() < deadline) engine::World::Instance().Step(0.0f);
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    net->socket().Close();
    // The server's end may still arrive as an event; let it go before the next run.
    engine::World::Instance().Step(0.0f);
    return got >= frames + 1 ? t : -1;
}

void Host()
{
    static bool made = false;
    if (made) return;
    made = true;
    engine::Log::ClearSinks();
    auto& f = LuaFramework::AppFacade::Instance();
    f.RegisterCommand(LuaFramework::NotiConst::DISPATCH_MESSAGE,
                      LuaFramework::CommandType::Of<LuaFramework::SocketCommand>());
    engine::Entity::Create("GameManager");
    f.AddManager<LuaFramework::NetworkManager>(LuaFramework::ManagerName::Network);
    engine::World::Instance().Step(0.0f);
}

// The floor of the Lua row: what a program that knew nothing but asio and the Lua C API
// would do with each frame, on one thread: read, cut, and one lua_pcall of a function it
// holds (with a message handler) with the code and a userdata carrying the frame's bytes.
double AsioIntoLua(const Bytes& stream, std::size_t frames, lua_State* L, int fnRef, int handlerRef)
{
    return ReadWithAsio(stream, frames, [&](std::span<const std::uint8_t> p) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
        lua_pushinteger(L, p[0] | (p[1] << 8));
        std::memcpy(lua_newuserdata(L, p.size()), p.data(), p.size());
        if (lua_pcall(L, 2, 0, -4) != 0) lua_pop(L, 1);
        lua_pop(L, 1);
    });
}

using Side = std::function<double(const Bytes&, std::size_t)>;

// Each iteration runs every side once, starting with a different one each time. "ratio" is
// ours / bare asio; with a floor, "floor_ratio" is ours / floor.
void Compare(benchmark::State& state, const Side& ours, const Side& floor = {})
{
    const std::size_t frames = static_cast<std::size_t>(state.range(0));
    Bytes stream = Frames(frames);
    std::vector<Side> sides = {ours, [](const Bytes& s, std::size_t n) { return RawAsio(s, n); }};
    if (floor) sides.push_back(floor);
    std::vector<double> total(sides.size(), 0.0);
    std::size_t first = 0;
    for (auto _ : state) {
        double o = 0;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            std::size_t i = (first + k) % sides.size();
            double t = sides[i](stream, frames);
            if (t < 0) {
                state.SkipWithError("not every frame arrived");
                return;
            }
            total[i] += t;
            if (i == 0) o = t;
        }
        first = (first + 1) % sides.size();
        state.SetIterationTime(o);
    }
    double it = static_cast<double>(state.iterations());
    state.counters["ours_frames_per_s"] = frames * it / total[0];
    state.counters["asio_frames_per_s"] = frames * it / total[1];
    state.counters["ratio"] = total[0] / total[1];
    if (floor) {
        state.counters["floor_frames_per_s"] = frames * it / total[2];
        state.counters["floor_ratio"] = total[0] / total[2];
    }
}

// Counts what reaches the script-call seam, in place of the script runtime.
class CountingScriptHost : public LuaFramework::ScriptHost {
public:
    explicit CountingScriptHost(std::atomic<std::size_t>& n) : count(n) { Install(); }
    ~CountingScriptHost() { Withdraw(); }

protected:
    script::Any CallFunction(std::string_view, std::span<const script::Any>) override
    {
        count.fetch_add(1, std::memory_order_relaxed);
        return {};
    }
    void LuaGC() override {}

private:
    std::atomic<std::size_t>& count;
};

// Delivered to the script-call seam in C++: the cost of the queue and the hand-off.
void BM_SocketToScriptHost(benchmark::State& state)
{
    Host();
    static std::atomic<std::size_t> delivered{0};
    CountingScriptHost counting(delivered);
    Compare(state, [](const Bytes& s, std::size_t n) {
        return ThroughManager(s, n, [] { return delivered.load(std::memory_order_relaxed); });
    });
}
BENCHMARK(BM_SocketToScriptHost)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Delivered to a Lua "Network"."OnSocket" that counts them. The Lua manager, added after
// the benchmark above, routes the socket command to the scripts.
void BM_SocketToLua(benchmark::State& state)
{
    Host();
    static engine::Ref<LuaFramework::LuaManager> lua = [] {
        LuaFramework::GameSettings::RegisterDefaults();
        LuaFramework::RegisterAllTypes();
        auto m =
            LuaFramework::AppFacade::Instance().AddManager<LuaFramework::LuaManager>(LuaFramework::ManagerName::Lua);
        m->luaState()->Start();
        m->luaState()->DoString(R"(
            Network = { count = 0 }
            function Network.OnSocket(code, buffer) Network.count = Network.count + 1 end
        )");
        return m;
    }();
    auto network = lua->luaState()->GetTable("Network");
    lua_State* L = lua->luaState()->L();
    lua->luaState()->DoString(
        "Floor = { count = 0 } function Floor.OnSocket(code, buffer) Floor.count = Floor.count + 1 end");
    lua_getglobal(L, "Floor");
    lua_getfield(L, -1, "OnSocket");
    const int fnRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    lua_pushcfunction(L, script::TracebackHandler);
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    Compare(
        state,
        [&](const Bytes& s, std::size_t n) {
            return ThroughManager(s, n, [&] { return static_cast<std::size_t>(network.Get<double>("count")); });
        },
        [&](const Bytes& s, std::size_t n) { return AsioIntoLua(s, n, L, fnRef, handlerRef); });
    luaL_unref(L, LUA_REGISTRYINDEX, fnRef);
    luaL_unref(L, LUA_REGISTRYINDEX, handlerRef);
}
BENCHMARK(BM_SocketToLua)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cutter alone over 8 KiB reads of 64-byte frames, against memcpy of the same reads.
void BM_FrameCutter(benchmark::State& state)
{
    const Bytes stream = Frames(1 << 14);  // 1 MiB
    std::vector<std::uint8_t> sink(8192);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        LuaFramework::FrameCutter cutter;
        std::size_t seen = 0;
        for (std::size_t at = 0; at < stream.size(); at += 8192) {
            std::size_t n = std::min<std::size_t>(8192, stream.size() - at);
            cutter.Feed(stream.data() + at, n, [&](std::span<const std::uint8_t> p) {
                benchmark::DoNotOptimize(p.data());
                ++seen;
            });
        }
        auto t1 = Clock::now();
        for (std::size_t at = 0; at < stream.size(); at += 8192) {
            std::size_t n = std::min<std::size_t>(8192, stream.size() - at);
            std::memcpy(sink.data(), stream.data() + at, n);
            benchmark::DoNotOptimize(sink.data());
            benchmark::ClobberMemory();
        }
        auto t2 = Clock::now();
        if (seen != (1u << 14)) state.SkipWithError("frames lost");
        double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        peer += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    double mb = static_cast<double>(stream.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MB_per_s"] = mb / ours;
    state.counters["memcpy_MB_per_s"] = mb / peer;
    state.counters["ratio"] = ours / peer;
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size()) * state.iterations());
}
BENCHMARK(BM_FrameCutter)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
