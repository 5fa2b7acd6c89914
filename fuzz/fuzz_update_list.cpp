// Arbitrary bytes as the served resource list, handled by the update routine with a fake
// download (every listed file "arrives" at once with fixed bytes and is installed the way
// the worker installs it): the routine always ends, handing over or with the failure text,
// and nothing is written outside the data directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bootstrap/GameManager.h"
#include "bootstrap/ThreadManager.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"

namespace fs = std::filesystem;
using namespace LuaFramework;

namespace {

struct FakeDownloads : GameManager {
    bool over = false;
    void Awake() override {}  // no version check: the test runs the list's half of the update
    void OnResourceInited() override { over = true; }
    void OnUpdateFailed(const std::string&) override { over = true; }
    void BeginDownload(const std::string&, const std::string& file, const std::string&) override
    {
        static const std::string served = "served bytes";
        const std::string refused = ThreadManager::Install(
            file, std::span(reinterpret_cast<const unsigned char*>(served.data()), served.size()), nullptr);
        OnThreadCompleted(NotiData(refused.empty() ? NotiConst::UPDATE_DOWNLOAD : ThreadManager::DownloadFailed, file));
    }
    void Run(std::vector<unsigned char> list, LuaUpdateInfo kept)
    {
        StartRoutine(ApplyServedList(std::move(list), std::move(kept), "20260101010101"));
    }
};

// Every file below a folder.
std::vector<fs::path> Files(const fs::path& dir)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("truck-fuzz-update-" + std::to_string(::getpid()));
        fs::remove_all(r);
        GameSettings::RegisterDefaults();
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Application::SetPersistentDataPath((r / "persistent").string());
        return r;
    }();
    const fs::path dataDir = fs::path(Places::DataDirectory()).parent_path();
    fs::remove_all(root);
    fs::create_directories(dataDir / "lua");
    const std::string keptList = "lua/a.lua|m1|1.0.0.0\nlua/b.lua|m2|1.0.0.0\n";
    std::ofstream(dataDir / "files.txt") << keptList;

    auto host = engine::Entity::Create("GameManager");
    auto gm = host->AddComponent<FakeDownloads>();
    gm->Run(std::vector<unsigned char>(data, data + size), LuaUpdateInfo(keptList));
    for (int i = 0; i < 100 && !gm->over; ++i) engine::World::Instance().Step(1.0f / 60);
    if (!gm->over) std::abort();  // the start waits for ever
    engine::DestroyImmediate(host);
    // Nothing below the root but the data directory and what it holds.
    for (const auto& p : Files(root)) {
        if (p == root / "persistent" || p == dataDir) continue;
        const auto rel = p.lexically_relative(dataDir);
        if (rel.empty() || *rel.begin() == "..") std::abort();
    }
    return 0;
}
