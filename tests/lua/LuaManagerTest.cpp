/*
 * Takes a Lua manager through its life: finding scripts, starting them, calling into them, feeding
 * them frames, and closing. InitStart needs the script bundle in the data directory; when it is
 * there Main runs before InitStart returns, otherwise a copy from the package is tried first and
 * Main runs some frames later. Tests that wait for that copy step frames and sleep between them,
 * since stepped time is simulated while the download takes real time. Scripts report through
 * globals, which the tests read back from the Lua state.
 */
#include <unistd.h>

#include "LuaFixture.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "lua/Util.h"
#include "shell/services/SocketCommand.h"
#include "shell/services/ByteBuffer.h"

using namespace luatest;
using LuaFramework::LuaManager;
using LuaFramework::Util;

namespace {
// Counts runs of the chunk and calls of Main apart, so a script loaded twice or a Main called
// twice shows as 2. The "or 0" covers the first run, when the globals are still nil.
const char* kMain = R"(
    started = (started or 0) + 1
    function Main() mainCalls = (mainCalls or 0) + 1 end
)";
}

// Enciphered and plain files under the data directory, the bundle's assets, and a file
// winning over the asset of the same script.
TEST_F(LuaFixture, ScriptsComeFromFilesThenTheBundleAndAFileWins)
{
    WriteScript("Main.lua", kMain);
    WriteScript("Logic/Game.lua", "return { from = 'file' }");
    WriteScript("Plain.lua", "return { from = 'plain file' }", false);
    // Logic/Game is in the bundle as well as on disk, to show which wins. Empty has no source, so
    // ScriptBundle stores it as zero bytes without enciphering it.
    WriteFile(persistent / "luaframework/lua/lua.kestra",
              ScriptBundle({{"Logic/Game", "return { from = 'bundle' }"},
                            {"Only/InBundle", "return { from = 'bundle only' }"},
                            {"Empty", ""}}));
    auto log = engine::Log::Capture();
    auto mgr = AddLuaManager();
    bool loaded = false;
    mgr->InitStart([&] { loaded = true; });
    EXPECT_TRUE(loaded);  // the bundle was there: the scripts started in the same frame
    auto& lua = *mgr->luaState();
    EXPECT_EQ(lua.GetGlobal<int>("started"), 1);
    EXPECT_EQ(lua.GetGlobal<int>("mainCalls"), 1);
    EXPECT_EQ(mgr->RequireTable("Logic/Game").Get<std::string>("from"), "file");
    EXPECT_EQ(mgr->DoLocalFile("Plain.lua").Get<std::string>("from"), "plain file");
    // Dots in a module name stand for folders: Only.InBundle finds the asset
    // Assets/Lua/Only/InBundle.bytes.
    EXPECT_EQ(mgr->RequireTable("Only.InBundle").Get<std::string>("from"), "bundle only");
    // A script of no bytes is a valid chunk that does nothing, unlike a missing one, which throws.
    EXPECT_NO_THROW(mgr->DoFile("Empty.lua"));
    EXPECT_THROW(mgr->DoFile("Missing.lua"), script::LuaException);
    EXPECT_THROW(mgr->RequireTable("../../outside"), script::LuaException);
    EXPECT_TRUE(mgr->loop);
}

