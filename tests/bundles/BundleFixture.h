#pragma once
// A device in a temporary folder: the persistent data path (with the data directory
// "luaframework/" below it), an installed Android package (a real zip), the settings'
// cipher keys, and helpers that build bundles, enciphered bundle files and "dep.all" the
// way the pipeline ships them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundles/AssetBundleManager.h"
#include "bundles/HashUtil.h"
#include "crypto/Encryp.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "pipeline/BundleWriter.h"
#include "pipeline/DepFileWriter.h"
#include "pipeline/PackageWriter.h"
#include "shell/GameSettings.h"
#include "shell/Registration.h"
#include "shell/core/Places.h"

namespace bundletest {

namespace fs = std::filesystem;
using namespace Tarvo::ABSystem;

inline std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<unsigned char> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const fs::path& p, std::span<const unsigned char> bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> Encipher(std::span<const unsigned char> plain)
{
    auto e = Encryp::AESEncrypt(plain, Encryp::key());
    return {e.begin(), e.end()};
}

// A bundle whose first (main) asset is a text asset carrying `text`.
inline std::vector<unsigned char> TextBundle(const std::string& text, const std::string& asset = "main")
{
    pipeline::BundleWriter w;
    w.AddText(asset, text);
    return w.Write();
}

// The text of a record's main asset (a text bundle's), or empty.
inline std::string MainText(const AssetBundleInfoPtr& r)
{
    auto t = r && r->bundle ? r->bundle->mainAsset().As<engine::TextAsset>() : nullptr;
    return t ? t->text() : std::string();
}

inline void Frames(int n, float dt = 1.0f / 30)
{
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(dt);
}

struct BundleSpec {
    std::string debugName;
    std::string fullName;
    std::vector<std::string> deps;
    std::int32_t type = 1;
    std::vector<unsigned char> plain;  // the bundle's own bytes; a text bundle when empty
};

// A truck with wheels and paint (the wheels need the paint too), and a HUD on its own.
inline std::vector<BundleSpec> Chain()
{
    return {
        {"Assets/Models/Truck.entity", "truck.ab", {"wheels.ab", "paint.ab"}},
        {"Assets/Models/Wheels.entity", "wheels.ab", {"paint.ab"}},
        {"Assets/Materials/Paint.mat", "paint.ab", {}},
        {"Assets/UI/Hud.entity", "hud.ab", {}},
    };
}

class BundleFixture : public ::testing::Test {
protected:
    fs::path root;
    fs::path persistent;
    fs::path apk;
    std::shared_ptr<engine::CaptureLogSink> log = engine::Log::Capture();
    pipeline::PackageWriter package;

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-bundles-" + std::to_string(::getpid()));
        fs::remove_all(root);
        persistent = root / "persistent";
        fs::create_directories(persistent);
        apk = root / "game.apk";
        LuaFramework::GameSettings::RegisterDefaults();
        LuaFramework::RegisterAllTypes();
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Application::SetPersistentDataPath(persistent.string());
        engine::Application::SetDataPath(apk.string());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path DataDir() const { return fs::path(LuaFramework::Places::DataDirectory()); }
    fs::path CachedBundle(const std::string& name) const { return DataDir() / "AssetBundles" / name; }
    fs::path CachedDepFile() const { return persistent / "AssetBundles" / "dep.all"; }

    static std::vector<pipeline::DepRecord> Records(const std::vector<BundleSpec>& specs)
    {
        std::vector<pipeline::DepRecord> out;
        for (auto& s : specs) {
            pipeline::DepRecord r;
            r.debugName = s.debugName;
            r.fullName = s.fullName;
            r.shortName = fs::path(s.fullName).stem().string();
            r.hash = HashUtil::Get(s.fullName);
            r.compositeType = s.type;
            r.dependencies = s.deps;
            out.push_back(r);
        }
        return out;
    }

    // Puts the bundles (enciphered) and their dep.all into the package and writes it.
    void Ship(const std::vector<BundleSpec>& specs, pipeline::DepForm form = pipeline::DepForm::Text)
    {
        for (auto& s : specs) {
            auto plain = s.plain.empty() ? TextBundle("content of " + s.fullName) : s.plain;
            auto enc = Encipher(plain);
            package.AddAsset("AssetBundles/" + s.fullName, enc);
        }
        auto dep = pipeline::DepFileWriter::Write(Records(specs), form);
        package.AddAsset("AssetBundles/dep.all", dep);
        package.Write(apk.string());
    }

    // A bundle manager on its own scene object.
    std::shared_ptr<AssetBundleManager> NewManager(const std::string& name = "Bundles")
    {
        auto go = engine::Entity::Create(name);
        return go->AddComponent<AssetBundleManager>().shared();
    }

    // A manager that has read the shipped dep.all.
    std::shared_ptr<AssetBundleManager> ReadyManager()
    {
        auto m = NewManager();
        bool done = false;
        m->Init([&] { done = true; });
        RunUntil([&] { return done; });
        return m;
    }

    template <class Pred>
    static void RunUntil(Pred done, int maxFrames = 2000, float dt = 1.0f / 30)
    {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            engine::World::Instance().Step(dt);
            if (!done()) ::usleep(500);
        }
        ASSERT_TRUE(done());
    }

    bool Logged(std::string_view part) const
    {
        for (auto& r : log->Records())
            if (r.text.find(part) != std::string::npos) return true;
        return false;
    }
    int CountLogged(std::string_view part) const
    {
        int n = 0;
        for (auto& r : log->Records())
            if (r.text.find(part) != std::string::npos) ++n;
        return n;
    }
};

// Records what a load handler got.
struct Got {
    bool called = false;
    int calls = 0;
    AssetBundleInfoPtr record;
    LoadAssetCompleteHandler Handler()
    {
        return [this](const AssetBundleInfoPtr& r) {
            called = true;
            ++calls;
            record = r;
        };
    }
};

}  // namespace bundletest
