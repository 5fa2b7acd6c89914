// The settings file of a run (truckcore play --settings) missing or malformed: the run
// stops with an error that names the file, what is wrong and the defaults a run without
// the file uses; nothing of the bad file is applied, and a sound file loads afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Errors.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"

using LuaFramework::GameSettings;
namespace fs = std::filesystem;

TEST(SettingsFaults, AMissingOrMalformedFileIsAClearErrorThatNamesTheDefaults)
{
    const fs::path dir = fs::temp_directory_path() / ("truck-settings-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* problem;
    };
    // Nested far deeper than any copy of it could recurse.
    const std::string deep = R"({"web_ip": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const Case cases[] = {
        {"missing.json", nullptr, "Could not read the settings file"},
        {"deep.json", deep.c_str(), "is not a JSON object: JSON nested deeper than 64 levels"},
        {"empty.json", "", "is not a JSON object"},
        {"cut.json", R"({"platform": "Andr)", "is not a JSON object"},
        {"list.json", R"([{"platform": "Android"}])", "is not a JSON object"},
        {"binary.json", "\x1f\x8b\x08\x00\xff", "is not a JSON object"},
    };
    auto& config = engine::Config::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        if (c.content) std::ofstream(file, std::ios::binary) << c.content;
        try {
            GameSettings::Load(file.string());
            ADD_FAILURE() << "loaded";
        } catch (const engine::Exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(file.string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.problem), std::string::npos) << what;
            EXPECT_NE(what.find("defaults apply"), std::string::npos) << what;
            EXPECT_NE(what.find(R"(platform="Android")"), std::string::npos) << what;
            EXPECT_NE(what.find("screen_width=1280"), std::string::npos) << what;
            EXPECT_NE(what.find("encryp_key"), std::string::npos) << what;
            EXPECT_EQ(what.find("TruckDemoKey2026"), std::string::npos) << "a cipher value in a message: " << what;
        }
        // Nothing of the bad file is applied.
        EXPECT_EQ(config.GetString("platform"), "Android");
        EXPECT_EQ(config.GetInt("screen_width"), 1280);
    }

    // A value of the wrong kind is named with the kind it needs.
    std::ofstream(dir / "typed.json") << R"({"screen_width": "wide"})";
    try {
        GameSettings::Load((dir / "typed.json").string());
        ADD_FAILURE() << "loaded";
    } catch (const engine::Exception& e) {
        EXPECT_STREQ(e.what(), "The setting 'screen_width' must be an integer");
    }

    // The file mended, the next run reads it over the defaults.
    std::ofstream(dir / "good.json") << R"({"screen_width": 800, "web_ip": "127.0.0.9"})";
    GameSettings::Load((dir / "good.json").string());
    EXPECT_EQ(config.GetInt("screen_width"), 800);
    EXPECT_EQ(config.GetString("web_ip"), "127.0.0.9");
    EXPECT_EQ(config.GetString("platform"), "Android");
    fs::remove_all(dir);
}
