// Reading a scene object file of 100,000 objects (written by the pipeline) into
// QuadTreeData, against its floor: reading the same file and touching every byte.
// Each iteration runs both sides, alternating which goes first; "ratio" is ours / floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <string>

#include "content/SceneDataReader.h"
#include "engine/AtomicFile.h"
#include "engine/nrbf/Reader.h"
#include "pipeline/SceneDataWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// A road world's worth of objects: prefab and material paths drawn from a few hundred,
// one tag for most, a name of its own for each.
std::string WriteWorld(int objects)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-5000.0f, 5000.0f), rot(0.0f, 360.0f), scale(0.5f, 2.0f);
    nlohmann::json scene = {
        {"center", {0, 0, 0}}, {"size", {10000, 200, 10000}}, {"loadObjects", nlohmann::json::array()}};
    auto& list = scene["loadObjects"];
    for (int i = 0; i < objects; ++i) {
        float x = pos(rng), z = pos(rng), s = scale(rng);
        int kind = static_cast<int>(rng() % 300);
        list.push_back({{"center", {x, 2.0f, z}},
                        {"size", {4.0f * s, 6.0f * s, 4.0f * s}},
                        {"m_ResPath", "Prefabs/Roadside/Prop_" + std::to_string(kind)},
                        {"m_Position", {x, 0.0f, z}},
                        {"m_Rotation", {0.0f, rot(rng), 0.0f}},
                        {"m_Size", {s, s, s}},
                        {"m_sharedMaterialPath", "Materials/Roadside_" + std::to_string(kind % 40)},
                        {"m_tag", i % 50 == 0 ? "Building" : "Untagged"},
                        {"m_name", "Prop_" + std::to_string(i)},
                        {"m_value", i}});
    }
    std::vector<std::uint8_t> bytes = pipeline::WriteSceneObjectFile(scene);
    std::string path = (std::filesystem::temp_directory_path() / "bench_nrbf_object.bin").string();
    engine::WriteFileAtomically(path, std::span<const unsigned char>(bytes.data(), bytes.size()));
    return path;
}

void BM_ReadObjectFile(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    const std::string path = WriteWorld(objects);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    double ours = 0, floor = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto runOurs = [&] {
            auto t0 = Clock::now();
            QuadTreeData data = ReadQuadTreeData(*ReadSceneDataFile(path));
            if (data.loadObjects.size() != static_cast<std::size_t>(objects)) state.SkipWithError("objects lost");
            benchmark::DoNotOptimize(data.loadObjects.data());
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            ours += s;
            return s;
        };
        auto runFloor = [&] {
            auto t0 = Clock::now();
            std::vector<std::uint8_t> bytes = *ReadSceneDataFile(path);
            std::uint64_t sum = std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0});
            benchmark::DoNotOptimize(sum);
            floor += std::chrono::duration<double>(Clock::now() - t0).count();
        };
        double s;
        if (oursFirst) {
            s = runOurs();
            runFloor();
        } else {
            runFloor();
            s = runOurs();
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(s);
    }
    double it = static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["ours_ms"] = ours / it * 1e3;
    state.counters["touch_ms"] = floor / it * 1e3;
    state.counters["ratio"] = ours / floor;
    state.SetBytesProcessed(state.iterations() * size);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadObjectFile)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The general reader alone (bytes in memory to an object graph), against touching the bytes.
void BM_ReadGraph(benchmark::State& state)
{
    const std::string path = WriteWorld(static_cast<int>(state.range(0)));
    const std::vector<std::uint8_t> bytes = *ReadSceneDataFile(path);
    double ours = 0, floor = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        engine::nrbf::Graph g = engine::nrbf::ReadGraph(bytes);
        benchmark::DoNotOptimize(g.objectCount());
        auto t1 = Clock::now();
        std::uint64_t sum = std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0});
        benchmark::DoNotOptimize(sum);
        auto t2 = Clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        ours += s;
        floor += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(s);
    }
    double it = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / it * 1e3;
    state.counters["touch_ms"] = floor / it * 1e3;
    state.counters["ratio"] = ours / floor;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadGraph)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
