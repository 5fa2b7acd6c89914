// `truckcore test DIR`: Lua test files run in the real game, each in a fresh one, with
// describe / it / assert, tests that wait across frames, a summary, JUnit XML and a
// non-zero exit on any failure.
#include "PlayerFixture.h"

using namespace player;

namespace {

// The specs read Game.started to show that OnInitOK has run before the first test and, in the
// second file, that it ran again for a new game.
const char* kTestedGame = R"(
Game = { loads = 0 }
function Game.OnInitOK() Game.started = true end
)";

// Passing tests of every kind, one failure, one pending.
const char* kFirstSpec = R"(
describe("the game", function()
    local seen
    before_each(function() seen = Game.started end)

    it("has started before its tests", function()
        assert.is_true(seen)
        leftBehind = "by the first file"
    end)

    it("waits across frames", function()
        local frames = 0
        UpdateBeat:Add(function() frames = frames + 1 end)
        coroutine.step(5)
        assert.is_true(frames >= 5, "counted " .. frames)
    end)

    it("loads its bundle", function()
        local got
        Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/Word.bytes", function(info) got = info end)
        while not got do coroutine.step(1) end
        assert.are.equal("hello", got.mainObject.text)
    end)

    describe("asserts", function()
        it("with modifiers", function()
            assert.are.same({ 1, { 2 } }, { 1, { 2 } })
            assert.is_not.equal(1, 2)
            assert.is_nil(nil)
            assert.truthy(0)
            assert.near(1.0, 1.05, 0.1)
            assert.matches("^tr", "truck")
            assert.has_error(function() error("bad gear") end, "bad gear")
            assert.has_no.errors(function() end)
        end)
        it("fail with both values", function()
            assert.are.equal(3, 1 + 1)
        end)
    end)

    pending("drives through the night")
end)
)";

// A fresh game (nothing of the first file is left), an error, a game error, a test that
// never ends.
const char* kSecondSpec = R"(
describe("another file", function()
    it("starts in a fresh game", function()
        assert.is_nil(leftBehind)
        assert.is_true(Game.started)
    end)
    it("stops at an error", function()
        local t = nil
        return t.field
    end)
    it("fails when the game logs an error", function()
        local broken = function() error("a behaviour broke") end
        UpdateBeat:Add(broken)
        coroutine.step(2)
        UpdateBeat:Remove(broken)
    end)
    it("fails when it waits too long", function()
        while true do coroutine.step(1) end
    end)
end)
)";

// Failures raised away from the test's own line: in a helper of the file, in a game
// function the test calls, by a C function (whose message has no position), in
// before_each, and with a message of several lines; an assertion's own message leads its
// account of the values.
const char* kWhereGame = R"(
Game = {}
function Game.OnInitOK() end
function Game.CheckSpeed(speed)
    assert.are.equal(0, speed)
end
)";

const char* kWhereSpec = R"(local function positive(v)
    assert(v > 0, "not positive: " .. v)
end
it("a helper of the file", function()
    positive(-1)
end)
it("a game function", function()
    Game.CheckSpeed(3)
end)
it("a C function", function()
    local line = string.rep("x")
end)
describe("set up", function()
    before_each(function() error("no truck", 0) end)
    it("fails", function() end)
end)
it("several lines", function()
    assert(false, "first\nsecond")
end)
it("a message of the test's own", function()
    assert.is_true(false, "the truck is parked")
    assert.are.equal(1, 2, "never reached")
end)
it("a message after every argument", function()
    assert.are_not.equal(1, 1, "the lap counter stands")
end)
)";

}  // namespace

TEST_F(PlayerTest, FailuresNameTheLineOfTheTestScript)
{
    Game("game", kWhereGame, {{"tests/where_spec.lua", kWhereSpec}});
    const Ran r = Run({"test", (root / "game").string(), "--junit", ""});
    // Code 6 means that tests failed, whether by an assertion or by an error.
    EXPECT_EQ(r.code, 6) << r.output;
    for (const char* line : {
             "  FAILED   a helper of the file: tests/where_spec.lua:2: not positive: -1\n",
             "  FAILED   a game function: tests/where_spec.lua:8: expected 0, got 3\n",
             "  ERROR    a C function: tests/where_spec.lua:11: bad argument #2 to 'rep'",
             "  ERROR    set up fails: tests/where_spec.lua:14: no truck\n",
             "  FAILED   several lines: tests/where_spec.lua:18: first\n           second\n",
             "  FAILED   a message of the test's own: tests/where_spec.lua:21: the truck is parked (expected true, "
             "got false)\n",
             "  FAILED   a message after every argument: tests/where_spec.lua:25: the lap counter stands (expected "
             "not: expected 1, got 1)\n",
         })
        EXPECT_TRUE(Has(r.output, line)) << "missing \"" << line << "\" in:\n" << r.output;
}

