// A run that goes wrong says so by its exit code and its last lines: script errors, a
// start that never comes, content that does not decipher, a package shadowed by what an
// earlier one left, an update service that is not there.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "PlayerFixture.h"

using namespace player;

namespace {

// An address and a port on it that nothing listens on.
std::pair<std::string, int> ClosedPort()
{
    // The same host goes back to the caller with the port, because a port is only known to be free
    // on the address it was bound to.
    const std::string host = programs::RandomLoopback();
    // The socket is bound but never put into listening, so a connection to its port finds no one
    // to accept it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves sin_port at 0, which asks bind to let the system pick a free
    // port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    // getsockname reads this as the room it has and overwrites it with the length used. It also
    // puts the chosen port into the address, which has to happen before the socket is closed.
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    // The port comes back in network byte order; the settings and the expected messages need it as
    // an ordinary number.
    return {host, ntohs(a.sin_port)};
}

// Makes the settings JSON by joining strings without escaping, so the host must hold no quote or
// backslash. Tests that want both services absent pass one closed port twice.
std::string Settings(const std::string& host, int hotPort, int filePort)
{
    return "{\"web_ip\": \"" + host + "\", \"hot_update_port\": " + std::to_string(hotPort) +
           ", \"file_port\": " + std::to_string(filePort) + "}";
}

}  // namespace

// Each case gives a Main.lua, a Logic/Game.lua and extra arguments, then checks the exit code and
// parts of the output. The codes told apart are 0 for a pass, 4 for errors logged after the game
// had started, and 5 for a start that never reached OnInitOK.
TEST_F(PlayerTest, ScriptErrorsFailTheRunOrAreListedWhenAllowed)
{
    // Sound on its own, so in the syntax error cases the failure can only come from Main.lua. Its
    // print is what shows that the clean case really started.
    const std::string okGame = "Game = {}\nfunction Game.OnInitOK() print('game: started') end\n";
    struct Case {
        const char* name;
        std::string main, game;
        std::vector<std::string> extra;
        int code;
        std::vector<std::string> says;
    };
    // In the last case the handler is added by OnInitOK during the start, so it misses one of the
    // 30 frames and the run logs 29 errors. With --frames 0 there is no limit to end the run, so
    // the error itself has to.
    const std::vector<Case> cases = {
        {"clean", "function Main() end\n", okGame, {}, 0, {"game: started"}},
        {"a syntax error in Main.lua",
         "function Main(\n",
         okGame,
         {},
         5,
         {"Main.lua:", "the run logged 1 error(s)",
          "the start did not reach \"Game\".\"OnInitOK\" in the 30 frame(s)"}},
        {"a syntax error in Main.lua, no frame limit",
         "function Main(\n",
         okGame,
         {"--frames", "0"},
         5,
         {"the start did not reach \"Game\".\"OnInitOK\": it stopped at the error of frame 1"}},
        {"an error in OnInitOK",
         "function Main() end\n",
         "Game = {}\nfunction Game.OnInitOK() error('boom in OnInitOK') end\n",
         {},
         5,
         {"boom in OnInitOK", "the start did not reach"}},
        {"an error every frame",
         "function Main() end\n",
         "Game = {}\nfunction Game.OnInitOK() UpdateBeat:Add(function() error('boom each frame') end) end\n",
         {},
         4,
         {"boom each frame", "the first of them", "failed (--allow-errors lets a run with errors pass)"}},
        {"an error every frame, allowed",
         "function Main() end\n",
         "Game = {}\nfunction Game.OnInitOK() UpdateBeat:Add(function() error('boom each frame') end) end\n",
         {"--allow-errors"},
         0,
         {"boom each frame", "the run logged 29 error(s)"}},
    };
    // Iterating by reference matters: the folder number below is the distance of c from the first
    // element, and a copy would have no place in the vector.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, game-0, game-1 and so on, keeps one case's scripts out of the
        // next. The case names are sentences and go into the trace instead.
        const fs::path game = Files(std::string("game-") + std::to_string(&c - cases.data()),
                                    {{"lua/Main.lua", c.main}, {"lua/Logic/Game.lua", c.game}});
        std::vector<std::string> args{"play", "--dev", game.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // A case that brings its own --frames keeps it; the others get 30, the number that the
        // expected messages and the count of 29 errors rest on.
        if (std::find(args.begin(), args.end(), "--frames") == args.end()) args.insert(args.end(), {"--frames", "30"});
        const Ran r = Run(args);
        EXPECT_EQ(r.code, c.code) << r.output;
        for (auto& part : c.says) EXPECT_TRUE(Has(r.output, part)) << "missing \"" << part << "\" in:\n" << r.output;
        // The allowed case also exits with 0 but does log errors, so only a case without extra
        // arguments must be free of them.
        if (c.code == 0 && c.extra.empty()) {
            EXPECT_FALSE(Has(r.output, "error(s)")) << r.output;
        }
    }
}

