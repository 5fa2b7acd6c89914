// A game server that sends faster than the game reads: the scripts get every message in
// order, a frame hands on no more than its share, and what waits stays bounded (the server
// is held back by TCP) instead of growing the game and stalling one frame for ever.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../socket/LoopbackServer.h"
#include "lua/LuaManager.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/SocketClient.h"
#include "support/GamePackage.h"
#include "support/Sanitizers.h"

using LuaFramework::NetworkManager;

namespace {

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

const char* kFloodScripts = R"(
Game = {}
Flood = { received = 0, outOfOrder = 0, expected = 0, frame = -1, inFrame = 0, mostInAFrame = 0 }
Network = {}
function Network.OnSocket(code, buffer)
    if code ~= 5 then return end
    local frame = Engine.Time.frameCount
    if frame ~= Flood.frame then Flood.frame, Flood.inFrame = frame, 0 end
    Flood.inFrame = Flood.inFrame + 1
    if Flood.inFrame > Flood.mostInAFrame then Flood.mostInAFrame = Flood.inFrame end
    local n = buffer:ReadInt()
    if n ~= Flood.expected then Flood.outOfOrder = Flood.outOfOrder + 1 end
    Flood.expected = n + 1
    Flood.received = Flood.received + 1
end
function Game.Connect(port)
    LuaFramework.AppConst.SocketAddress = "127.0.0.1"
    LuaFramework.AppConst.SocketPort = port
    LuaFramework.LuaHelper.GetNetManager():SendConnect()
end
function Game.OnInitOK() end
)";

}  // namespace

TEST(Flood, AServerSendingFasterThanTheGameReadsIsHeldBackAndEveryMessageArrivesInOrder)
{
    gametest::GamePackage game;
    game.scripts = {{"Main", "function Main() end"}, {"Logic/Game", kFloodScripts}};
    const auto dir = gametest::WorkDir("flood");
    ASSERT_TRUE(game.Boot(dir));
    auto& lua = *LuaFramework::LuaManager::Instance.get()->luaState();

    sockettest::LoopbackServer server;
    lua.Call("Game.Connect", {script::Any(server.port())});
    sockettest::Peer peer = server.Accept();
    // 200,000 messages of 8 bytes, sent as fast as the socket takes them.
    constexpr int kMessages = 200000;
    std::thread flood([&] {
        sockettest::Bytes chunk;
        for (int n = 0; n < kMessages; ++n) {
            const auto u = static_cast<std::uint32_t>(n);
            sockettest::Bytes frame{6,
                                    0,
                                    5,
                                    0,
                                    static_cast<std::uint8_t>(u),
                                    static_cast<std::uint8_t>(u >> 8),
                                    static_cast<std::uint8_t>(u >> 16),
                                    static_cast<std::uint8_t>(u >> 24)};
            chunk.insert(chunk.end(), frame.begin(), frame.end());
            if (chunk.size() >= 64 * 1024 || n + 1 == kMessages) {
                peer.Send(chunk);
                chunk.clear();
            }
        }
    });

    auto received = [&] { return lua.GetGlobal<int>("Flood.received"); };
    std::size_t mostWaiting = 0;
    long rssAtAQuarter = -1;
    int frames = 0;
    for (; frames < 100000 && received() < kMessages; ++frames) {
        engine::World::Instance().Step(1.0f / 60);
        mostWaiting = std::max(mostWaiting, NetworkManager::PendingEvents());
        if (rssAtAQuarter < 0 && received() >= kMessages / 4) rssAtAQuarter = ResidentKilobytes();
        if (frames % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    flood.join();

    EXPECT_EQ(received(), kMessages);
    EXPECT_EQ(lua.GetGlobal<int>("Flood.outOfOrder"), 0);
    // No frame handed on more than its share, so the frames kept coming through the flood.
    EXPECT_LE(lua.GetGlobal<int>("Flood.mostInAFrame"), static_cast<int>(NetworkManager::kEventsPerFrame));
    EXPECT_GE(frames, kMessages / static_cast<int>(NetworkManager::kEventsPerFrame));
    // What waited was bounded: the queue's bound and at most one read's messages past it.
    EXPECT_LE(mostWaiting, NetworkManager::kMaxQueuedEvents + LuaFramework::SocketClient::MAX_READ / 2);
    // And the game did not grow with what the server sent (1.6 MB of messages here; the
    // unbounded queue grew by gigabytes).
    if (sanitizers::kResidentSizeMeansWhatIsHeld) {
        EXPECT_LT(ResidentKilobytes() - rssAtAQuarter, 32 * 1024);
    }
    std::filesystem::remove_all(dir);
}
