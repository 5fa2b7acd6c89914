// The demo's main job, shortened: the real generator packs a small loop world (its level as
// templates in bundles), the real `truckcore serve` answers the update check, hands out the
// update and plays the game server on loopback, and `truckcore play` starts from a fresh
// data root; the demo's scripts place the level and drive. The report, the logs, the data
// directory and the map are checked afterwards.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/render/PngCodec.h"
#include "support/Programs.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace programs;

namespace {

constexpr int kObjects = 3000;
constexpr int kFrames = 900;  // 15 s at the demo's delta
constexpr int kMapSize = 128;

class Demo : public ::testing::Test {
protected:
    fs::path root, truckcore = Truckcore(), source;
    // The servers on free ports of an address of their own, which the settings name.
    Serve serve;

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-demo-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        source = fs::path(TRUCK_TESTDATA_DIR).parent_path().parent_path();
        ASSERT_TRUE(fs::exists(truckcore)) << "build the truckcore program first: " << truckcore;

        ASSERT_EQ(RunProgram({"python3", (source / "examples" / "demo" / "make_demo.py").string(), "--truckcore",
                              truckcore.string(), "--out", root.string(), "--host", serve.host, "--objects",
                              std::to_string(kObjects), "--radius", "60", "--detector", "40", "--scenery", "200",
                              "--seed", "7"},
                             root / "make.log"),
                  0)
            << ReadAll(root / "make.log");
        ASSERT_TRUE(serve.Start(root / "hot", root / "serve.log")) << ReadAll(root / "serve.log");
        WriteText(root / "settings.json", serve.Settings());
    }
    void TearDown() override { fs::remove_all(root); }
    int Play(int frames, const std::string& tag)
    {
        return RunProgram({truckcore.string(),
                           "play",
                           "--package",
                           (root / "game.apk").string(),
                           "--data-root",
                           (root / "data").string(),
                           "--settings",
                           (root / "settings.json").string(),
                           "--frames",
                           std::to_string(frames),
                           "--fixed-dt",
                           "0.0166667",
                           "--log",
                           (root / (tag + ".jsonl")).string(),
                           "--report",
                           (root / (tag + ".json")).string(),
                           "--map",
                           (root / (tag + ".png")).string(),
                           "--map-size",
                           std::to_string(kMapSize)},
                          root / (tag + ".out"));
    }
};

// The position of a logged text; a text that is missing fails the test.
std::ptrdiff_t At(const std::vector<std::string>& texts, const std::string& t)
{
    auto it = std::find(texts.begin(), texts.end(), t);
    if (it == texts.end()) ADD_FAILURE() << "not logged: " << t;
    return it - texts.begin();
}
bool Logged(const std::vector<std::string>& texts, const std::string& t)
{
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

}  // namespace

