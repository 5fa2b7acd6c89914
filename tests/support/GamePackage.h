#pragma once
// A game of the test's own: an Android package holding the given scripts (enciphered in the
// script bundle, as shipped) and files, booted the way the player boots it (first scene,
// managers, version check, extraction, the update check, the scripts' start).
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bootstrap/GameManager.h"
#include "crypto/Encryp.h"
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "nlohmann/json.hpp"
#include "pipeline/BundleWriter.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "support/Programs.h"

namespace gametest {

namespace fs = std::filesystem;
using programs::RandomLoopback;

struct GamePackage {
    // Script name (as Lua requires it, "Logic/Game") -> source.
    std::map<std::string, std::string> scripts;
    // Path below assets/ -> bytes; files.txt, object.bin and taskBuild.bin are made when left out.
    std::map<std::string, std::string> assets;
    // Settings over the defaults; web_ip defaults to an address where nothing answers.
    nlohmann::json settings = nlohmann::json::object();

    // Writes the package below dir and boots it with dir/persistent as the data root.
    // Steps frames (1 ms apart, at most maxFrames) until the scripts' game entry has been
    // called; answers whether it was.
    bool Boot(const fs::path& dir, int maxFrames = 3000) const
    {
        fs::remove_all(dir);
        fs::create_directories(dir / "persistent");
        LuaFramework::GameSettings::Load("");
        auto& config = engine::Config::Instance();
        config.Set("web_ip", "127.0.1." + std::to_string(1 + std::random_device{}() % 250));
        config.Set("http_connect_timeout_ms", 500);
        for (auto it = settings.begin(); it != settings.end(); ++it) config.Set(it.key(), it.value());
        engine::Application::SetPersistentDataPath((dir / "persistent").string());

        pipeline::BundleWriter bundle;
        for (auto& [name, source] : scripts) {
            std::vector<std::uint8_t> plain(source.begin(), source.end());
            auto e = Encryp::AESEncrypt(std::span<const std::uint8_t>(plain), Encryp::key());
            bundle.AddText("Assets/Lua/" + name + ".bytes", std::span<const unsigned char>(e.data(), e.size()));
        }
        std::map<std::string, std::string> files = assets;
        files.emplace("files.txt", "lua/lua.kestra|installed|1.0.0.0\n");
        files.emplace("object.bin", "O");
        files.emplace("taskBuild.bin", "T");
        const std::string apk = (dir / "game.apk").string();
        int err = 0;
        zip_t* z = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z) return false;
        auto add = [&](const std::string& name, const void* data, std::size_t size) {
            void* copy = std::malloc(size ? size : 1);
            std::memcpy(copy, data, size);
            zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, size, 1), ZIP_FL_OVERWRITE);
        };
        for (auto& [path, bytes] : files) add("assets/" + path, bytes.data(), bytes.size());
        const auto scriptBundle = bundle.Write();
        add("assets/lua/lua.kestra", scriptBundle.data(), scriptBundle.size());
        if (zip_close(z) != 0) return false;
        engine::Application::SetDataPath(apk);

        LuaFramework::GameScenes::Boot("Loading");
        for (int i = 0; i < maxFrames && !LuaFramework::GameManager::initialize; ++i) {
            engine::World::Instance().Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return LuaFramework::GameManager::initialize;
    }
};

// A folder of this process's own below the temporary directory, for one test.
inline fs::path WorkDir(const std::string& name)
{
    return fs::temp_directory_path() / ("truck-" + name + "-" + std::to_string(::getpid()));
}

}  // namespace gametest