TEST_F(PlayerTest, AStartThatDoesNotComeEndsTheRunNamingWhatItWaitsFor)
{
    const fs::path package = Package(Game("scripts", "Game = {}\nfunction Game.OnInitOK() end\n"), "game");
    // An update on offer, and a file server that holds the list back.
    const std::string host = programs::RandomLoopback();
    // Two servers, because the settings give the update check and the file downloads separate
    // ports.
    httplib::Server hot, files;
    hot.Post("/gameUpdate", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":0,"data":"1","msg":""})", "application/json");
    });
    files.Get(R"(/truck/(.*))", [](const httplib::Request&, httplib::Response& res) {
        // Longer than the 1 s start time-out, so the download is still pending when the run gives
        // up, and longer than the 2.9 s allowed below.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        res.set_content("", "text/plain");
    });
    // Binding before the threads start makes both ports known in time for the settings file.
    const int hotPort = hot.bind_to_any_port(host), filePort = files.bind_to_any_port(host);
    // listen_after_bind blocks until its server is stopped, so each server needs a thread while
    // the test waits for the run.
    std::thread hotThread([&] { hot.listen_after_bind(); }), fileThread([&] { files.listen_after_bind(); });
    WriteText(root / "settings.json", Settings(host, hotPort, filePort));

    const auto started = std::chrono::steady_clock::now();
    // No --frames is given, so the start time-out is what should end this run; failing that, the
    // fixture kills it after 60 s.
    const Ran r = Run({"play", "--package", package.string(), "--data-root", (root / "data").string(), "--settings",
                       (root / "settings.json").string(), "--start-timeout", "1"});
    // Taken before the servers are stopped, since joining the file server's thread can wait for a
    // handler that is still sleeping.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Both servers are stopped and joined before any check: the threads use the servers by
    // reference, and destroying a thread that was not joined ends the whole test program.
    hot.stop();
    files.stop();
    hotThread.join();
    fileThread.join();

    EXPECT_EQ(r.code, 5) << r.output;
    // The expected text stops at "?v=", so the value that follows is left open.
    EXPECT_TRUE(Has(r.output,
                    "the start did not reach \"Game\".\"OnInitOK\" within 1 s (--start-timeout); still "
                    "waiting for the download of http://" +
                        host + ":" + std::to_string(filePort) + "/truck/files.txt?v="))
        << r.output;
    // It ended at the time-out, not when the server gave in.
    EXPECT_LT(seconds, 2.9) << r.output;
}

TEST_F(PlayerTest, AnUpdateServiceThatIsNotThereIsAWarningWithItsAddress)
{
    const fs::path package =
        Package(Game("scripts", "Game = {}\nfunction Game.OnInitOK() print('game: started') end\n"), "game");
    // One closed port serves for both services, so neither the update check nor a download can
    // succeed.
    const auto [host, port] = ClosedPort();
    WriteText(root / "settings.json", Settings(host, port, port));
    const Ran r = Run({"play", "--package", package.string(), "--data-root", (root / "data").string(), "--settings",
                       (root / "settings.json").string(), "--frames", "20"});
    EXPECT_EQ(r.code, 0) << r.output;
    // The match ends at "failed: " because the reason after it is not fixed here.
    EXPECT_TRUE(Has(
        r.output, "[warning] The update check at http://" + host + ":" + std::to_string(port) + "/gameUpdate failed: "))
        << r.output;
    EXPECT_TRUE(Has(r.output, "the game starts without an update")) << r.output;
    EXPECT_TRUE(Has(r.output, "game: started")) << r.output;
}

TEST_F(PlayerTest, ContentThatDoesNotDecipherNamesTheFileAndTheSettings)
{
    // The settings written below name no password, so the scripts are enciphered with one that the
    // run is never told.
    const fs::path package =
        Package(Game("scripts", "Game = {}\nfunction Game.OnInitOK() end\n"), "game", "AnotherPassword1");
    const auto [host, port] = ClosedPort();
    WriteText(root / "settings.json", Settings(host, port, port));
    const Ran r = Run({"play", "--package", package.string(), "--data-root", (root / "data").string(), "--settings",
                       (root / "settings.json").string(), "--frames", "20"});
    // The update service is absent here too, but that alone lets a run pass with 0, so code 3
    // comes from the content.
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_TRUE(Has(r.output,
                    "'Assets/Lua/Main.bytes in the script bundle' does not decipher with the settings "
                    "encryp_key (the password), aes_key (the IV) and aes_key_vec (the salt)"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "1 file(s) did not decipher")) << r.output;
}

TEST_F(PlayerTest, APackageRebuiltUnderTheSameVersionCodeIsSaidToBeShadowedByTheKeptCopies)
{
    const auto [host, port] = ClosedPort();
    WriteText(root / "settings.json", Settings(host, port, port));
    // Both runs share one data root, so the second meets what the first one left there.
    auto play = [&](const fs::path& package) {
        return Run({"play", "--package", package.string(), "--data-root", (root / "data").string(), "--settings",
                    (root / "settings.json").string(), "--frames", "20"});
    };
    // Both packages are named "game" and so are written to the same path. The first has to be
    // played before the second is built, or its scripts would be gone.
    const fs::path first = Package(Game("v1", "Game = {}\nfunction Game.OnInitOK() print('game: v1') end\n"), "game");
    const Ran once = play(first);
    ASSERT_EQ(once.code, 0) << once.output;
    EXPECT_FALSE(Has(once.output, "is newer than the data kept")) << once.output;

    const fs::path second = Package(Game("v2", "Game = {}\nfunction Game.OnInitOK() print('game: v2') end\n"), "game");
    // Sets the package's time 5 s ahead, so it counts as newer than the kept data however quickly
    // the two runs follow each other or however coarse the file times are.
    fs::last_write_time(second, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    const Ran again = play(second);
    // The shadowing is only reported; it does not fail the run.
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_TRUE(Has(again.output, "is newer than the data kept in " + (root / "data" / "luaframework").string() +
                                      "/ and has the same version code"))
        << again.output;
    EXPECT_TRUE(Has(again.output, "raise the setting version_code")) << again.output;
    // Which is what happens: the kept script bundle runs.
    EXPECT_TRUE(Has(again.output, "game: v1")) << again.output;
}