TEST_F(Demo, FirstStartUpdatesStartsTheScriptsStreamsAroundTheDrivenTruckAndReports)
{
    ASSERT_EQ(Play(kFrames, "first"), 0) << ReadAll(root / "first.out");

    const json report = json::parse(ReadAll(root / "first.json"));
    EXPECT_EQ(report["frames"], kFrames);
    EXPECT_NEAR(report["simulatedSeconds"].get<double>(), kFrames * 0.0166667, 0.01);
    EXPECT_GT(report["startupFrames"].get<long>(), 0);
    EXPECT_LT(report["startupFrames"].get<long>(), kFrames);
    EXPECT_GT(report["wallSeconds"].get<double>(), report["startupSeconds"].get<double>());
    // The scripts load the level's four bundles and place it a few frames after their start.
    EXPECT_GT(report["worldLoadFrames"].get<long>(), 0);
    EXPECT_LT(report["worldLoadFrames"].get<long>(), kFrames - report["startupFrames"].get<long>());
    EXPECT_GE(report["worldLoadSeconds"].get<double>(), 0);
    EXPECT_EQ(report["objects"], kObjects);
    // 15 s at cruising speed is well over a hundred metres round the loop.
    EXPECT_GT(report["pathMetres"].get<double>(), 100);
    const json& scripts = report["scripts"];
    EXPECT_GT(report["peakShown"].get<int>(), 0);
    EXPECT_LT(report["peakShown"].get<int>(), kObjects);
    EXPECT_GE(scripts["shown"].get<int>(), report["peakShown"].get<int>());
    EXPECT_GT(scripts["hidden"].get<int>(), 0);
    EXPECT_GT(scripts["templated"].get<int>(), 0);
    EXPECT_GT(scripts["bundlesLoaded"].get<int>(), 0);
    EXPECT_EQ(scripts["bundlesMissing"], 0);
    // The welcome at least; the reply to the 10 s ping comes in wall time, which frames outrun.
    EXPECT_GE(scripts["socketReceived"].get<int>(), 1);
    EXPECT_GT(report["socketBytesReceived"].get<int>(), 0);
    EXPECT_EQ(report["log"]["error"], 0);
    // The sound bundle's music from the level's placing on, switched off by its stored
    // setting at the 10 s lap, and the horn then.
    const json& audio = report["audio"];
    EXPECT_EQ(audio["play"]["Music"], 1) << audio;
    EXPECT_EQ(audio["stop"]["Music"], 1) << audio;
    EXPECT_EQ(audio["clipAtPoint"]["Horn"], 1) << audio;
    // The level's bundles; the props' two material bundles, each shared by several prop
    // bundles; the billboard the update brought, in the updated "dep.all".
    const json& bundles = report["bundles"];
    for (const char* level : {"ground.ab", "truck.ab", "chasecamera.ab", "world.ab", "sound.ab", "billboard.ab"})
        EXPECT_EQ(bundles[level]["loads"], 1) << level << " " << bundles;
    EXPECT_GE(bundles["propstone.ab"]["dependents"].get<int>(), 2) << bundles;
    EXPECT_GE(bundles["propwood.ab"]["dependents"].get<int>(), 2) << bundles;
    // Props in sight of the chase camera draw one by one; trees and rocks in one instanced draw each.
    EXPECT_GT(report["drawCallsPerFrame"].get<double>(), report["instancedDrawsPerFrame"].get<double>());
    // The batches join as their materials arrive, a wall-clock moment after the scripts' start;
    // by the last frame both draw.
    EXPECT_GT(report["instancedDrawsPerFrame"].get<double>(), 0);
    EXPECT_LE(report["instancedDrawsPerFrame"].get<double>(), 2.0);
    EXPECT_EQ(report["instancedDrawsLastFrame"], 2);

    // The start-up order, the extraction, the update and the scripts' calls.
    auto texts = LogTexts(root / "first.jsonl");
    EXPECT_LT(At(texts, "Manager added: LuaManager"), At(texts, "Manager added: GameManager"));
    EXPECT_LT(At(texts, "Manager added: GameManager"), At(texts, "缓存区没有版本号信息"));
    EXPECT_LT(At(texts, "缓存区没有版本号信息"), At(texts, "热更 = 1"));
    EXPECT_LT(At(texts, "热更 = 1"), At(texts, "demo: Main"));
    // The hot-updated script is the one that runs.
    EXPECT_LT(At(texts, "demo: Main"), At(texts, "demo: Game.OnInitOK hot-updated"));
    EXPECT_FALSE(Logged(texts, "demo: Game.OnInitOK installed"));
    EXPECT_LT(At(texts, "demo: Game.OnInitOK hot-updated"), At(texts, "demo: socket connected"));
    EXPECT_LT(At(texts, "demo: Game.OnInitOK hot-updated"),
              At(texts, "demo: world with " + std::to_string(kObjects) + " objects"));
    EXPECT_LT(At(texts, "demo: world with " + std::to_string(kObjects) + " objects"),
              At(texts, "demo: truck awake Truck"));
    EXPECT_LT(At(texts, "demo: truck awake Truck"), At(texts, "demo: billboard shown Billboard"));
    EXPECT_LT(At(texts, "demo: music on"), At(texts, "demo: timer 10s"));
    EXPECT_LT(At(texts, "demo: timer 10s"), At(texts, "demo: music off"));
    EXPECT_LT(At(texts, "demo: socket connected"), At(texts, "demo: socket message 2001 welcome demo-driver"));
    // The loading panel from the updated plain bundles, then the HUD in its place.
    EXPECT_LT(At(texts, "demo: Game.OnInitOK hot-updated"), At(texts, "demo: panel LoadingPanel up"));
    EXPECT_LT(At(texts, "demo: panel LoadingPanel up"), At(texts, "demo: panel HUDPanel up"));
    EXPECT_LT(At(texts, "demo: panel HUDPanel up"), At(texts, "~LoadingPanel was destroy!"));
    EXPECT_LT(At(texts, "demo: socket message 2001 welcome demo-driver"), At(texts, "demo: timer 10s"));

    // The data directory: extracted files and both downloads, the server's list kept.
    const fs::path data = root / "data" / "luaframework";
    EXPECT_TRUE(fs::exists(data / "object.bin"));
    EXPECT_TRUE(fs::exists(data / "taskBuild.bin"));
    EXPECT_EQ(ReadAll(data / "files.txt"), ReadAll(root / "hot" / "files.txt"));
    EXPECT_EQ(ReadAll(data / "lua" / "Logic" / "Game.lua"), ReadAll(root / "hot" / "lua" / "Logic" / "Game.lua"));
    EXPECT_EQ(ReadAll(data / "AssetBundles" / "billboard.ab"), ReadAll(root / "hot" / "AssetBundles" / "billboard.ab"));
    EXPECT_EQ(ReadAll(data / "AssetBundles" / "dep.all"), ReadAll(root / "hot" / "AssetBundles" / "dep.all"));
    EXPECT_EQ(ReadAll(data / "road.bin"), ReadAll(root / "hot" / "road.bin"));
    EXPECT_EQ(ReadAll(data / "hud.kestra"), ReadAll(root / "hot" / "hud.kestra"));
    const std::string served = ReadAll(root / "serve.log");
    EXPECT_NE(served.find("serve: GET lua/Logic/Game.lua"), std::string::npos);
    EXPECT_NE(served.find("serve: GET AssetBundles/billboard.ab"), std::string::npos);
    EXPECT_NE(served.find("serve: game message 1001 \"demo-driver\""), std::string::npos);

    // The map: every state on it, the truck's path and its detector.
    const auto png = ReadAll(root / "first.png");
    engine::PngImage image;
    std::string error;
    ASSERT_TRUE(engine::PngCodec::Decode(std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()),
                                         image, &error))
        << error;
    EXPECT_EQ(image.width, kMapSize);
    EXPECT_EQ(image.height, kMapSize);
    auto count = [&](engine::Color32 c) {
        return std::count_if(image.pixels.begin(), image.pixels.end(),
                             [&](const engine::Color32& p) { return p.r == c.r && p.g == c.g && p.b == c.b; });
    };
    EXPECT_GT(count({90, 90, 96, 255}), 0);    // never shown
    EXPECT_GT(count({60, 210, 90, 255}), 0);   // shown
    EXPECT_GT(count({60, 110, 230, 255}), 0);  // hidden again
    EXPECT_GT(count({230, 50, 50, 255}), 0);   // the path
    EXPECT_GT(count({250, 240, 60, 255}), 0);  // the detector
}

