// What a game's scripts may do, played in a booted game: the escapes a hot-updated script
// could try end in Lua errors and leave nothing outside the data directory; a call that
// never ends and an allocation without end are stopped, and the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "lua/LuaManager.h"
#include "shell/core/Places.h"
#include "support/GamePackage.h"

namespace fs = std::filesystem;

namespace {

// Looked up through the manager's singleton on each call; both pointers are dereferenced
// unchecked, so a game must have been booted first.
script::LuaState& State() { return *LuaFramework::LuaManager::Instance.get()->luaState(); }

// The error a chunk raises, or "" when it raises none.
std::string ErrorOf(const std::string& code)
{
    try {
        // Runs in the booted game's own state, so globals a chunk sets outlive it; later checks
        // read them back.
        State().DoString(code);
    } catch (const script::LuaException& e) {
        // Only Lua errors become text. Another kind of exception passes through and fails the test
        // that called.
        return e.message();
    }
    return "";
}

// Looks for a part of the text, and only among entries of level Error. With no such entry the
// answer is false.
bool LoggedError(const engine::CaptureLogSink& log, const std::string& part)
{
    auto texts = log.Texts(engine::LogLevel::Error);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

const gametest::GamePackage& Idle()
{
    // Built once, on first use, and handed out as const, so tests that need other settings copy it
    // or take only its scripts.
    static const gametest::GamePackage game = [] {
        gametest::GamePackage g;
        g.scripts = {{"Main", "function Main() end"}, {"Logic/Game", "Game = {} function Game.OnInitOK() end"}};
        return g;
    }();
    return game;
}

}  // namespace

TEST(Sandbox, EscapesAreLuaErrorsAndNothingIsWrittenOutsideTheDataDirectory)
{
    const auto dir = gametest::WorkDir("sandbox");
    ASSERT_TRUE(Idle().Boot(dir));
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // The test never creates this file itself, so its existence after the loop would mean that a
    // script made it. The path is pasted into single-quoted Lua strings below, so it must hold no
    // quote or backslash.
    const std::string out = (outside / "escaped").string();
    // The expected text tells how a call is refused. "attempt to call field 'execute'" means that
    // the os table is there but the function is nil; a missing table would give an "attempt to
    // index" error instead. loadstring and load return nil and a message rather than raising,
    // hence the assert around them.
    struct Case {
        std::string code;
        std::string error;  // a part of the Lua error
    } cases[] = {
        {"os.execute('touch " + out + "')", "attempt to call field 'execute'"},
        {"os.exit(3)", "attempt to call field 'exit'"},
        {"io.popen('touch " + out + "')", "attempt to call field 'popen'"},
        {"io.open('" + out + "', 'w'):write('x')", "io.open: '" + out + "' is outside what scripts may write"},
        {"io.open('" + out + "', 'a+')", "is outside what scripts may write"},
        {"io.open('/etc/hostname')", "io.open: '/etc/hostname' is outside what scripts may read"},
        {"io.lines('/etc/hostname')", "io.lines: '/etc/hostname' is outside"},
        {"io.output('" + out + "')", "io.output: '" + out + "' is outside"},
        {"os.remove('" + (outside / "keep").string() + "')", "os.remove: '"},
        {"loadfile('/etc/hostname')", "loadfile: '/etc/hostname' is outside"},
        {"require('ffi').C.system('touch " + out + "')", "module 'ffi' not found"},
        {"package.loadlib('libc.so.6', 'system')", "attempt to call field 'loadlib'"},
        {"debug.sethook(function() end, '', 1)", "attempt to call field 'sethook'"},
        {"debug.getupvalue(io.open, 1)", "attempt to call field 'getupvalue'"},
        {"jit.on()", "attempt to call field 'on'"},
        {"assert(loadstring(string.dump(function() end)))", "attempt to load chunk with wrong mode"},
        {"assert(load(string.dump(function() end), 'x', 'b'))", "attempt to load chunk with wrong mode"},
    };
    // Gives the os.remove case a real file to go for. It is written before the loop, so finding it
    // afterwards shows that the removal did nothing.
    std::ofstream(outside / "keep") << "kept";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A chunk that raises nothing yields "", in which no expected part is found, so a call
        // that gets through fails here. The streamed ErrorOf runs the chunk a second time, but
        // only after a failure.
        EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << ErrorOf(c.code);
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(outside / "keep"));

    // What scripts may do: keep files in the data directory, read them back, tell the time.
    const std::string save = LuaFramework::Places::DataDirectory() + "save/slot1.txt";
    // Opening a file for writing creates the file but not its directory, so save/ must exist
    // first.
    fs::create_directories(fs::path(save).parent_path());
    // The file is closed before it is read, so that buffered text has reached it. saved is a
    // global on purpose: it outlives the chunk for the check below. os.rename reports failure by
    // returning nil, which assert turns into an error.
    EXPECT_EQ(ErrorOf("local f = assert(io.open('" + save +
                      "', 'w')) f:write('progress') f:close()\n"
                      "for line in io.lines('" +
                      save +
                      "') do saved = line end\n"
                      "assert(os.time() > 0 and os.clock() >= 0 and os.date('%Y') and debug.traceback('x'))\n"
                      "assert(os.rename('" +
                      save + "', '" + save + ".old'))"),
              "");
    EXPECT_EQ(State().GetGlobal<std::string>("saved"), "progress");
    EXPECT_TRUE(fs::exists(save + ".old"));
    fs::remove_all(dir);
}

