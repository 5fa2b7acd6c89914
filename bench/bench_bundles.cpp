// The bundle manager under load.
//
// BM_ManagerBatch: 1,000 bundles in a dependency DAG (5 levels of 200, each bundle
// depending on 2 or 3 bundles of the next level, so dependencies are shared) are all
// requested at once and the frame loop runs until the batch ends. The bundles come from
// the device cache (enciphered, as the loaders find them after the first start). Its peer
// is the lower bound of the same work: reading and deciphering each file once and loading
// it from memory, with no manager, no frames and no routines. Counters: frames per batch,
// the lower bound in ms and the ratio.
//
// BM_Sweep: the unused-bundle sweep over 10,000 loaded records, all still in use (a full
// walk that unloads nothing) and all unused (30 unloaded, then the sweep stops), against
// a bare loop that asks each record whether it is unused.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bundles/AssetBundleManager.h"
#include "bundles/MobileAssetBundleLoader.h"
#include "crypto/Encryp.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "pipeline/BundleWriter.h"
#include "pipeline/DepFileWriter.h"
#include "pipeline/PackageWriter.h"
#include "shell/GameSettings.h"
#include "shell/core/Places.h"

namespace fs = std::filesystem;
using namespace Tarvo::ABSystem;

namespace {

constexpr int kLevels = 5;
constexpr int kPerLevel = 200;

// The file name, such as "l0_3.ab", is used for the cached file, the package entry and the
// dependency edges. Path gives the asset name, such as "Assets/Level0/Item 3", which is what Load
// is asked for. A DepRecord ties the two together as fullName and debugName.
std::string Name(int level, int i) { return "l" + std::to_string(level) + "_" + std::to_string(i) + ".ab"; }
std::string Path(int level, int i) { return "Assets/Level" + std::to_string(level) + "/Item " + std::to_string(i); }

// paths[n] and cached[n] belong to the same bundle, since both grow by one in each pass of
// Prepare's loop. The batch requests the paths; the lower bound reads the cached files.
struct Content {
    fs::path root;
    std::vector<std::string> paths;
    std::vector<fs::path> cached;
};

// Writes the package and the device cache once per process.
const Content& Prepare()
{
    // The lambda runs on the first call and later calls get the same object. It is not deleted, so
    // the returned reference holds until the process ends.
    static Content* content = [] {
        auto* c = new Content;
        // The process id keeps two simultaneous runs apart, and remove_all clears what an earlier
        // process with the same id may have left.
        c->root = fs::temp_directory_path() / ("truck-bench-bundles-" + std::to_string(::getpid()));
        fs::remove_all(c->root);
        fs::create_directories(c->root / "persistent");
        // The package and the cache go when the run ends.
        static const fs::path made = c->root;
        // atexit takes a plain function, so the lambda cannot capture and reads the root from a
        // static. That static is built before the handler is registered, so it is destroyed after
        // the handler has run. The error_code overload keeps a failed removal from throwing during
        // exit.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        engine::Log::ClearSinks();
        LuaFramework::GameSettings::RegisterDefaults();
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Application::SetPersistentDataPath((c->root / "persistent").string());
        engine::Application::SetDataPath((c->root / "game.apk").string());
        AssetBundleManager::enableLog = false;

        std::vector<pipeline::DepRecord> records;
        pipeline::PackageWriter package;
        // Asked for after the platform and both data paths are set, so the cache lands under this
        // run's own settings.
        const std::string cacheDir = LuaFramework::Places::DataDirectory() + "AssetBundles/";
        fs::create_directories(cacheDir);
        std::string payload(2048, 'p');
        for (int level = 0; level < kLevels; ++level)
            for (int i = 0; i < kPerLevel; ++i) {
                pipeline::DepRecord r;
                r.debugName = Path(level, i);
                r.fullName = Name(level, i);
                r.shortName = r.fullName;
                r.hash = "0";
                // Edges lead to the next level and no further, so there is no cycle and the last
                // level has no dependencies. Even i gets two and odd i three: l0_3.ab depends on
                // l1_21.ab, l1_34.ab and l1_47.ab. As 7 and 200 share no factor, the k = 0 edges
                // alone reach each bundle of the next level once.
                if (level + 1 < kLevels)
                    for (int k = 0; k < 2 + i % 2; ++k)
                        r.dependencies.push_back(Name(level + 1, (i * 7 + k * 13) % kPerLevel));
                records.push_back(r);
                c->paths.push_back(r.debugName);
                pipeline::BundleWriter w;
                // The name after the payload makes each bundle's text different; for l0_3.ab it is
                // 2048 + 7 = 2055 characters.
                w.AddText("main", payload + r.fullName);
                auto plain = w.Write();
                auto enc = Encryp::AESEncrypt(std::span<const unsigned char>(plain), Encryp::key());
                std::vector<unsigned char> bytes(enc.begin(), enc.end());
                package.AddAsset("AssetBundles/" + r.fullName, bytes);
                // The stream is a temporary, so the file is flushed and closed by the end of this
                // statement, before anything reads it.
                std::ofstream(cacheDir + r.fullName, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                c->cached.push_back(cacheDir + r.fullName);
            }
        package.AddAsset("AssetBundles/dep.all", pipeline::DepFileWriter::Write(records, pipeline::DepForm::Binary));
        package.Write((c->root / "game.apk").string());
        return c;
    }();
    return *content;
}

// Adds a manager to a new entity and steps frames until Init's callback reports it ready, for at
// most 10,000 frames. The short sleep lets real time pass between frames, up to about two seconds
// in all. Pending timed calls are cancelled first, so they do not run among the measured frames.
std::shared_ptr<AssetBundleManager> ReadyManager()
{
    auto go = engine::Entity::Create("bench");
    auto m = go->AddComponent<AssetBundleManager>().shared();
    m->CancelInvoke();
    bool ready = false;
    m->Init([&] { ready = true; });
    for (int i = 0; i < 10000 && !ready; ++i) {
        engine::World::Instance().Step(1.0f / 30);
        if (!ready) ::usleep(200);
    }
    return m;
}

double LowerBoundMs(const Content& c)
{
    // Larger than any real round, so the first round replaces it. Keeping the fastest of three
    // drops rounds slowed by other work or by files not yet in the system's file cache.
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto& p : c.cached) {
            std::ifstream in(p, std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto plain = Encryp::AESDecrypt(std::span<const unsigned char>(bytes), Encryp::key());
            auto b = engine::AssetBundle::LoadFromMemory(std::span<const unsigned char>(plain.data(), plain.size()));
            benchmark::DoNotOptimize(b);
            b->Unload(true);
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BM_ManagerBatch(benchmark::State& state)
{
    const auto& c = Prepare();
    const double lower = LowerBoundMs(c);
    auto m = ReadyManager();
    double frames = 0;
    double totalMs = 0;
    for (auto _ : state) {
        int done = 0;
        auto t0 = std::chrono::steady_clock::now();
        // All 1,000 requests are made before a frame is stepped. A null record is not added to
        // done, so a bundle that fails makes the count fall short below. The callbacks hold done
        // by reference, which is why the wait loop must end within this iteration.
        for (auto& p : c.paths) m->Load(p, [&](const AssetBundleInfoPtr& r) { done += r ? 1 : 0; });
        int n = 0;
        while (m->isCurrentLoading()) {
            engine::World::Instance().Step(1.0f / 30);
            ++n;
        }
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (done != static_cast<int>(c.paths.size())) state.SkipWithError("not every bundle loaded");
        frames += n;
        // Dropping the records is kept out of both clocks. Without it the next iteration would
        // find the bundles already loaded and measure no loading.
        state.PauseTiming();
        m->RemoveAll();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frames"] = frames / iterations;
    state.counters["lower_bound_ms"] = lower;
    state.counters["batch_ms"] = totalMs / iterations;
    state.counters["ratio"] = (totalMs / iterations) / lower;
}
BENCHMARK(BM_ManagerBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Sweep(benchmark::State& state)
{
    Prepare();
    const bool inUse = state.range(0) == 1;
    constexpr int kRecords = 10000;
    auto go = engine::Entity::Create("sweep");
    auto m = go->AddComponent<AssetBundleManager>().shared();
    m->CancelInvoke();
    std::vector<std::shared_ptr<MobileAssetBundleLoader>> loaders;
    // Runs on across refills: after 10,000 records and 30 unloads, the next fill makes r10000.ab
    // to r10029.ab instead of reusing names.
    int next = 0;
    // Tops the manager up to kRecords. With records in use the later calls add nothing, because
    // the sweep took none away; otherwise they replace the 30 it unloaded. The loaders stay in the
    // vector until the benchmark ends.
    auto fill = [&] {
        while (m->loadedCount() < kRecords) {
            auto loader = std::make_shared<MobileAssetBundleLoader>();
            loader->bundleName = "r" + std::to_string(next++) + ".ab";
            loader->bundleData = std::make_shared<AssetBundleData>();
            auto record = m->CreateBundleInfo(*loader, nullptr, nullptr);
            record->SetIsReady(true);
            if (inUse) record->Retain();
            loaders.push_back(loader);
        }
    };
    // Filled before the 200 steps, so these records age by about 6.7 seconds of game time.
    fill();
    // Past the records' minimum life.
    for (int i = 0; i < 200; ++i) engine::World::Instance().Step(1.0f / 30);
    double bareMs = 0, sweepMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        // The list is taken after the refill and while the timer is paused, so the bare walk
        // covers the full 10,000 and does not pay for building it.
        auto records = m->LoadedRecords();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        int unused = 0;
        for (auto& r : records) unused += r->isUnused() ? 1 : 0;
        benchmark::DoNotOptimize(unused);
        // One reading ends the bare walk and starts the sweep, so the counters cover these two and
        // nothing else.
        auto t1 = std::chrono::steady_clock::now();
        m->UnloadUnusedBundle(false);
        auto t2 = std::chrono::steady_clock::now();
        bareMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        sweepMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        // Expects 10,000 records left when all are in use, or 9,970 when 30 were unloaded.
        if (m->loadedCount() != static_cast<std::size_t>(inUse ? kRecords : kRecords - 30))
            state.SkipWithError("the sweep unloaded the wrong number of records");
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["records"] = kRecords;
    state.counters["bare_walk_ms"] = bareMs / iterations;
    state.counters["sweep_ms"] = sweepMs / iterations;
    state.counters["ratio"] = sweepMs / bareMs;
    state.SetLabel(inUse ? "all in use" : "all unused");
}
BENCHMARK(BM_Sweep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
