// Reading a scene object file of 100,000 objects (written by the pipeline) into
// QuadTreeData, against its floor: reading the same bytes and touching every one. Both
// sides start from the file's bytes in memory (the disk would time the machine's cache).
// Each iteration runs both sides, alternating which goes first; "ratio" is ours / floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <string>

#include "RoadsideWorld.h"
#include "content/SceneDataReader.h"
#include "engine/io/AtomicFile.h"
#include "engine/nrbf/Reader.h"
#include "pipeline/SceneDataWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The road world written to a temporary file.
std::string WriteWorld(int objects)
{
    std::vector<std::uint8_t> bytes = bench::RoadsideObjectFile(objects);
    std::string path = (std::filesystem::temp_directory_path() / "bench_nrbf_object.bin").string();
    engine::WriteFileAtomically(path, std::span<const unsigned char>(bytes.data(), bytes.size()));
    return path;
}

void BM_ReadObjectFile(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    const std::string path = WriteWorld(objects);
    const std::vector<std::uint8_t> file = *ReadSceneDataFile(path);
    const auto size = static_cast<std::int64_t>(file.size());
    double ours = 0, floor = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto runOurs = [&] {
            auto t0 = Clock::now();
            QuadTreeData data = ReadQuadTreeData(file);
            if (data.loadObjects.size() != static_cast<std::size_t>(objects)) state.SkipWithError("objects lost");
            benchmark::DoNotOptimize(data.loadObjects.data());
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            ours += s;
            return s;
        };
        auto runFloor = [&] {
            auto t0 = Clock::now();
            std::vector<std::uint8_t> bytes = file;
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