TEST(Sandbox, ACallThatRunsTooLongIsStoppedWithAnErrorNamingItAndTheGameGoesOn)
{
    gametest::GamePackage game;
    game.settings = {{"script_timeout_ms", 200}};
    game.scripts = {{"Main", "function Main() end"}, {"Logic/Game", R"(
Game = { ticks = 0 }
function Game.OnInitOK() end
local function spin() local i = 0 while true do i = i + 1 end end
function Game.Spin() spin() end
-- A script that tries to keep going past the stop.
function Game.Stubborn() while true do pcall(spin) end end
function Game.Tick() Game.ticks = Game.ticks + 1 end
function Game.SpinLater() coroutine.start(function() coroutine.step(1) spin() end) end
)"}};
    const auto dir = gametest::WorkDir("watchdog");
    ASSERT_TRUE(game.Boot(dir));
    auto log = engine::Log::Capture();
    auto& lua = State();
    // Stopped where it runs; and where it returns to when a pcall caught the stop.
    for (auto [call, where] :
         {std::pair{"Game.Spin", "function 'spin', Logic/Game:4"}, std::pair{"Game.Stubborn", "Logic/Game:7"}}) {
        SCOPED_TRACE(call);
        try {
            lua.Call(call, {});
            // Reached only if the call returns by itself. It records a failure without leaving the
            // loop, so the other case still runs.
            ADD_FAILURE() << "not stopped";
        } catch (const script::LuaException& e) {
            EXPECT_NE(
                e.message().find(std::string(call) + " ran longer than 200 ms and was stopped (in " + where + ")"),
                std::string::npos)
                << e.message();
        }
        lua.Call("Game.Tick", {});  // the next call runs as any other
    }
    // One tick after each of the two stopped calls makes 2. A stop that lingered into the next
    // call would have kept Tick from counting.
    EXPECT_EQ(lua.GetGlobal<int>("Game.ticks"), 2);

    // A coroutine's resumption is a call of its own.
    lua.Call("Game.SpinLater", {});
    for (int i = 0; i < 3; ++i) engine::World::Instance().Step(1.0f / 60);
    // The resumption comes from the world's step and not from a named Call, so the message says "a
    // script call" and is looked for in the log rather than caught.
    EXPECT_TRUE(LoggedError(*log, "a script call ran longer than 200 ms and was stopped (in function 'spin', "));
    fs::remove_all(dir);
}

TEST(Sandbox, AnEndlessGameEntryDoesNotHangTheStart)
{
    gametest::GamePackage game;
    game.settings = {{"script_timeout_ms", 100}};
    game.scripts = {{"Main", "function Main() end"},
                    {"Logic/Game", "Game = {} function Game.OnInitOK() while true do end end"}};
    const auto dir = gametest::WorkDir("watchdog-start");
    // Capture starts before Boot here, because the expected error is logged during the boot
    // itself.
    auto log = engine::Log::Capture();
    EXPECT_FALSE(game.Boot(dir, 200));  // the entry failed; the frames went on
    EXPECT_TRUE(LoggedError(*log, "Game.OnInitOK ran longer than 100 ms and was stopped"));
    fs::remove_all(dir);
}

TEST(Sandbox, AllocationPastTheMemoryLimitFailsAndTheStateStaysUsable)
{
    gametest::GamePackage game;
    game.settings = {{"script_memory_mb", 64}};
    game.scripts = Idle().scripts;
    const auto dir = gametest::WorkDir("memory");
    ASSERT_TRUE(game.Boot(dir));
    // The number appended to each string keeps them all different; Lua stores equal strings once,
    // so without it the table would hold one string many times and memory would hardly grow. At a
    // million bytes each, fewer than 68 fit into 64 MB.
    EXPECT_NE(ErrorOf("hoard = {} while true do hoard[#hoard + 1] = string.rep('x', 1000000) .. #hoard end")
                  .find("not enough memory"),
              std::string::npos);
    // 64u << 20 is 67108864 bytes, the limit set above.
    EXPECT_LT(State().MemoryBytes(), 64u << 20);
    // hoard is a global and survived the failed chunk. It has to be dropped before the collection,
    // or its strings would still fill the state.
    EXPECT_EQ(ErrorOf("hoard = nil collectgarbage() again = string.rep('y', 1000000)"), "");
    fs::remove_all(dir);
}

TEST(Sandbox, ASettingTurnsTheLibraryLimitsOffForTools)
{
    gametest::GamePackage game = Idle();
    game.settings = {{"script_sandbox", false}};
    const auto dir = gametest::WorkDir("no-sandbox");
    ASSERT_TRUE(game.Boot(dir));
    // A function that is missing makes the chain nil and the assert raise. io.popen and
    // require('ffi') are refused under the default settings, as the first test shows.
    EXPECT_EQ(ErrorOf("assert(os.getenv and io.popen and debug.getinfo and require('ffi'))"), "");
    fs::remove_all(dir);
}
