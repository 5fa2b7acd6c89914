// Every command ends with the code of the table in docs/commands.md, and a fault says what to do.
#include <httplib.h>

#include "PlayerFixture.h"

using namespace player;

// Runs a table of command lines against one set of prepared files. The files are written first
// because the cases refer to them by path, and some serve several cases.
TEST_F(PlayerTest, EachFaultExitsWithItsCodeAndSaysWhatToDo)
{
    const fs::path game = Game("game", "Game = {}\nfunction Game.OnInitOK() end\n");
    WriteText(root / "broken.json", "{\n  \"web_ip\": \"127.0.0.1\",\n  \"version_code\" 2\n}\n");
    // Well-formed JSON, so it gets past parsing and fails on the port's range instead.
    WriteText(root / "port.json", R"({"file_port": 70000})");
    // A data root with a user's scripts in its data directory and no record of a start.
    WriteText(root / "handmade" / "luaframework" / "lua" / "Main.lua", "function Main() end\n");
    // A data root some other run made, given to a development run.
    WriteText(root / "other" / "stored-settings.json", "{}");
    // Used in two ways: without lua/ it is no development folder, and without spec or test files
    // it gives the test command nothing to run.
    WriteText(root / "noscripts" / "readme.txt", "no lua/ folder here");
    WriteText(root / "garbage.bin", "not a bundle, not a dependency file");
    // The comment and the valid axis line come first, so the expected ":3:" also shows that
    // comment lines are counted.
    WriteText(root / "input.txt", "# a comment\n1 axis Vertical 1\n2 hold Fire1\n");
    // Empty, but it exists, so the runs that name it do not end at "no package at". They must
    // report the data root or the misuse of --watch, not the package's contents.
    WriteText(root / "game.apk", "");

    // The output must contain every text in says, in whatever order; the rest of the output is
    // free to change.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> says;
    };
    const std::string dev = game.string();
    // In this table 2 marks a command line that is wrong or incomplete, and 3 a well-formed one
    // whose file or folder cannot be used. So test without --dev gives 2, while test with a game
    // but no test files gives 3.
    const std::vector<Case> cases = {
        {{"--version"}, 0, {"truckcore "}},
        {{"play"}, 2, {"give the game to play: --package PATH", "--dev DIR"}},
        {{"play", "--dev", dev, "--bogus"}, 2, {"--bogus"}},
        {{"play", "--dev", dev, "--scene", "Bogus"}, 2, {"no scene 'Bogus'", "\"Loading\""}},
        {{"play", "--dev", dev, "--press", "Fire1@soon"}, 2, {"'soon' is not a frame"}},
        {{"play", "--dev", dev, "--dump-scene", "scene.json"}, 2, {"give FILE@FRAME"}},
        {{"play", "--package", (root / "missing.apk").string()}, 3, {"no package at"}},
        {{"play", "--dev", dev, "--settings", (root / "broken.json").string()},
         3,
         {"The settings file '" + (root / "broken.json").string() + "' is not a JSON object: line 3, column 18"}},
        {{"play", "--dev", dev, "--settings", (root / "port.json").string()},
         3,
         {"The setting 'file_port' must be a port, 1 to 65535"}},
        {{"play", "--dev", dev, "--input", (root / "input.txt").string()},
         3,
         {(root / "input.txt").string() + ":3: no event 'hold'"}},
        {{"play", "--package", (root / "game.apk").string(), "--data-root", (root / "handmade").string()},
         3,
         {"no game has started there (no version.bin): the first start would delete them", "--dev DIR"}},
        {{"play", "--dev", (root / "noscripts").string()}, 3, {"is not a development folder", "lua/Main.lua"}},
        {{"play", "--dev", dev, "--data-root", (root / "other").string()},
         3,
         {"holds data this development run did not make; it is left as it is"}},
        {{"play", "--watch", "--package", (root / "game.apk").string()}, 2, {"--watch watches the folder of --dev"}},
        {{"dep", "dump", (root / "garbage.bin").string()}, 3, {"is not a dependency file"}},
        {{"bundle", "ls", (root / "garbage.bin").string()}, 3, {"is not a bundle"}},
        {{"test", (root / "noscripts").string(), "--dev", dev}, 3, {"no test files (*_spec.lua, *_test.lua)"}},
        {{"test", (root / "noscripts").string()}, 2, {"no game to test", "--dev GAME"}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (auto& a : c.args) line += a + " ";
        // Puts the command line into each failure message, since the checks in the loop are shared
        // by all cases and carry on after a failure.
        SCOPED_TRACE(line);
        const Ran r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        for (auto& part : c.says) EXPECT_TRUE(Has(r.output, part)) << "missing \"" << part << "\" in:\n" << r.output;
    }
    // Nothing the refused runs were given was touched.
    EXPECT_EQ(ReadAll(root / "handmade" / "luaframework" / "lua" / "Main.lua"), "function Main() end\n");
    EXPECT_EQ(ReadAll(root / "other" / "stored-settings.json"), "{}");
}

// An unknown key is only a warning: the game still plays and exits with 0.
TEST_F(PlayerTest, AKeyNoSettingReadsIsWarnedWithTheNearestKnownOne)
{
    const fs::path game = Game("game", "Game = {}\nfunction Game.OnInitOK() end\n");
    // The first key is one underscore away from web_ip and gets a suggestion; the second resembles
    // no setting and must be reported without one.
    WriteText(root / "typo.json", R"({"webip": "127.0.0.1", "zzzzzz": 1})");
    // This run is accepted rather than refused, so --frames is what brings it to an end.
    const Ran r = Run({"play", "--dev", game.string(), "--frames", "2", "--settings", (root / "typo.json").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "has the key 'webip', which no setting reads; did you mean 'web_ip'?")) << r.output;
    EXPECT_TRUE(Has(r.output, "has the key 'zzzzzz', which no setting reads; it is ignored")) << r.output;
}

TEST_F(PlayerTest, ServeSaysWhichPortIsTakenAndExitsWithItsOwnCode)
{
    // Stays in scope for the whole test, so its port is still held when the second server tries to
    // take it.
    programs::Serve first;
    ASSERT_TRUE(first.Start(root, root / "first.log")) << ReadAll(root / "first.log");
    // Only the file port repeats the first server's. The other two are 0, by socket convention any
    // free port, so they cannot be the cause of the clash.
    const Ran second = Run({"serve", root.string(), "--host", first.host, "--file-port", std::to_string(first.filePort),
                            "--hot-update-port", "0", "--game-port", "0"});
    EXPECT_EQ(second.code, 7) << second.output;
    EXPECT_TRUE(Has(second.output, "cannot listen on " + first.host)) << second.output;
    EXPECT_TRUE(Has(second.output, "--hot-update-port and --file-port choose others")) << second.output;
    // The first still answers on the port it took.
    httplib::Client web(first.host, first.filePort);
    // The first server serves root, where its own log was written, so this file is known to exist.
    auto answer = web.Get("/truck/first.log");
    // The result is empty if the connection failed, so this has to hold before the status is read.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}
