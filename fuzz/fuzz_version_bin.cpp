// Arbitrary bytes as "version.bin" in the persistent root, read by the start's version
// check: the start always goes on to the scripts (no update service answers here), and
// the file afterwards is either what it was (a version not older than the package's) or
// the package's version written anew, the data directory extracted again.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bootstrap/GameManager.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Config.h"
#include "pipeline/PackageWriter.h"
#include "shell/GameSettings.h"

namespace fs = std::filesystem;

namespace {
struct Probe : LuaFramework::GameManager {
    bool over = false;
    void OnResourceInited() override { over = true; }
    void OnUpdateFailed(const std::string&) override { over = true; }
};

fs::path Setup()
{
    const fs::path dir = fs::temp_directory_path() / ("truck-fuzz-version-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "persistent");
    LuaFramework::GameSettings::RegisterDefaults();
    auto& config = engine::Config::Instance();
    config.Set("web_ip", "127.0.1.250");  // nothing answers: no update
    config.Set("http_connect_timeout_ms", 200);
    config.Set("version_code", 3);
    engine::Application::SetPlatform(engine::Platform::Android);
    engine::Application::SetPersistentDataPath((dir / "persistent").string());
    pipeline::PackageWriter package;
    const std::string list = "lua/lua.kestra|m|1.0.0.0\n";
    package.AddAsset("files.txt", std::span(reinterpret_cast<const unsigned char*>(list.data()), list.size()));
    package.Write((dir / "game.apk").string());
    engine::Application::SetDataPath((dir / "game.apk").string());
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path dir = Setup();
    const fs::path version = dir / "persistent" / "version.bin";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(version, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    auto host = engine::Entity::Create("GameManager");
    auto gm = host->AddComponent<Probe>();
    // Patience by the clock, not by frames: on a loaded machine the extraction's thread and
    // the refused connect take more frames than usual.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; !gm->over && std::chrono::steady_clock::now() < deadline; ++i) {
        engine::World::Instance().Step(1.0f / 60);
        if (i > 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!gm->over) std::abort();  // the start waits for ever
    engine::DestroyImmediate(host);
    const std::string after = engine::ReadWholeTextFile(version.string());
    if (after != text && after != "3\n") std::abort();
    return 0;
}
