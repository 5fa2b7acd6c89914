// The whole way between a real server and a real script: the script connects and sends
// through the exported manager, and "Network"."OnSocket" receives every event in order,
// on the main thread, one frame or more after it happened.
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "SocketFixture.h"
#include "lua/LuaFixture.h"
#include "lua/Util.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/SocketCommand.h"

using namespace sockettest;
using LuaFramework::ByteBuffer;
using LuaFramework::NetworkManager;

namespace {

// The script half of the first test. Bind keeps the manager so that the connect event (101) can
// answer through it, and each branch of OnSocket reads the fields in exactly the order the test
// writes them. Codes without a branch, such as 7 and 103, are traced as bare numbers. The raw
// literal passes "\0\1" on unchanged, and Lua turns it into two bytes.
const char* kMain = R"(
    Network = { trace = {}, started = 0, unloaded = 0 }
    function Main() end
    function Network.Start() Network.started = Network.started + 1 end
    function Network.Unload() Network.unloaded = Network.unloaded + 1 end

    function Network.Bind(mgr, port)
        Network.mgr = mgr
        LuaFramework.AppConst.SocketAddress = "127.0.0.1"
        LuaFramework.AppConst.SocketPort = port
        mgr:SendConnect()
    end

    local function add(s) table.insert(Network.trace, s) end

    function Network.OnSocket(code, buffer)
        if code == 101 then
            add("connect")
            local b = LuaFramework.ByteBuffer.New()
            b:WriteShort(1001)
            b:WriteString("hello")
            b:WriteFloat(1.5)
            b:WriteInt(-7)
            b:WriteBuffer("\0\1")
            Network.mgr:SendMessage(b)
        elseif code == 513 then
            add("513:" .. buffer:ReadByte())
        elseif code == 2 then
            add(string.format("2:%s,%d,%g,%d,%s", buffer:ReadString(), buffer:ReadInt(), buffer:ReadDouble(),
                              buffer:ReadLong(), buffer:ReadBytes()))
            -- A script may queue an event of its own; it comes after those already queued.
            LuaFramework.NetworkManager.AddEvent(7, LuaFramework.ByteBuffer.New())
        else
            add(tostring(code))
        end
    end

)";

struct LuaSocket : luatest::LuaFixture {
    std::string Trace()
    {
        auto network = lua->luaState()->GetTable("Network");
        std::string out;
        auto trace = network.Get<script::LuaTable>("trace");
        for (int i = 1;; ++i) {
            auto s = trace.Get<std::string>(i);
            // Lua lists start at 1 and the loop has no other end than an empty string, which is
            // how an index past the last entry must read. A script must therefore never trace an
            // empty string, or the entries after it are lost.
            if (s.empty()) break;
            out += (out.empty() ? "" : "|") + s;
        }
        return out;
    }
    // Starts the scripts beside the network manager and the command that hands its events on.
    bool StartWithNetwork()
    {
        auto& facade = LuaFramework::AppFacade::Instance();
        // The command has to be registered before the first frame that delivers an event, since it
        // carries queued events to OnSocket.
        facade.RegisterCommand(LuaFramework::NotiConst::DISPATCH_MESSAGE,
                               LuaFramework::CommandType::Of<LuaFramework::SocketCommand>());
        // Trace and the tests reach the Lua state through this reference, so it is set before the
        // scripts run.
        lua = AddLuaManager();
        net = facade.AddManager<NetworkManager>(LuaFramework::ManagerName::Network);
        return StartScripts(*lua);
    }
    void AwaitAndStep(std::size_t events)
    {
        // A failed ASSERT returns from this helper only: the frame is skipped, but the calling
        // test goes on.
        ASSERT_TRUE(WaitFor([&] { return NetworkManager::PendingEvents() >= events; }));
        luatest::Frames(1);
    }

    engine::Ref<LuaFramework::LuaManager> lua;
    engine::Ref<NetworkManager> net;
};

}  // namespace

