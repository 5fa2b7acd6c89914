// The render pass over a road world of 10,000 renderers seen by one chase camera: per
// pass it takes every renderer's world box, culls it against the camera's frustum,
// keeps visibility and records the draws. The lower bound is a bare loop over the same
// boxes, computed beforehand, testing them against the same six planes and keeping the
// indexes of those inside. "ratio" is ours / bound in time per pass.
//
// With the OpenGL backend (skipped, with the reason, where no device can be made), at
// 1280 x 720:
//   BM_GlInstancedAgainstOneByOne  10,000 boxes as one indirect instanced draw of a batch of
//       the scenery against the same placements as 10,000 renderers drawn one by one (the
//       same mesh, material and camera); "ratio" is instanced / one by one in time per
//       frame, device work included.
//   BM_GlFrame  a frame of a generated road world the size of the demo's (a ground,
//       2,000 props drawn one by one, 2,000 trees and 2,000 rocks instanced) with the
//       backend against the same pass without it; "ratio" is drawn / headless.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "content/InstantiateData.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/math/FrustumMath.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GlBackend.h"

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

// A box of side 1 standing on its origin, with normals.
std::shared_ptr<Mesh> Box()
{
    auto m = std::make_shared<Mesh>();
    std::vector<Vector3> v, n;
    std::vector<std::uint32_t> idx;
    const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& f : axes) {
        const Vector3 u = f.y != 0 ? Vector3(1, 0, 0) : Vector3(0, 1, 0), w = Vector3::Cross(f, u);
        const auto base = static_cast<std::uint32_t>(v.size());
        for (float a : {-0.5f, 0.5f})
            for (float b : {-0.5f, 0.5f}) {
                v.push_back(f * 0.5f + u * a + w * (a < 0 ? b : -b) + Vector3(0, 0.5f, 0));
                n.push_back(f);
            }
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    m->SetVertices(v);
    m->SetNormals(n);
    m->SetTriangles(idx);
    return m;
}

std::shared_ptr<Material> Coloured(const std::string& shader, Color c)
{
    auto m = std::make_shared<Material>(shader);
    m->SetColor("_Color", c);
    return m;
}

Ref<MeshRenderer> Drawn(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<Material>& material, Vector3 at,
                        float turn, Vector3 scale, int layer = 0)
{
    auto go = Entity::Create("prop");
    go->transform()->SetPosition(at);
    go->transform()->SetEulerAngles({0, turn, 0});
    go->transform()->SetLocalScale(scale);
    go->SetLayer(layer);
    go->AddComponent<MeshFilter>()->sharedMesh = mesh;
    auto r = go->AddComponent<MeshRenderer>();
    r->SetLocalBounds(mesh->bounds());
    r->sharedMaterial = material;
    return r;
}

// A batch of the scenery with its placements' matrices uploaded.
std::unique_ptr<InstantiateData> Batch(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<Material>& material,
                                       const std::vector<Matrix4x4>& placements)
{
    auto batch = std::make_unique<InstantiateData>();
    batch->matrix = placements;
    batch->m_mesh = mesh;
    batch->m_mat = material;
    batch->UpdateBuffers();
    return batch;
}

