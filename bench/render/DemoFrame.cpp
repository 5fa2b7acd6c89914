// A frame of the demo world's render pass at 1280x720, as `play` runs it without and with
// --render: the chase camera behind the truck on the loop road (radius 150 m), the ground
// and the road, 1,200 roadside props drawn one by one (the band of the demo's streamed
// props, of which the camera sees a part) and 2,000 trees and 2,000 rocks in two
// instanced indirect draws. Each iteration runs the pass once without a backend and once
// drawn with OpenGL (waiting for the device to finish, so that the drawing is counted in
// its own pass). "ratio" is drawn / headless in time per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/render/Camera.h"
#include "engine/render/InstancedDraw.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GlApi.h"
#include "engine/render/gl/GlBackend.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;
// The loop road's radius, from which the placements are derived: the camera and truck stand at x =
// 150 and scenery offsets are added to it, so changing it moves the whole scene together.
constexpr float kRadius = 150;

// A box standing on the ground, a normal per face.
Ref<Mesh> Box(Vector3 size)
{
    // Corners are not shared between faces, since each needs its own face's normal: 6 faces give
    // 24 vertices and 36 indices.
    std::vector<Vector3> v, n;
    std::vector<std::uint32_t> idx;
    const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& f : axes) {
        // u has to be perpendicular to f for the cross product to span the face, so the top and
        // bottom faces take the x axis and the side faces the y axis. With w = f x u, u x w gives
        // f again, and one index order winds each face alike about its normal.
        const Vector3 u = std::abs(f.y) > 0 ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
        const Vector3 w = Vector3::Cross(f, u);
        const auto base = static_cast<std::uint32_t>(v.size());
        for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            const Vector3 p = (f + u * static_cast<float>(a) + w * static_cast<float>(b)) * 0.5f;
            // Adding 0.5 to y before scaling puts the base at 0 instead of centring the box: for a
            // height of 1.5, p.y of -0.5 and 0.5 become 0 and 1.5. Callers' bounds are therefore
            // centred at half the height.
            v.push_back({p.x * size.x, (p.y + 0.5f) * size.y, p.z * size.z});
            n.push_back(f);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
    }
    auto m = Ref<Mesh>(std::make_shared<Mesh>());
    m->SetVertices(v);
    m->SetNormals(n);
    m->SetTriangles(idx);
    return m;
}

// A flat ring round the origin, facing up.
Ref<Mesh> Ring(float inner, float outer, int segments)
{
    std::vector<Vector3> v, n;
    std::vector<std::uint32_t> idx;
    for (int i = 0; i < segments; ++i) {
        const float a = 2 * 3.14159265f * static_cast<float>(i) / static_cast<float>(segments);
        for (float r : {inner, outer}) v.push_back({r * std::cos(a), 0.03f, r * std::sin(a)});
        // Each step adds an inner and an outer vertex, so step i starts at index 2i. The modulo
        // closes the ring: with 96 segments, step 95 has j = 190 and k = 0, joining the last pair
        // to the first.
        const auto j = static_cast<std::uint32_t>(2 * i), k = static_cast<std::uint32_t>(2 * ((i + 1) % segments));
        for (std::uint32_t x : {j, j + 1, k + 1, j, k + 1, k}) idx.push_back(x);
    }
    n.assign(v.size(), Vector3(0, 1, 0));
    auto m = Ref<Mesh>(std::make_shared<Mesh>());
    m->SetVertices(v);
    m->SetNormals(n);
    m->SetTriangles(idx);
    return m;
}

Ref<Material> Paint(Color c, const char* shader = "Standard")
{
    auto m = Ref<Material>(std::make_shared<Material>(shader));
    m->SetColor("_Color", c);
    return m;
}

// The bounds are in the mesh's own space, not the world's, and are not derived from the mesh, so a
// caller that changes a mesh's size must change them too.
void Drawn(const std::string& name, const Ref<Mesh>& mesh, const Ref<Material>& material, Vector3 at, Bounds local)
{
    auto e = Entity::Create(name);
    e->transform()->SetPosition(at);
    e->AddComponent<MeshFilter>()->sharedMesh = mesh;
    auto r = e->AddComponent<MeshRenderer>();
    r->sharedMaterial = material;
    r->SetLocalBounds(local);
}

// One kind of scenery: its placements' matrices and the five argument words.
struct Scenery {
    Ref<Mesh> mesh;
    Ref<Material> material;
    Ref<GpuBuffer> positions, arguments;
    Scenery(Vector3 size, Color colour, float offset, float spread, std::mt19937& rng)
        : mesh(Box(size)), material(Paint(colour, "Instanced/Indirect"))
    {
        // The engine is passed by reference and shared with the props and the other scenery, so
        // adding or removing a draw from it shifts every placement made afterwards.
        std::uniform_real_distribution<float> angle(0, 2 * 3.14159265f), jitter(-spread, spread), turn(0, 360);
        std::vector<Matrix4x4> m;
        for (int i = 0; i < 2000; ++i) {
            const float a = angle(rng), r = kRadius + offset + jitter(rng);
            m.push_back(
                Matrix4x4::TRS({r * std::cos(a), 0, r * std::sin(a)}, Quaternion::Euler(0, turn(rng), 0), {1, 1, 1}));
        }
        positions = Ref<GpuBuffer>(std::make_shared<GpuBuffer>(std::span<const Matrix4x4>(m)));
        material->SetBuffer("positionBuffer", positions);
        // The words follow the indexed indirect draw layout: index count, instance count, first
        // index, base vertex, first instance. The 2000 must equal the number of matrices made in
        // the loop above.
        const std::uint32_t args[5] = {mesh->GetIndexCount(0), 2000, 0, 0, 0};
        arguments = Ref<GpuBuffer>(
            std::make_shared<GpuBuffer>(std::span<const std::uint32_t>(args), GpuBufferType::IndirectArguments));
    }
    void Draw() const
    {
        // One box encloses all instances: side is 2 * 150 + 120 = 420, reaching 210 from the
        // centre on x and z. The farthest trees stand at 150 + 46 + 4 = 200, so a larger offset or
        // spread needs a larger margin here.
        const float side = 2 * kRadius + 120;
        DrawInstancedIndirect(mesh, 0, material, Bounds({0, 10, 0}, {side, 20, side}), arguments);
    }
};