TEST_F(LuaSocket, OnSocketReceivesTheEventsInOrderAndTheScriptSends)
{
    WriteScript("Main.lua", kMain);
    auto log = engine::Log::Capture();
    ASSERT_TRUE(StartWithNetwork());

    // After this call Network.Start must have run exactly once; a second run during start-up would
    // make the count 2.
    net->OnInit();
    auto network = lua->luaState()->GetTable("Network");
    EXPECT_EQ(network.Get<int>("started"), 1);

    // The server listens before the script connects, so the connection can complete in the backlog
    // and Accept picks it up afterwards.
    LoopbackServer server;
    net->CallMethod("Bind", {script::Any(net), script::Any(server.port())});
    Peer peer = server.Accept();
    AwaitAndStep(1);
    EXPECT_EQ(Trace(), "connect");

    // What the script wrote, framed.
    Bytes sent = peer.Receive(2 + 2 + 7 + 4 + 4 + 6);
    // 25 bytes: the length 23, the code 1001 (0x03E9), "hello" behind a 16-bit length, 1.5 as 3F
    // C0 00 00 with its high byte first, -7 with its low byte first, and the two raw bytes behind
    // a 32-bit length.
    EXPECT_EQ(sent, (Bytes{23, 0, 0xE9, 0x03, 5,    0,    'h', 'e', 'l', 'l', 'o', 0x3F, 0xC0,
                           0,  0, 0xF9, 0xFF, 0xFF, 0xFF, 2,   0,   0,   0,   0,   1}));

    ByteBuffer reply;
    // The leading short is the message code. It is taken off before the script sees the buffer, so
    // the script's first read is the string.
    reply.WriteShort(2);
    reply.WriteString("truck");
    reply.WriteInt(42);
    reply.WriteDouble(2.5);
    // Too large for 32 bits, so a long cut to an int anywhere on the way would show in the trace.
    reply.WriteLong(-9000000000);
    reply.WriteBytes(Bytes{'o', 'k'});
    peer.Send(Concat({Frame({0x01, 0x02, 0x7F}), Frame(reply.ToBytes())}));
    ASSERT_TRUE(WaitFor([] { return NetworkManager::PendingEvents() >= 2; }));
    EXPECT_EQ(Trace(), "connect");  // nothing reaches the script before the next frame
    luatest::Frames(1);
    // The first frame's code is 0x01 + 0x02 * 256 = 513, with 0x7F = 127 left to read. The 7 was
    // queued by the script while it handled code 2, and it still arrives within this one frame, so
    // events added during delivery are handed on too.
    EXPECT_EQ(Trace(), "connect|513:127|2:truck,42,2.5,-9000000000,ok|7");

    peer.Close();
    AwaitAndStep(1);
    EXPECT_EQ(Trace(), "connect|513:127|2:truck,42,2.5,-9000000000,ok|7|103");
    EXPECT_TRUE(log->Contains("Connection was closed by the server:>bytesRead < 1 Distype:>Disconnect"));

    net->Unload();
    EXPECT_EQ(network.Get<int>("unloaded"), 1);
}

// Misuse and short messages reach the script as Lua errors with the buffer's text.
TEST_F(LuaSocket, BufferFailuresAreLuaErrors)
{
    // Both errors are caught by pcall inside the script, so Probe returns normally. They are left
    // in globals, where the test can fetch them. The buffer made from two bytes counts as a
    // received one: it refuses to be sent, and ReadInt needs four bytes.
    WriteScript("Main.lua", R"(
        function Main() end
        function Probe(mgr)
            local received = LuaFramework.ByteBuffer.New("\1\0")
            local ok, err = pcall(function() mgr:SendMessage(received) end)
            sendError = tostring(err)
            ok, err = pcall(function() return received:ReadInt() end)
            readError = tostring(err)
        end
    )");
    lua = AddLuaManager();
    net = LuaFramework::AppFacade::Instance().AddManager<NetworkManager>(LuaFramework::ManagerName::Network);
    ASSERT_TRUE(StartScripts(*lua));
    lua->CallFunction("Probe", {script::Any(net)});
    auto& state = *lua->luaState();
    EXPECT_NE(state.GetGlobal<std::string>("sendError").find("cannot be written"), std::string::npos)
        << state.GetGlobal<std::string>("sendError");
    EXPECT_NE(state.GetGlobal<std::string>("readError").find("Unable to read beyond the end of the stream."),
              std::string::npos)
        << state.GetGlobal<std::string>("readError");
}

// A buffer a script keeps past its call stays what it was while more messages arrive, and
// queued again it comes back as the same handle (the same table key) with its reads so far.
TEST_F(LuaSocket, AKeptBufferKeepsItsBytesAndItsIdentity)
{
    // The weak-keyed table finds its entry only if the very same handle comes back, and rawequal
    // compares without any metamethod. A new handle for the same buffer would trace "false"
    // instead of "true". The global kept is what holds the buffer alive between the two events.
    WriteScript("Main.lua", R"(
        Network = { trace = {} }
        function Main() end
        function Network.Bind(mgr, port)
            LuaFramework.AppConst.SocketAddress = "127.0.0.1"
            LuaFramework.AppConst.SocketPort = port
            mgr:SendConnect()
        end
        local seen = setmetatable({}, { __mode = "k" })
        function Network.OnSocket(code, buffer)
            if code == 5 and not kept then
                kept, seen[buffer] = buffer, true
                LuaFramework.NetworkManager.AddEvent(6, buffer)
            elseif code == 5 then
                table.insert(Network.trace, "second " .. buffer:ReadByte())
            elseif code == 6 then
                table.insert(Network.trace, tostring(rawequal(buffer, kept) and seen[buffer]) .. " " .. buffer:ReadByte())
            end
        end
    )");
    ASSERT_TRUE(StartWithNetwork());
    LoopbackServer server;
    net->CallMethod("Bind", {script::Any(net), script::Any(server.port())});
    Peer peer = server.Accept();
    // The script has no branch for code 101, so the trace stays empty here.
    AwaitAndStep(1);  // the connect event
    peer.Send(Concat({Frame({0x05, 0x00, 'A'}), Frame({0x05, 0x00, 'B'})}));
    AwaitAndStep(2);
    luatest::Frames(1);
    // Both messages are queued before the frame runs. Handling A adds code 6 behind the waiting B,
    // so B (66) is traced first; then A comes back with its first byte, 65, still unread.
    EXPECT_EQ(Trace(), "second 66|true 65");
}
