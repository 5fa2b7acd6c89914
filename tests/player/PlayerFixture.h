#pragma once
// The player tests run the built `truckcore` on games written into a folder of their own:
// development folders (lua/ and content.json) and packages made with `truckcore pack`.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Programs.h"

namespace player {

namespace fs = std::filesystem;
using programs::ReadAll;
using programs::WriteText;

struct Ran {
    int code = -1;
    std::string output;  // standard output and error
};

class PlayerTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-player-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        ASSERT_TRUE(fs::exists(programs::Truckcore())) << "build the truckcore program first";
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes files below a folder of the test: path -> content.
    fs::path Files(const std::string& folder, const std::map<std::string, std::string>& files)
    {
        const fs::path dir = root / folder;
        for (auto& [path, text] : files) WriteText(dir / path, text);
        return dir;
    }
    // A development folder whose Main.lua is empty and whose Logic/Game.lua is given.
    fs::path Game(const std::string& folder, const std::string& game, std::map<std::string, std::string> more = {})
    {
        more.emplace("lua/Main.lua", "function Main() end\n");
        more["lua/Logic/Game.lua"] = game;
        return Files(folder, more);
    }

    // Runs truckcore; one that has not ended after 60 s is killed (code -2).
    Ran Run(std::vector<std::string> args, const programs::SpawnOptions& options = {})
    {
        args.insert(args.begin(), programs::Truckcore().string());
        const fs::path out = root / ("run" + std::to_string(++runs_) + ".out");
        Ran r;
        r.code = programs::RunProgram(args, out, options, 60);
        r.output = ReadAll(out);
        return r;
    }

    // An installed package (a zip with assets/) holding the scripts of `scripts` (a folder
    // laid out as lua/) in its script bundle, enciphered with the password, and one bundle.
    fs::path Package(const fs::path& scripts, const std::string& name, const std::string& password = "")
    {
        const fs::path build = root / (name + "-build");
        fs::create_directories(build);
        fs::copy(scripts / "lua", build / "lua", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WriteText(build / "files.txt", "lua/lua.kestra|installed|1.0.0.0\n");
        WriteText(build / "content.json", R"({"plainBundles": [{"name": "lua/lua", "assets": [
            {"kind": "text", "dir": "lua", "prefix": "Assets/Lua/", "extension": ".bytes", "encipher": true}]}],
            "bundles": [{"debugName": "Assets/Note.bytes", "file": "note.ab",
                         "assets": [{"kind": "text", "name": "Note", "text": "a note"}]}],
            "files": [{"path": "files.txt", "source": "files.txt"}]})");
        std::vector<std::string> args{"pack",      (build / "content.json").string(), "--out", (build / "out").string(),
                                      "--package", (root / (name + ".apk")).string()};
        if (!password.empty()) args.insert(args.end(), {"--password", password});
        const Ran packed = Run(args);
        EXPECT_EQ(packed.code, 0) << packed.output;
        return root / (name + ".apk");
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

private:
    int runs_ = 0;  // numbers the runs' output files in the test's folder
};

}  // namespace player