// The constructor creates the camera, ground, truck and props as entities once, while the scenery
// is kept here because its draws are submitted anew in each pass.
struct DemoWorld {
    std::vector<Scenery> scenery;
    DemoWorld()
    {
        Screen::SetResolution(1280, 720);
        // A fixed seed keeps the layout the same from run to run, so timings stay comparable.
        std::mt19937 rng(14);
        auto lens = Entity::Create("Lens");
        // With no yaw the camera looks along +z, the road's tangent at (150, 0, 0), from 9 m
        // behind the truck's centre and pitched down 12 degrees.
        lens->transform()->SetPosition({kRadius, 3.8f, -9});
        lens->transform()->SetEulerAngles({12, 0, 0});
        auto camera = lens->AddComponent<Camera>();
        camera->SetFarClipPlane(400);
        camera->SetBackgroundColor({0.55f, 0.72f, 0.9f, 1});
        const float side = 4 * kRadius + 400;
        Drawn("Grass", Ring(0.5f, side / 2, 8), Paint({0.35f, 0.55f, 0.25f}), {}, Bounds({}, {side, 1, side}));
        Drawn("Road", Ring(kRadius - 4, kRadius + 4, 96), Paint({0.22f, 0.22f, 0.24f}), {},
              Bounds({}, {2 * kRadius + 8, 1, 2 * kRadius + 8}));
        Drawn("Truck", Box({2.2f, 1.5f, 5}), Paint({0.8f, 0.15f, 0.1f}), {kRadius, 0.1f, 0},
              Bounds({0, 0.75f, 0}, {2.2f, 1.5f, 5}));
        // All 1,200 props share this mesh and one of two materials, yet each is an entity with its
        // own renderer.
        const Ref<Mesh> prop = Box({1.6f, 2.2f, 1.6f});
        const Ref<Material> stone = Paint({0.55f, 0.5f, 0.45f}), wood = Paint({0.5f, 0.35f, 0.2f});
        std::uniform_real_distribution<float> angle(0, 2 * 3.14159265f), offset(6, 40);
        for (int i = 0; i < 1200; ++i) {
            // The sign picks the inner or outer side of the road and the offset keeps props off
            // it: radii run from 110 to 144 or from 156 to 190, while the road covers 146 to 154.
            const float a = angle(rng), r = kRadius + (rng() % 2 ? 1.0f : -1.0f) * offset(rng);
            Drawn("Prop", prop, a < 3.14159265f ? stone : wood, {r * std::cos(a), 0, r * std::sin(a)},
                  Bounds({0, 1.1f, 0}, {1.6f, 2.2f, 1.6f}));
        }
        scenery.emplace_back(Vector3(1.4f, 7, 1.4f), Color(0.3f, 0.6f, 0.3f), 46.0f, 4.0f, rng);
        scenery.emplace_back(Vector3(2.2f, 1.2f, 1.8f), Color(0.5f, 0.5f, 0.5f), -5.6f, 0.6f, rng);
    }
    void Pass() const
    {
        // The indirect draws must be submitted before Render for this pass to include them.
        for (auto& s : scenery) s.Draw();
        RenderSystem::Instance().Render();
    }
};

void BM_DemoFrame(benchmark::State& state)
{
    // Created before the world, so that a machine without a render device skips the benchmark
    // without building the scene.
    std::shared_ptr<GlBackend> gl;
    try {
        gl = std::make_shared<GlBackend>();
    } catch (const RenderDeviceUnavailable& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Static because the library may call this function several times while settling on an
    // iteration count; a local world would add its entities again on each call.
    static DemoWorld world;
    auto& rs = RenderSystem::Instance();
    double headless = 0, drawn = 0;
    for (auto _ : state) {
        // Removing the backend happens before t0 and is not timed, whereas the span from t1 to t2
        // covers installing gl as well as the pass and the wait.
        rs.SetBackend(nullptr);
        auto t0 = Clock::now();
        world.Pass();
        auto t1 = Clock::now();
        rs.SetBackend(gl);
        world.Pass();
        glFinish();
        auto t2 = Clock::now();
        headless += std::chrono::duration<double, std::milli>(t1 - t0).count();
        drawn += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    // The render system outlives this function, so it is left without the backend created here.
    rs.SetBackend(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["headless_ms"] = headless / n;
    state.counters["ours_drawn_ms"] = drawn / n;
    // A ratio of the sums, so long frames weigh more than in a mean of per-frame ratios: frames of
    // 1 and 3 ms headless against 4 and 6 ms drawn give 10 / 4 = 2.5, not 3. The library's own
    // time per iteration covers both passes together.
    state.counters["ratio"] = drawn / headless;
    state.counters["draws"] = static_cast<double>(rs.draws().size());
}
BENCHMARK(BM_DemoFrame)->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace
