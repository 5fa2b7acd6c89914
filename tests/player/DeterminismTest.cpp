// At a fixed delta the frames wait for the downloads, file reads and connects begun before
// them, so one package played twice on a fresh data root logs the same lines at the same
// frames: the extraction, the hot update's downloads, a script's download, a bundle read
// and a socket connect.
#include <regex>

#include "PlayerFixture.h"
#include "crypto/Digest.h"

using namespace player;

namespace {

// The two texts of the log that come from the wall clock: the update's cache stamp and the
// millisecond a bundle copy starts.
std::string WithoutClockTexts(const std::string& log)
{
    static const std::regex stamp(R"(\?v=\d{14})"), millisecond(R"(time = \d+)");
    return std::regex_replace(std::regex_replace(log, stamp, "?v=<stamp>"), millisecond, "time = <ms>");
}

}  // namespace

TEST_F(PlayerTest, AFixedDeltaRunLogsTheSameFramesEveryTime)
{
    const fs::path package = Package(Game("installed", "print('game: the installed Game')\n"), "game");
    const std::string hotGame = R"(
Game = {}
Network = {}
function Network.OnSocket(code, buffer) print("game: socket event " .. code) end
function Game.OnInitOK()
    print("game: the updated Game")
    coroutine.start(function()
        local request = Engine.WebRequest.New(LuaFramework.AppConst.WebUrl .. "note.txt")
        coroutine.www(request)
        print("game: downloaded " .. #request.text .. " bytes")
        Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/Note.bytes", function(info)
            print("game: bundle " .. info.mainObject.name)
        end)
    end)
    LuaFramework.AppConst.SocketAddress = LuaFramework.AppConst.WebIP
    LuaFramework.AppConst.SocketPort = LuaFramework.AppConst.GamePort
    LuaFramework.LuaHelper.GetNetManager():SendConnect()
end
)";
    const fs::path hot =
        Files("hot", {{"lua/Logic/Game.lua", hotGame},
                      {"note.txt", "a served note"},
                      {"files.txt", "lua/Logic/Game.lua|" + Md5Hex(hotGame.data(), hotGame.size()) + "|1.0.0.1\n"}});
    programs::Serve serve;
    ASSERT_TRUE(serve.Start(hot, root / "serve.log")) << ReadAll(root / "serve.log");
    WriteText(root / "settings.json", serve.Settings());

    // Both on a fresh data root of one path: the log names its files.
    auto play = [&](const std::string& tag) {
        fs::remove_all(root / "data");
        const Ran r =
            Run({"play", "--package", package.string(), "--data-root", (root / "data").string(), "--settings",
                 (root / "settings.json").string(), "--frames", "40", "--log", (root / (tag + ".jsonl")).string()});
        EXPECT_EQ(r.code, 0) << r.output;
        return programs::LogRecords(root / (tag + ".jsonl"));
    };
    const auto first = play("first");
    const auto second = play("second");

    // Everything happened well within the frames run, with no pacing.
    auto frameOf = [&](const std::string& text) {
        for (auto& r : first)
            if (r.value("text", "") == text) return r.value("frame", -1L);
        ADD_FAILURE() << "not logged: " << text;
        return -1L;
    };
    EXPECT_GT(frameOf("game: the updated Game"), 0);
    EXPECT_GT(frameOf("game: downloaded 13 bytes"), frameOf("game: the updated Game"));
    EXPECT_GT(frameOf("game: bundle Note"), frameOf("game: downloaded 13 bytes"));
    EXPECT_GT(frameOf("game: socket event 101"), frameOf("game: the updated Game"));

    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(WithoutClockTexts(first[i].dump()), WithoutClockTexts(second[i].dump())) << "line " << i + 1;
}