// A backend drawing the render pass at 1280 x 720.
std::shared_ptr<GlBackend> Backend(benchmark::State& state)
{
    try {
        Screen::SetResolution(1280, 720);
        auto gl = std::make_shared<GlBackend>();
        RenderSystem::Instance().SetBackend(gl);
        return gl;
    } catch (const RenderDeviceUnavailable& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// The cameras of the other benchmarks of the run, switched off while one of these runs (their
// renderers stay, on layer 0, which these cameras do not see).
struct OtherCamerasOff {
    std::vector<Ref<Camera>> cameras = Camera::allCameras();
    OtherCamerasOff()
    {
        for (auto& c : cameras) c->SetEnabled(false);
    }
    ~OtherCamerasOff()
    {
        for (auto& c : cameras) c->SetEnabled(true);
    }
};

Ref<Camera> MakeCamera(Vector3 at, Vector3 euler, int mask)
{
    auto go = Entity::Create("camera");
    go->transform()->SetPosition(at);
    go->transform()->SetEulerAngles(euler);
    auto c = go->AddComponent<Camera>();
    c->SetCullingMask(mask);
    c->SetClearFlags(CameraClearFlags::SolidColor);
    c->SetFarClipPlane(800);
    return c;
}

void BM_GlInstancedAgainstOneByOne(benchmark::State& state)
{
    const auto gl = Backend(state);
    if (!gl) return;
    OtherCamerasOff others;
    constexpr int kBoxes = 10000;
    auto mesh = Box();
    auto lit = Coloured("Standard", Color(0.4f, 0.6f, 0.3f));
    auto instanced = Coloured("Instanced/Indirect", Color(0.4f, 0.6f, 0.3f));
    // The same placements twice: renderers on layer 1, the batch on layer 2, each seen by
    // a camera of its own, one camera on at a time.
    std::vector<Matrix4x4> placements;
    std::vector<Ref<MeshRenderer>> renderers;
    for (int i = 0; i < kBoxes; ++i) {
        const Vector3 at{static_cast<float>(i % 100) * 3.0f, 0, static_cast<float>(i / 100) * 3.0f};
        const float turn = static_cast<float>((i * 37) % 360);
        placements.push_back(Matrix4x4::TRS(at, Quaternion::Euler(0, turn, 0), {1, 1, 1}));
        renderers.push_back(Drawn(mesh, lit, at, turn, {1, 1, 1}, 1));
    }
    auto batch = Batch(mesh, instanced, placements);
    const Bounds all({150, 1, 150}, {310, 4, 310});
    auto oneByOne = MakeCamera({150, 120, -60}, {50, 0, 0}, 1 << 1);
    auto instancedCamera = MakeCamera({150, 120, -60}, {50, 0, 0}, 1 << 2);
    auto& rs = RenderSystem::Instance();

    double instancedSeconds = 0, oneSeconds = 0, instancedSubmit = 0, oneSubmit = 0;
    for (auto _ : state) {
        instancedCamera->SetEnabled(false);
        oneByOne->SetEnabled(true);
        auto t0 = Clock::now();
        rs.Render();
        auto s0 = Clock::now();
        gl->Finish();
        auto t1 = Clock::now();
        oneByOne->SetEnabled(false);
        instancedCamera->SetEnabled(true);
        auto t2 = Clock::now();
        DrawInstancedIndirect(batch->m_mesh, 0, batch->m_mat, all, batch->argsBuffer, 0, nullptr, ShadowCastingMode::On,
                              true, 2);
        rs.Render();
        auto s1 = Clock::now();
        gl->Finish();
        auto t3 = Clock::now();
        oneSubmit += std::chrono::duration<double>(s0 - t0).count();
        instancedSubmit += std::chrono::duration<double>(s1 - t2).count();
        oneSeconds += std::chrono::duration<double>(t1 - t0).count();
        instancedSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * instancedSeconds / n;
    state.counters["one_by_one_ms"] = 1000 * oneSeconds / n;
    state.counters["ratio"] = instancedSeconds / oneSeconds;
    state.counters["boxes"] = kBoxes;
    // The part of each frame spent before the device is waited for: the pass and the calls
    // into the driver (with a software device, its vertex work is done there too).
    state.counters["ours_submit_ms"] = 1000 * instancedSubmit / n;
    state.counters["one_by_one_submit_ms"] = 1000 * oneSubmit / n;
    for (auto& r : renderers) Object::Destroy(r->entity());
    Object::Destroy(oneByOne->entity());
    Object::Destroy(instancedCamera->entity());
    World::Instance().Step(0);
    rs.SetBackend(nullptr);
}
BENCHMARK(BM_GlInstancedAgainstOneByOne)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_GlFrame(benchmark::State& state)
{
    const auto gl = Backend(state);
    if (!gl) return;
    OtherCamerasOff others;
    auto box = Box();
    constexpr int kLayer = 3;
    auto ground = Drawn(box, Coloured("Standard", Color(0.35f, 0.33f, 0.3f)), {0, -1, 2000}, 0, {60, 1, 4000}, kLayer);
    std::vector<Ref<MeshRenderer>> props;
    auto stone = Coloured("Standard", Color(0.6f, 0.6f, 0.62f)), wood = Coloured("Standard", Color(0.55f, 0.4f, 0.25f));
    for (int i = 0; i < 2000; ++i) {
        const float side = i % 2 ? 1.0f : -1.0f;
        props.push_back(Drawn(box, i < 1000 ? stone : wood, {side * (12.0f + static_cast<float>(i % 5)), 0, i * 2.0f},
                              static_cast<float>((i * 53) % 360), {2, 1 + static_cast<float>(i % 3), 2}, kLayer));
    }
    std::vector<Matrix4x4> trees, rocks;
    for (int i = 0; i < 2000; ++i) {
        trees.push_back(Matrix4x4::TRS({46.0f + static_cast<float>(i % 7), 0, i * 2.0f},
                                       Quaternion::Euler(0, i * 7.0f, 0), {1, 6, 1}));
        rocks.push_back(Matrix4x4::TRS({-46.0f - static_cast<float>(i % 5), 0, i * 2.0f},
                                       Quaternion::Euler(0, i * 11.0f, 0), {2, 1, 2}));
    }
    auto treeBatch = Batch(box, Coloured("Instanced/Indirect", Color(0.2f, 0.5f, 0.2f)), trees);
    auto rockBatch = Batch(box, Coloured("Instanced/Indirect", Color(0.5f, 0.5f, 0.5f)), rocks);
    const Bounds road({0, 5, 2000}, {120, 20, 4010});
    // The chase camera's view down the road.
    auto camera = MakeCamera({0, 6, -12}, {12, 0, 0}, 1 << kLayer);
    auto& rs = RenderSystem::Instance();
    // As the batches draw themselves, on the scene's layer (each batch's material holds its
    // matrices).
    auto draw = [&](const InstantiateData& b) {
        DrawInstancedIndirect(b.m_mesh, 0, b.m_mat, road, b.argsBuffer, 0, nullptr, ShadowCastingMode::On, true,
                              kLayer);
    };
    double drawnSeconds = 0, headlessSeconds = 0;
    for (auto _ : state) {
        draw(*treeBatch);
        draw(*rockBatch);
        auto t0 = Clock::now();
        rs.Render();
        gl->Finish();
        auto t1 = Clock::now();
        rs.SetBackend(nullptr);
        draw(*treeBatch);
        draw(*rockBatch);
        auto t2 = Clock::now();
        rs.Render();
        auto t3 = Clock::now();
        rs.SetBackend(gl);
        drawnSeconds += std::chrono::duration<double>(t1 - t0).count();
        headlessSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * drawnSeconds / n;
    state.counters["headless_ms"] = 1000 * headlessSeconds / n;
    state.counters["ratio"] = drawnSeconds / headlessSeconds;
    state.counters["drawn"] = static_cast<double>(rs.draws().size());
    rs.SetBackend(nullptr);
}
BENCHMARK(BM_GlFrame)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
