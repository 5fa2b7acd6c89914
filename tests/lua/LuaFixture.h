#pragma once
// A data root in a temporary folder, the settings' defaults, and helpers to write
// enciphered scripts and script bundles the way the game ships them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/Encryp.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "lua/LuaManager.h"
#include "pipeline/BundleWriter.h"
#include "shell/core/Facade.h"
#include "shell/GameSettings.h"
#include "shell/core/Names.h"
#include "shell/Registration.h"

namespace luatest {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> Encipher(std::string_view source)
{
    auto b = Bytes(source);
    auto e = Encryp::AESEncrypt(std::span<const std::uint8_t>(b), Encryp::key());
    return {e.begin(), e.end()};
}

inline void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whether any record's text contains part (error texts carry positions and tracebacks).
inline bool Logged(const engine::CaptureLogSink& log, std::string_view part)
{
    for (auto& r : log.Records())
        if (r.text.find(part) != std::string::npos) return true;
    return false;
}

inline void Frames(int n, float dt = 1.0f / 60)
{
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(dt);
}

struct LuaFixture : ::testing::Test {
    fs::path root;
    fs::path persistent;
    fs::path appData;

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-lua-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        persistent = root / "persistent";
        appData = root / "app";
        fs::create_directories(persistent);
        fs::create_directories(appData);
        LuaFramework::GameSettings::RegisterDefaults();
        engine::Application::SetPlatform(engine::Platform::Linux);
        engine::Application::SetPersistentDataPath(persistent.string());
        engine::Application::SetDataPath(appData.string());
    }
    void TearDown() override { fs::remove_all(root); }

    // data directory + "lua/" + name
    fs::path ScriptPath(const std::string& name) const { return persistent / "luaframework" / "lua" / name; }
    void WriteScript(const std::string& name, std::string_view source, bool enciphered = true)
    {
        WriteFile(ScriptPath(name), enciphered ? Encipher(source) : Bytes(source));
    }

    // The script bundle with enciphered text assets "Assets/Lua/<name>.bytes".
    static std::vector<std::uint8_t> ScriptBundle(const std::vector<std::pair<std::string, std::string>>& scripts)
    {
        pipeline::BundleWriter w;
        for (auto& [name, source] : scripts) {
            auto bytes = source.empty() ? std::vector<std::uint8_t>() : Encipher(source);
            w.AddText("Assets/Lua/" + name + ".bytes", std::span<const unsigned char>(bytes));
        }
        return w.Write();
    }

    // InitStart, then frames until the scripts have started (the bundle copy from the
    // package, which fails when there is none, takes a download).
    static bool StartScripts(LuaFramework::LuaManager& mgr)
    {
        bool loaded = false;
        mgr.InitStart([&] { loaded = true; });
        for (int i = 0; i < 500 && !loaded; ++i) {
            Frames(1);
            if (!loaded) ::usleep(2000);
        }
        return loaded;
    }

    // The manager host and a Lua manager registered under its name.
    engine::Ref<LuaFramework::LuaManager> AddLuaManager()
    {
        LuaFramework::RegisterAllTypes();
        engine::Entity::Create("GameManager");
        return LuaFramework::AppFacade::Instance().AddManager<LuaFramework::LuaManager>(LuaFramework::ManagerName::Lua);
    }
};

}  // namespace luatest
