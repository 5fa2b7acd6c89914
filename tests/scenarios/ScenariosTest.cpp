// The Lua scenarios: every class the scripts see, reached the way a game reaches it. The
// scenario game (game/) is packed with `truckcore pack` into an installed package, and its
// update (game/hot, the plain bundles, the scene data) into a folder that `truckcore serve`
// serves on a loopback address of its own; each area's folder of *_test.lua files is then
// run by `truckcore test` in the real player, which boots as `truckcore play` does. The
// results come back as JUnit XML, the games' records as one JSON-lines log.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "support/Programs.h"

namespace {

namespace fs = std::filesystem;
using programs::ReadAll;

const fs::path kScenarios = fs::path(TRUCK_TESTDATA_DIR).parent_path() / "scenarios";

// Every folder beside game/ is an area with its scenario files.
std::vector<std::string> Areas()
{
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(kScenarios))
        if (e.is_directory() && e.path().filename() != "game") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class Scenario : public ::testing::TestWithParam<std::string> {
protected:
    fs::path root;

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-scenario-" + std::to_string(::getpid()) + "-" + GetParam());
        fs::remove_all(root);
        fs::create_directories(root);
        ASSERT_TRUE(fs::exists(programs::Truckcore())) << "build the truckcore program first";
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs truckcore and expects it to succeed, or to end with `allowed`; its output.
    std::string Truckcore(std::vector<std::string> args, double seconds = 100, int* code = nullptr, int allowed = 0)
    {
        args.insert(args.begin(), programs::Truckcore().string());
        const fs::path out = root / (args[1] + ".out");
        const int ended = programs::RunProgram(args, out, {}, seconds);
        const std::string text = ReadAll(out);
        if (code) *code = ended;
        if (!(allowed != 0 && ended == allowed)) {
            EXPECT_EQ(ended, 0) << "truckcore " << args[1] << ":\n" << text;
        }
        return text;
    }
};

TEST_P(Scenario, PassesInThePlayer)
{
    const fs::path game = kScenarios / "game";
    const fs::path package = root / "game.apk";
    Truckcore({"pack", (game / "content.json").string(), "--out", (root / "content").string(), "--package",
               package.string()});
    // The update brings the scripts of game/hot and, as a game's server does, the plain
    // bundles with their manifest and the scene data file (from game/scene.json).
    const fs::path tree = root / "tree";
    fs::copy(game / "hot", tree, fs::copy_options::recursive);
    for (auto& e : fs::directory_iterator(root / "content"))
        if (e.path().filename() == "StreamingAssets" || e.path().extension() == ".kestra")
            fs::copy(e.path(), tree / e.path().filename());
    Truckcore({"nrbf", "pack", "objects", (game / "scene.json").string(), (tree / "object.bin").string()});
    Truckcore({"pack", tree.string(), "--hot", (root / "hot").string(), "--base", (game / "files.txt").string()});
    programs::Serve serve;
    ASSERT_TRUE(serve.Start(root / "hot", root / "serve.log")) << ReadAll(root / "serve.log");
    // Screenshots go into the data directory, which scripts may read back.
    programs::WriteText(root / "settings.json", serve.Settings(", \"screenshot_dir\": \"luaframework/screenshots\""));
    if (HasFailure()) return;

    const fs::path area = kScenarios / GetParam();
    const fs::path junit = root / "results.xml", log = root / "game.log";
    std::vector<std::string> args{"test",           area.string(),       "--package",
                                  package.string(), "--settings",        (root / "settings.json").string(),
                                  "--junit",        junit.string(),      "--log",
                                  log.string(),     "--frames-per-test", "1200"};
    if (fs::exists(area / "input.txt")) args.insert(args.end(), {"--input", (area / "input.txt").string()});
    // More options for the area's games, one a line (--render for the pictures).
    std::istringstream more(ReadAll(area / "args.txt"));
    for (std::string line; std::getline(more, line);)
        if (!line.empty()) args.push_back(line);
    constexpr int kNoRenderDevice = 8;
    int code = 0;
    const std::string output = Truckcore(args, 240, &code, kNoRenderDevice);
    if (code == kNoRenderDevice) GTEST_SKIP() << "no OpenGL device to draw the pictures with: " << output;

    // Every scenario ran and passed: none pending, none left out by a file that did not load.
    const std::string xml = ReadAll(junit);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        xml, m, std::regex(R"re(<testsuites [^>]*tests="(\d+)" failures="(\d+)" errors="(\d+)" skipped="(\d+)")re")))
        << xml << output;
    EXPECT_GT(std::stoi(m[1]), 0) << output;
    const bool allPassed = m[2] == "0" && m[3] == "0" && m[4] == "0";
    EXPECT_TRUE(allPassed) << output << "\nthe games' log:\n" << ReadAll(log);
    // The log holds every game's records, the scenarios' own prints among them.
    bool started = false;
    for (auto& text : programs::LogTexts(log)) started = started || text == "scenario: Main";
    EXPECT_TRUE(started) << ReadAll(log);
}

INSTANTIATE_TEST_SUITE_P(Areas, Scenario, ::testing::ValuesIn(Areas()), [](const auto& info) { return info.param; });

}  // namespace
