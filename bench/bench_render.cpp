// The render pass over a road world of 10,000 renderers seen by one chase camera: per
// pass it takes every renderer's world box, culls it against the camera's frustum,
// keeps visibility and records the draws. The lower bound is a bare loop over the same
// boxes, computed beforehand, testing them against the same six planes and keeping the
// indexes of those inside. "ratio" is ours / bound in time per pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/core/Entity.h"
#include "engine/math/FrustumMath.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 100;  // kSide x kSide renderers, 10 m apart

struct Scene {
    Ref<Camera> camera;
    std::vector<Ref<MeshRenderer>> renderers;
    std::vector<Bounds> boxes;
    Scene()
    {
        auto cam = Entity::Create("Main Camera");
        cam->transform()->SetPosition({500, 20, -30});
        cam->transform()->SetEulerAngles({10, 0, 0});
        camera = cam->AddComponent<Camera>();
        camera->SetFarClipPlane(600);
        for (int x = 0; x < kSide; ++x)
            for (int z = 0; z < kSide; ++z) {
                auto go = Entity::Create("tree");
                go->transform()->SetPosition({x * 10.0f, 0, z * 10.0f});
                go->transform()->SetEulerAngles({0, static_cast<float>((x * 37 + z * 11) % 360), 0});
                auto r = go->AddComponent<MeshRenderer>();
                r->SetLocalBounds(Bounds({0, 2, 0}, {2, 4, 2}));
                r->meshName = "Tree";
                renderers.push_back(r);
                boxes.push_back(r->bounds());
            }
    }
};

void BM_RenderPass(benchmark::State& state)
{
    static Scene scene;
    auto& rs = RenderSystem::Instance();
    const auto planes = FrustumMath::FrustumPlanes(scene.camera->cullingMatrix());
    std::vector<int> inside;
    inside.reserve(scene.boxes.size());
    double oursSeconds = 0, boundSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        rs.Render();
        auto t1 = Clock::now();
        inside.clear();
        for (int i = 0; i < static_cast<int>(scene.boxes.size()); ++i)
            if (FrustumMath::PlanesOverlapBox(planes, scene.boxes[i])) inside.push_back(i);
        benchmark::DoNotOptimize(inside.data());
        auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        boundSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_passes_per_s"] = n / oursSeconds;
    state.counters["bound_passes_per_s"] = n / boundSeconds;
    state.counters["ratio"] = oursSeconds / boundSeconds;
    state.counters["drawn"] = static_cast<double>(rs.draws().size());
    state.counters["inside"] = static_cast<double>(inside.size());
}
BENCHMARK(BM_RenderPass)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
