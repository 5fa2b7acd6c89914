// `play --dev DIR`: a folder's scripts, content and scene data files played as they are.
// With --watch, a script changed while the game runs is loaded again and the game hears
// of it ("Game"."OnReload"); a changed content description is packed again and the bundle
// it changed is read anew at its next load, even one the scripts hold. The folder itself
// only gains the run's own data root.
#include <algorithm>

#include "PlayerFixture.h"

using namespace player;

namespace {

const char* kGame = R"(
Game = Game or {}
local function ask()
    Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/Word.bytes", function(info)
        info:Retain()  -- held, so only a reload lets the next load see a new file
        print("game: word " .. info.mainObject.text)
    end)
    local plain = LuaFramework.LuaHelper.GetResManager():LoadAssetBundle("plain")
    print("game: plain word " .. plain:LoadAsset("Word").text)
end
function Game.OnInitOK()
    print("game: helper says " .. require("Logic/Helper").word)
    ask()
end
function Game.OnReload(name)
    print("game: reloaded " .. name .. ", helper says " .. require("Logic/Helper").word)
    ask()
end
)";

// A bundle of the bundle system and a plain one, each with the word.
std::string Content(const std::string& word)
{
    const std::string asset = R"([{"kind": "text", "name": "Word", "text": ")" + word + R"("}])";
    return R"({"bundles": [{"debugName": "Assets/Word.bytes", "file": "word.ab", "assets": )" + asset +
           R"(}], "plainBundles": [{"name": "plain", "assets": )" + asset + "}]}";
}

}  // namespace

TEST_F(PlayerTest, WatchReloadsChangedScriptsAndRebuildsChangedContent)
{
    const fs::path game = Game(
        "game", kGame, {{"lua/Logic/Helper.lua", "return { word = \"one\" }\n"}, {"content.json", Content("first")}});
    const fs::path log = root / "log.jsonl";
    const pid_t pid = programs::Spawn({programs::Truckcore().string(), "play", "--dev", game.string(), "--watch",
                                       "--realtime", "--log", log.string()},
                                      root / "play.out");
    ASSERT_GT(pid, 0);
    auto logged = [&](const std::string& text) {
        return programs::WaitFor([&] {
            for (auto& t : programs::LogTexts(log))
                if (t == text) return true;
            return false;
        });
    };
    EXPECT_TRUE(logged("game: helper says one")) << ReadAll(root / "play.out");
    EXPECT_TRUE(logged("game: word first")) << ReadAll(root / "play.out");
    EXPECT_TRUE(logged("game: plain word first")) << ReadAll(root / "play.out");

    WriteText(game / "lua" / "Logic" / "Helper.lua", "return { word = \"two\" }\n");
    EXPECT_TRUE(logged("Reloaded the script Logic/Helper (required again)")) << ReadAll(root / "play.out");
    EXPECT_TRUE(logged("game: reloaded Logic/Helper, helper says two")) << ReadAll(root / "play.out");

    WriteText(game / "content.json", Content("second"));
    EXPECT_TRUE(logged("Rebuilt the bundle AssetBundles/word.ab; its next load reads it"))
        << ReadAll(root / "play.out");
    EXPECT_TRUE(logged("Rebuilt the bundle plain.kestra; its next load reads it")) << ReadAll(root / "play.out");
    // The game's own file runs again too, and its next load of the word sees the new bundle.
    WriteText(game / "lua" / "Logic" / "Game.lua", std::string(kGame) + "-- changed\n");
    EXPECT_TRUE(logged("Reloaded the script Logic/Game (run again)")) << ReadAll(root / "play.out");
    EXPECT_TRUE(logged("game: word second")) << ReadAll(root / "play.out");
    EXPECT_TRUE(logged("game: plain word second")) << ReadAll(root / "play.out");

    // A script that no longer compiles is an error, and the game goes on with the old one.
    WriteText(game / "lua" / "Logic" / "Helper.lua", "return { word = \n");
    EXPECT_TRUE(programs::WaitFor([&] {
        return Has(ReadAll(root / "play.out"), "Reloading the script Logic/Helper failed");
    })) << ReadAll(root / "play.out");

    ::kill(pid, SIGTERM);
    EXPECT_EQ(programs::Wait(pid), 4) << ReadAll(root / "play.out");
    // Nothing in the folder but what was written there and the run's data root.
    std::vector<std::string> entries;
    for (auto& e : fs::directory_iterator(game)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".truckcore", "content.json", "lua"}));
}

TEST_F(PlayerTest, ADevelopmentFolderBringsItsSceneDataFiles)
{
    WriteText(root / "objects.json", R"({"center": [0, 0, 0], "size": [100, 10, 100], "loadObjects": [
        {"center": [1, 0, 1], "size": [2, 2, 2], "m_ResPath": "Objects/Rock", "m_name": "Rock"},
        {"center": [5, 0, 5], "size": [2, 2, 2], "m_ResPath": "Objects/Tree", "m_name": "Tree"}]})");
    const fs::path game = Game("game", R"(
Game = {}
function Game.OnInitOK()
    Game.data = Engine.Entity.New("World"):AddComponent("QuadTreeDataBehaviour")
    coroutine.start(function()
        coroutine.step(2)  -- the component reads object.bin when it starts
        local names = {}
        for _, o in ipairs(Game.data:GetSceneObjects()) do names[#names + 1] = o.m_name end
        print("game: scene objects " .. table.concat(names, " "))
    end)
end
)");
    const Ran packed =
        Run({"nrbf", "pack", "objects", (root / "objects.json").string(), (game / "object.bin").string()});
    ASSERT_EQ(packed.code, 0) << packed.output;
    const Ran r = Run({"play", "--dev", game.string(), "--frames", "5"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "game: scene objects Rock Tree")) << r.output;
}