// Without the bundle in the data directory it is copied from the installed package (a zip
// on Android) and the scripts start once that download is done.
TEST_F(LuaFixture, TheBundleIsCopiedFromThePackageFirst)
{
    // Must be set before the manager starts, since the platform decides how the package is read.
    engine::Application::SetPlatform(engine::Platform::Android);
    fs::path staging = root / "staging";
    WriteFile(staging / "assets/lua/lua.kestra", ScriptBundle({{"Main", kMain}}));
    fs::path apk = root / "game.apk";
    // Zipped from inside the staging folder so that the entry names begin with "assets/". Needs
    // the zip tool on the machine running the test.
    std::string cmd = "cd '" + staging.string() + "' && zip -qr '" + apk.string() + "' assets";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    engine::Application::SetDataPath(apk.string());

    auto mgr = AddLuaManager();
    bool loaded = false;
    mgr->InitStart([&] { loaded = true; });
    // No frame has been stepped yet, so the copy cannot have been completed and Main must not have
    // run.
    EXPECT_FALSE(loaded);
    for (int i = 0; i < 200 && !loaded; ++i) {
        Frames(1);
        if (!loaded) ::usleep(2000);
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(mgr->luaState()->GetGlobal<int>("mainCalls"), 1);
    // The copy stays on disk, where the next start finds it without the package.
    EXPECT_TRUE(fs::is_regular_file(persistent / "luaframework/lua/lua.kestra"));
}

// With a bundle neither in the data directory nor in the package, the failed copy must still end
// in the callback, and Main comes from the plain file tree.
TEST_F(LuaFixture, AMissingPackageBundleLeavesFilesOnly)
{
    WriteScript("Main.lua", kMain);
    auto log = engine::Log::Capture();
    auto mgr = AddLuaManager();
    bool loaded = false;
    mgr->InitStart([&] { loaded = true; });
    for (int i = 0; i < 200 && !loaded; ++i) {
        Frames(1);
        if (!loaded) ::usleep(2000);
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(mgr->luaState()->GetGlobal<int>("mainCalls"), 1);
    // Nothing was written for the failed copy, so the next start tries the package again.
    EXPECT_FALSE(fs::exists(persistent / "luaframework/lua/lua.kestra"));
    // The loader holds no bundle, so every script found in this run came from a file.
    EXPECT_FALSE(mgr->loader->m_lua_AssetBundle);
}

TEST_F(LuaFixture, CallFunctionMissesAndResultsAndTheCallByName)
{
    // A call by name before there is a manager answers null and does not throw.
    EXPECT_TRUE(Util::CallMethod("Game", "OnInitOK", {}).IsNull());  // no Lua manager yet
    WriteScript("Main.lua", R"(
        Game = {}
        function Game.OnInitOK(a, b) Game.got = { a, b } return 1, 2 end
        Network = {}
        function Network.OnSocket(code, buffer) Network.code = code Network.first = buffer:ReadShort() end
    )");
    auto mgr = AddLuaManager();
    ASSERT_TRUE(StartScripts(*mgr));
    auto log = engine::Log::Capture();
    // The function returns 1, 2, yet the answer is null: results of a call by name are dropped.
    // What shows that it ran is Game.got.
    EXPECT_TRUE(mgr->CallFunction("Game.OnInitOK", {script::Any(3), script::Any("x")}).IsNull());
    auto got = mgr->luaState()->GetTable("Game").GetTable("got");
    EXPECT_EQ(got.Get<int>(1), 3);
    EXPECT_EQ(got.Get<std::string>(2), "x");
    // A script that replaces the function between calls gets the new one called.
    mgr->DoFile("Main.lua");
    // Running Main.lua again made a new Game table, and this line replaces its function. A manager
    // that kept the function from the first call would run the old one and leave Game.replaced
    // unset.
    mgr->luaState()->DoString("function Game.OnInitOK(a) Game.replaced = a end");
    EXPECT_TRUE(Util::CallMethod("Game", "OnInitOK", {script::Any(4)}).IsNull());
    EXPECT_EQ(mgr->luaState()->GetTable("Game").Get<int>("replaced"), 4);
    // The joined name "<module>.F" is two characters longer than the module: 126 gives 128, 127
    // gives 129 and 300 gives 302. A name cut short would miss the function, and lengthSeen would
    // keep the value of the round before.
    for (std::size_t length : {1, 100, 126, 127, 300}) {
        std::string module(length, 'm');
        mgr->luaState()->DoString(module + " = { F = function(v) lengthSeen = v end }");
        EXPECT_TRUE(Util::CallMethod(module, "F", {script::Any(static_cast<int>(length))}).IsNull());
        EXPECT_EQ(mgr->luaState()->GetGlobal<int>("lengthSeen"), static_cast<int>(length));
    }
    // A function that does not exist is logged and answered with null, not thrown.
    EXPECT_TRUE(Util::CallMethod("Game", "Nothing", {}).IsNull());
    EXPECT_TRUE(log->Contains("Lua function Game.Nothing does not exist"));

    // The socket command hands its event to "Network"."OnSocket".
    auto buffer = std::make_shared<LuaFramework::ByteBuffer>(std::vector<std::uint8_t>{0x65, 0x00});
    // The code and the buffer's content agree: bytes 0x65 0x00 read as a short, low byte first,
    // are 101.
    LuaFramework::Message msg(LuaFramework::NotiConst::DISPATCH_MESSAGE, LuaFramework::SocketEvent{101, buffer});
    LuaFramework::SocketCommand().Execute(msg);
    auto network = mgr->luaState()->GetTable("Network");
    EXPECT_EQ(network.Get<int>("code"), 101);
    EXPECT_EQ(network.Get<int>("first"), 0x65);

    mgr->Close();
    // After Close a call throws, unlike a call to a missing function, which is logged.
    EXPECT_THROW(mgr->CallFunction("Game.OnInitOK", {}), engine::InvalidOperationException);
}

// The path is refused with a text that names it, so a script set-up error can be traced to its
// folder.
TEST_F(LuaFixture, ARelativeSearchPathIsRefused)
{
    script::LuaState lua;
    try {
        lua.AddSearchPath("relative/lua");
        FAIL();
    } catch (const script::LuaException& e) {
        EXPECT_EQ(std::string(e.what()), "relative/lua is not a full path");
    }
}

// Coroutines started by scripts wait for seconds, frames and download requests, and stop.
TEST_F(LuaFixture, ScriptsWaitAcrossFrames)
{
    // Where Util.AppContentPath() leads under the fixture's Linux platform and data path; the
    // script's web request reads this file.
    WriteFile(appData / "StreamingAssets/data.txt", Bytes("payload"));
    // Main starts one coroutine that goes through each kind of wait, one that is stopped before it
    // resumes, and one that fails after a frame. It also calls coroutine.wait outside a coroutine,
    // under pcall so that Main goes on.
    WriteScript("Main.lua", R"(
        trace = {}
        function Main()
            coroutine.start(function(tag)
                trace[#trace + 1] = tag .. ":begin@" .. Engine.Time.frameCount
                coroutine.step(2)
                trace[#trace + 1] = "frames@" .. Engine.Time.frameCount
                coroutine.wait(0.5)
                trace[#trace + 1] = "seconds@" .. Engine.Time.frameCount
                local req = Engine.WebRequest.New(LuaFramework.Util.AppContentPath() .. "data.txt")
                coroutine.www(req)
                trace[#trace + 1] = "www:" .. req.text
            end, "a")
            stopped = coroutine.start(function()
                coroutine.step()
                reachedAfterStop = true
            end)
            coroutine.stop(stopped)
            ok, err = pcall(coroutine.wait, 1)
            coroutine.start(function() coroutine.step() error("late failure") end)
        end
    )");
    auto log = engine::Log::Capture();
    auto mgr = AddLuaManager();
    // An empty bundle is enough to spare the copy from the package, so Main runs inside InitStart
    // and the frame numbers below can be counted exactly.
    WriteFile(persistent / "luaframework/lua/lua.kestra", ScriptBundle({}));
    mgr->InitStart(nullptr);  // the bundle is there: Main runs now
    auto& lua = *mgr->luaState();
    EXPECT_FALSE(lua.GetGlobal<bool>("ok"));
    EXPECT_NE(lua.GetGlobal<std::string>("err").find("must run inside a coroutine"), std::string::npos);
    auto trace = [&] { return lua.GetGlobal<std::vector<std::string>>("trace"); };
    // No frame has passed since Main ran, so this is the frame the first trace entry names: start
    // runs a coroutine at once up to its first wait.
    std::int64_t begin = engine::Time::frameCount();
    EXPECT_EQ(trace(), std::vector<std::string>{"a:begin@" + std::to_string(begin)});
    // step(2) resumes in the second frame after the call, at begin + 2.
    Frames(2, 0.1f);
    EXPECT_EQ(trace().back(), "frames@" + std::to_string(begin + 2));
    Frames(4, 0.1f);
    EXPECT_EQ(trace().size(), 2u);  // 0.4 s of the 0.5 s
    Frames(1, 0.1f);
    // wait(0.5) began at begin + 2 and needs five frames of 0.1 s, hence begin + 7.
    EXPECT_EQ(trace().back(), "seconds@" + std::to_string(begin + 7));
    // The download takes real time, so each round also sleeps; 200 rounds bound the wait if it
    // does not finish.
    for (int i = 0; i < 200 && trace().size() < 4; ++i) {
        Frames(1);
        ::usleep(2000);
    }
    EXPECT_EQ(trace().back(), "www:payload");
    // The stopped coroutine was never resumed past its step, so the global is still nil and reads
    // as false.
    EXPECT_FALSE(lua.GetGlobal<bool>("reachedAfterStop"));
    // An error in a resumed coroutine goes to the log and does not come out of the frame, so the
    // others run on.
    EXPECT_TRUE(Logged(*log, "late failure"));
}

// A handler added with an object gets that object before dt; one added without gets dt first.
TEST_F(LuaFixture, TheLooperBeatsReachScripts)
{
    WriteScript("Main.lua", R"(
        beats = { update = 0, late = 0, fixed = 0 }
        local obj = { name = "self" }
        function Main()
            UpdateBeat:Add(function(self, dt) beats.update = beats.update + 1 beats.dt = dt beats.self = self.name end, obj)
            LateUpdateBeat:Add(function() beats.late = beats.late + 1 end)
            FixedUpdateBeat:Add(function(dt) beats.fixed = beats.fixed + 1 end)
            UpdateBeat:Add(function() error("one handler fails") end)
        end
    )");
    auto log = engine::Log::Capture();
    auto mgr = AddLuaManager();
    ASSERT_TRUE(StartScripts(*mgr));
    Frames(3, 0.05f);  // 0.05 s frames: two or three fixed steps of 0.02 s each
    auto beats = mgr->luaState()->GetTable("beats");
    // Exactly three, so frames that StartScripts steps while waiting for Main add nothing.
    EXPECT_EQ(beats.Get<int>("update"), 3);
    EXPECT_EQ(beats.Get<int>("late"), 3);
    // The three frames make 0.15 s, room for seven steps of 0.02 s; 6 is the least, at two steps a
    // frame.
    EXPECT_GE(beats.Get<int>("fixed"), 6);
    EXPECT_FLOAT_EQ(beats.Get<float>("dt"), 0.05f);
    EXPECT_EQ(beats.Get<std::string>("self"), "self");
    // The failing handler is logged, and the counts above show that it held up neither the other
    // handlers nor later frames.
    EXPECT_TRUE(Logged(*log, "one handler fails"));
}