// Runs two spec files that between them pass, fail, raise an error, stay pending and never end,
// then checks the listing and the JUnit file against each other's counts.
TEST_F(PlayerTest, TestFilesRunInFreshGamesAndFailuresFailTheRun)
{
    // The names cover both endings taken as tests, _spec.lua and _test.lua. helper.lua has neither
    // and raises an error if it is run, which would show in the output. The bundle holds the word
    // that the first spec loads and compares.
    Game("game", kTestedGame,
         {{"content.json", R"({"bundles": [{"debugName": "Assets/Word.bytes", "file": "word.ab",
             "assets": [{"kind": "text", "name": "Word", "text": "hello"}]}]})"},
          {"tests/first_spec.lua", kFirstSpec},
          {"tests/second_test.lua", kSecondSpec},
          {"tests/helper.lua", "error('not a test file')"}});
    // The default JUnit file goes into the folder the command runs in.
    const Ran r = Run({"test", (root / "game").string(), "--frames-per-test", "100"}, {.cwd = root});
    EXPECT_EQ(r.code, 6) << r.output;
    for (const char* line : {
             "tests/first_spec.lua\n",
             "  ok       the game has started before its tests\n",
             "  ok       the game waits across frames\n",
             "  ok       the game loads its bundle\n",
             "  ok       the game asserts with modifiers\n",
             "  FAILED   the game asserts fail with both values: tests/first_spec.lua:37: expected 3, got 2\n",
             "  pending  the game drives through the night\n",
             "tests/second_test.lua\n",
             "  ok       another file starts in a fresh game\n",
             "  ERROR    another file stops at an error: tests/second_test.lua:9: attempt to index local 't' (a nil "
             "value)\n",
             "  FAILED   another file fails when the game logs an error: the game logged 2 error(s) while it ran: ",
             "  FAILED   another file fails when it waits too long: did not end within 100 frames\n",
             "truckcore test: 10 test(s) in 2 file(s): 5 passed, 4 failed, 1 pending\n",
         })
        EXPECT_TRUE(Has(r.output, line)) << "missing \"" << line << "\" in:\n" << r.output;
    EXPECT_FALSE(Has(r.output, "not a test file")) << r.output;

    const std::string xml = ReadAll(root / "test-results.xml");
    // The summary's 4 failed are split here into 3 failures and 1 error, the error being the index
    // of a nil value. A failed assertion's message leaves out the file and line, while the error's
    // keeps them. That error text contains a bracket followed by a quote, which would end a plain
    // raw string, so it uses the delimiter x.
    for (const char* part : {
             R"(<testsuites name="truckcore test" tests="10" failures="3" errors="1" skipped="1")",
             R"(<testsuite name="tests/first_spec.lua" tests="6" failures="1" errors="0" skipped="1")",
             R"(<testcase classname="tests/first_spec.lua" name="the game asserts with modifiers")",
             R"(<failure message="expected 3, got 2">)",
             R"(<testcase classname="tests/second_test.lua" name="another file stops at an error")",
             R"x(<error message="tests/second_test.lua:9: attempt to index local 't' (a nil value)">)x",
             "<skipped/>",
         })
        EXPECT_TRUE(Has(xml, part)) << "missing " << part << " in:\n" << xml;
}

// Here the tests lie outside the game: the folder given to the command holds only specs, and --dev
// names the game to run them in.
TEST_F(PlayerTest, PassingTestsPassAndTheJUnitFileGoesWhereItIsAsked)
{
    const fs::path game = Game("game", kTestedGame);
    Files("tests", {{"game_spec.lua", "it('starts', function() assert(Game.started) end)\n"}});
    // The folder "out" does not exist yet, so the command has to create it to write the results.
    const Ran r = Run({"test", (root / "tests").string(), "--dev", game.string(), "--junit",
                       (root / "out" / "results.xml").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "truckcore test: 1 test(s) in 1 file(s): 1 passed, 0 failed, 0 pending")) << r.output;
    // File names are relative to the folder given, so this is game_spec.lua without the "tests/"
    // seen when a game folder is given. A test outside any describe keeps its bare name.
    EXPECT_TRUE(Has(ReadAll(root / "out" / "results.xml"), R"(<testcase classname="game_spec.lua" name="starts")"));

    // A game that does not start fails its file's tests, saying why.
    const fs::path broken = Files("broken", {{"lua/Main.lua", "function Main() error('no luck') end\n"}});
    // The same spec that has just passed is used again, so the only difference is the game.
    const Ran failed = Run({"test", (root / "tests").string(), "--dev", broken.string(), "--junit", ""});
    EXPECT_EQ(failed.code, 6) << failed.output;
    // None of the file's tests could run, so the error is listed under "(the file)" instead of a
    // test's name. The exit code is still 6, as for failed tests, and not the 5 that play gives
    // for a start that fails.
    EXPECT_TRUE(Has(failed.output, "ERROR    (the file)")) << failed.output;
    EXPECT_TRUE(Has(failed.output, "the game did not start")) << failed.output;
    EXPECT_TRUE(Has(failed.output, "no luck")) << failed.output;
}