TEST_F(Demo, TheFileServerKeepsToItsFolder)
{
    // settings.json sits beside the served folder.
    httplib::Client web(serve.host, serve.filePort);
    for (const char* path :
         {"/truck/../settings.json", "/truck/%2e%2e/settings.json", "/truck/lua/../../settings.json",
          "/truck/%2Fetc%2Fpasswd", "/truck/lua\\..\\..\\settings.json", "/truck/lua", "/truck/missing.txt"}) {
        SCOPED_TRACE(path);
        auto r = web.Get(path);
        ASSERT_TRUE(r);
        EXPECT_NE(r->status, 200);
        EXPECT_EQ(r->body.find("web_ip"), std::string::npos);
    }
    auto list = web.Get("/truck/files.txt?v=1");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->body, ReadAll(root / "hot" / "files.txt"));
    httplib::Client hot(serve.host, serve.hotPort);
    auto check = hot.Post("/gameUpdate", R"({"siteId":"1","equipment":11})", "application/json");
    ASSERT_TRUE(check);
    EXPECT_EQ(json::parse(check->body)["data"], "1");
}

TEST_F(Demo, SecondStartOnTheSameDataRootSkipsTheExtraction)
{
    ASSERT_EQ(Play(120, "first"), 0) << ReadAll(root / "first.out");
    ASSERT_EQ(Play(120, "second"), 0) << ReadAll(root / "second.out");
    auto texts = LogTexts(root / "second.jsonl");
    EXPECT_FALSE(Logged(texts, "缓存区没有版本号信息"));
    EXPECT_LT(At(texts, "缓存区资源版本号：1\t安装包资源版本号1"), At(texts, "demo: Main"));
    // Nothing new on the server: the update check answers, the list is fetched, no file is.
    EXPECT_LT(At(texts, "demo: Main"), At(texts, "demo: Game.OnInitOK hot-updated"));
    const json report = json::parse(ReadAll(root / "second.json"));
    EXPECT_EQ(report["frames"], 120);
    EXPECT_EQ(report["log"]["error"], 0);
    const std::string served = ReadAll(root / "serve.log");
    auto first = served.find("serve: GET lua/Logic/Game.lua");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(served.find("serve: GET lua/Logic/Game.lua", first + 1), std::string::npos);
}

