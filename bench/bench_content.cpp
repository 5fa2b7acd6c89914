// Making the run-time streamed objects of a 100,000-object "object.bin" (GetLoadObjects),
// against its floor: copying the same records, strings and all. And building one
// instanced batch of 100,000 placements (matrices, GPU buffers, arguments), against
// copying the matrices' bytes. Each iteration runs both sides, alternating which goes
// first; "ratio" is ours / floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "RoadsideWorld.h"
#include "content/InstantiateData.h"
#include "content/SceneDataReader.h"
#include "content/TestSceneObject.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "pipeline/SceneDataWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The world of bench_nrbf, read back through the real reader.
QuadTreeData World(int objects) { return ReadQuadTreeData(bench::RoadsideObjectFile(objects)); }

// Times both callables in each iteration and swaps their order each time, so neither gains
// steadily from caches or memory the other has just warmed. Whatever a callable creates locally is
// destroyed before its clock is read, so the cost of freeing counts too.
template <class Ours, class Floor>
void Race(benchmark::State& state, Ours ours, Floor floor)
{
    double tOurs = 0, tFloor = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto runOurs = [&] {
            auto t0 = Clock::now();
            ours();
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            tOurs += s;
            return s;
        };
        auto runFloor = [&] {
            auto t0 = Clock::now();
            floor();
            tFloor += std::chrono::duration<double>(Clock::now() - t0).count();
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
        // Only our side's seconds go to the library, so benchmarks built on Race must be
        // registered with UseManualTime. The floor shows up in the counters alone.
        state.SetIterationTime(s);
    }
    double it = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = tOurs / it * 1e3;
    state.counters["floor_ms"] = tFloor / it * 1e3;
    // A ratio of the summed times, so long iterations weigh more than short ones.
    state.counters["ratio"] = tOurs / tFloor;
}

void BM_GetLoadObjects(benchmark::State& state)
{
    // Built once, outside the timed runs; both sides then read the same constant records.
    const QuadTreeData data = World(static_cast<int>(state.range(0)));
    // Both sides also let go of what they made, as the scripts' lists are dropped.
    Race(
        state,
        [&] {
            auto objects = data.GetLoadObjects();
            if (objects.size() != data.loadObjects.size()) state.SkipWithError("objects lost");
            benchmark::DoNotOptimize(objects.data());
        },
        [&] {
            // Copying the vector copies each record with its strings, so this side allocates and
            // frees as well.
            std::vector<SceneObjectSerializable> copy = data.loadObjects;
            benchmark::DoNotOptimize(copy.data());
        });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetLoadObjects)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuildInstancedBatch(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The fixed seed gives the same placements in each run, which keeps results comparable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-5000.0f, 5000.0f), rot(0.0f, 360.0f), scale(0.5f, 2.0f);
    std::vector<TransformSerializable> placements(static_cast<std::size_t>(n));
    for (auto& t : placements) {
        // Values in a braced list are evaluated left to right, so x is drawn before z whatever the
        // compiler.
        t.position = {pos(rng), 0, pos(rng)};
        t.eulerAngles = {0, rot(rng), 0};
        float s = scale(rng);
        t.scale = {s, s, s};
    }
    // One triangle shared by all batches, made outside the timed runs so that its cost stays out.
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->SetTriangles({0, 1, 2});
    auto mat = std::make_shared<engine::Material>("Instanced/Indirect");
    // Identity matrices will do, since memcpy takes the same time whatever the values.
    std::vector<engine::Matrix4x4> source(static_cast<std::size_t>(n), engine::Matrix4x4::identity());
    Race(
        state,
        [&] {
            // A new batch each time, so no buffer is carried over from the last run. Placements,
            // mesh and material are set before UpdateBuffers, which builds from them.
            InstantiateData batch;
            batch.SetPlacements(placements);
            batch.m_mesh = mesh;
            batch.m_mat = mat;
            batch.UpdateBuffers();
            benchmark::DoNotOptimize(batch.positionBuffer->bytes().data());
        },
        [&] {
            // The vector is allocated and its elements constructed before memcpy overwrites them,
            // so the floor is somewhat more than the copy alone.
            std::vector<engine::Matrix4x4> copy(source.size());
            std::memcpy(copy.data(), source.data(), source.size() * sizeof(engine::Matrix4x4));
            benchmark::DoNotOptimize(copy.data());
        });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildInstancedBatch)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