// A settings file that is not there stops the player before anything starts, and the
// message says which defaults a run without it would use (not only that the file is gone).
TEST(PlayCommand, AMissingSettingsFileStopsTheRunNamingTheDefaults)
{
    const fs::path dir = fs::temp_directory_path() / ("truck-play-settings-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    WriteText(dir / "game.apk", "");
    const fs::path missing = dir / "missing.json";
    EXPECT_EQ(RunProgram({Truckcore().string(), "play", "--package", (dir / "game.apk").string(), "--settings",
                          missing.string(), "--data-root", (dir / "data").string(), "--frames", "1"},
                         dir / "play.out"),
              3);
    const std::string out = ReadAll(dir / "play.out");
    EXPECT_NE(out.find("Could not read the settings file '" + missing.string() + "'"), std::string::npos) << out;
    EXPECT_NE(out.find("defaults apply"), std::string::npos) << out;
    EXPECT_NE(out.find(R"(platform="Android")"), std::string::npos) << out;
    EXPECT_EQ(out.find("Manager added"), std::string::npos) << out;
    fs::remove_all(dir);
}

// A file the server finds but cannot read is answered with an error status, never as an
// empty file, and the server's log says which file and why.
TEST(ServeCommand, AFileThatDoesNotReadIsAnErrorNotAnEmptyFile)
{
    const fs::path dir = fs::temp_directory_path() / ("truck-serve-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "hot");
    std::ofstream(dir / "hot" / "files.txt") << "lua/Main.lua|m|1.0.0.0\n";
    // Files that exist and do not read even for root (the tests may run as root, so
    // permissions of our own cannot show it): one refuses to open, one fails its reads.
    const struct {
        const char* name;
        const char* target;
        const char* cause;
    } cases[] = {
        {"denied.bin", "/sys/bus/platform/uevent", "Permission denied"},
        {"broken.bin", "/proc/self/mem", "Input/output error"},
    };
    for (const auto& c : cases) fs::create_symlink(c.target, dir / "hot" / c.name);
    Serve serve;
    ASSERT_TRUE(serve.Start(dir / "hot", dir / "serve.log")) << ReadAll(dir / "serve.log");
    httplib::Client web(serve.host, serve.filePort);
    std::vector<int> statuses;
    for (const auto& c : cases) {
        auto r = web.Get(std::string("/truck/") + c.name);
        statuses.push_back(r ? r->status : -1);
    }
    serve.Stop();

    const std::string served = ReadAll(dir / "serve.log");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(statuses[i], 500);
        EXPECT_NE(served.find(std::string("serve: GET ") + cases[i].name + " (Could not read '" +
                              (dir / "hot" / cases[i].name).string() + "': " + cases[i].cause + ")"),
                  std::string::npos)
            << served;
    }
    fs::remove_all(dir);
}
