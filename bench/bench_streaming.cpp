// Scene streaming: tree queries against their peers, and the load controller's frame.
//
// BM_TriggerBox      one box-detector query of a tree; peers: a Boost.Geometry R-tree
//                    box query returning the same set, and a brute-force test of every
//                    object through the same detector. "reports" counts the tree's calls
//                    of the handle (the linear trees report an object once per cell);
//                    "tested" counts the boxes the tree asks a detector of another class
//                    about (it tests the built-in ones inline, fewer of them).
//                    The handle appends to a vector, as the R-tree's inserter does, and
//                    is called inline as the R-tree's is (TriggerInline, for a caller
//                    that knows the tree's class); "iface" is the same query through
//                    ISeparateTree::Trigger, whose handle is a std::function called per
//                    report. Each is timed against the R-tree in alternating rounds and
//                    the ratio is the median of the rounds' ratios.
// BM_TriggerCamera   one camera-detector query (handle inline); peer: brute force.
// BM_OcTreeFrustum   the linear octree's frustum traversal as the tree runs it (empty
//                    cells skipped, covered cells reported untested) against the
//                    recursion as written (SetSkipEmptyCells(false)).
// BM_FillTree        a world handed to the load controller at once (AddSceneBlockObjects,
//                    the tree filled in one pass) against the same world handed over one
//                    object at a time (AddSceneBlockObject), each into a fresh controller,
//                    in alternating rounds; the ratio is the median of the rounds' ratios.
// BM_RefreshDetector the controller's per-frame call while a detector drives along a road
//                    for 60 simulated seconds: mean and worst frame, allocations; peer:
//                    one brute-force scan of the world per refresh.
//
// Worlds: "road" puts nine objects in ten within 40 m of six long curved roads and
// leaves the rest of the 8 km square empty; "uniform" spreads them evenly. The objects
// stand on the ground (y = 0), 2 to 12 m tall, and the world box stands on it too (y
// from 0 to 512): with the ground on an inner border of the octrees' layers, every
// object would also lie in the layer below it, and with layers lower than the tallest
// objects (8 m for a box 256 m high) four in ten would lie in two layers, each reported
// and tested twice. So the box is chosen high enough that a layer (16 m) holds every
// ground object; loose nodes would do the same for any box, but at the cost of testing
// each visited cell's neighbours too. Every tree has the controller's depth of 5 (cells
// of 256 m across); deeper trees were tried for the 100k worlds and are no faster here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <unordered_set>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "streaming/LinearSceneOcTree.h"
#include "streaming/LinearSceneQuadTree.h"
#include "streaming/SceneCameraDetector.h"
#include "streaming/SceneObjectLoadController.h"
#include "streaming/SceneTransformDetector.h"
#include "streaming/SceneTree.h"

// Allocation counting for the controller's frame. The replacements pair malloc with
// free; the compiler cannot see that through the inlined operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n)
{
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::Bounds;
using engine::Vector3;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using RTree = bgi::rtree<std::pair<BBox, int>, bgi::rstar<16>>;

const Vector3 kWorldCenter{0, 256, 0};
const Vector3 kWorldSize{8192, 512, 8192};
constexpr int kDepth = 5;  // the controller's depth

class Block : public ISceneObject {
public:
    explicit Block(engine::Bounds b) : box(b) {}
    engine::Bounds Bounds() const override { return box; }
    bool OnShow(const engine::Ref<engine::Transform>&) override
    {
        ++shown;
        return true;
    }
    void OnHide() override { --shown; }
    engine::Bounds box;
    int shown = 0;
};

// A point on road r at arc parameter t in [0, 1], and the road's direction there.
Vector3 RoadPoint(int r, float t)
{
    const float half = kWorldSize.x * 0.45f;
    const float offset = -half + (r % 3 + 0.5f) * (2 * half / 3);
    const float along = -half + t * 2 * half;
    const float wave = 300 * std::sin(t * 6.2831853f * (1.5f + r * 0.3f));
    return r < 3 ? Vector3(along, 0, offset + wave) : Vector3(offset + wave, 0, along);
}
Vector3 RoadDirection(int r, float t)
{
    Vector3 d = RoadPoint(r, t + 1e-4f) - RoadPoint(r, t);
    return d.normalized();
}

std::vector<Bounds> MakeWorld(bool road, int count)
{
    std::mt19937 rng(42 + count + (road ? 1 : 0));
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Bounds> out;
    out.reserve(count);
    const float half = kWorldSize.x * 0.5f;
    for (int i = 0; i < count; ++i) {
        Vector3 c;
        if (road && i % 10 != 0) {
            int r = static_cast<int>(u(rng) * 6) % 6;
            c = RoadPoint(r, u(rng));
            float side = (u(rng) - 0.5f) * 80;
            c = c + (r < 3 ? Vector3(0, 0, side) : Vector3(side, 0, 0));
        } else {
            c = Vector3((u(rng) * 2 - 1) * half * 0.99f, 0, (u(rng) * 2 - 1) * half * 0.99f);
        }
        Vector3 s(2 + u(rng) * 12, 2 + u(rng) * 10, 2 + u(rng) * 12);
        c.y = s.y * 0.5f;
        out.emplace_back(c, s);
    }
    return out;
}

enum Kind { kLinearQuad, kLinearOct, kQuad, kOct };
const char* KindName(int k)
{
    static const char* names[] = {"LinearQuadTree", "LinearOcTree", "QuadTree", "OcTree"};
    return names[k];
}

std::unique_ptr<ISeparateTree<SceneObject>> MakeTree(int kind)
{
    switch (kind) {
        case kLinearOct:
            return std::make_unique<LinearSceneOcTree<SceneObject>>(kWorldCenter, kWorldSize, kDepth);
        case kQuad:
            return std::make_unique<SceneTree<SceneObject>>(kWorldCenter, kWorldSize, kDepth, false);
        case kOct:
            return std::make_unique<SceneTree<SceneObject>>(kWorldCenter, kWorldSize, kDepth, true);
        default:
            return std::make_unique<LinearSceneQuadTree<SceneObject>>(kWorldCenter, kWorldSize, kDepth);
    }
}

// One world with one tree at a time: a million objects in four trees would not fit.
struct Scene {
    bool road = false;
    int count = -1;
    int kind = -1;
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<std::unique_ptr<SceneObject>> elements;
    std::unique_ptr<ISeparateTree<SceneObject>> tree;
    std::unique_ptr<RTree> rtree;

    // The tree's Trigger with the handle called inline, as a caller that knows the
    // tree's class has it.
    template <class Handle>
    void Inline(IDetector& det, Handle&& handle)
    {
        switch (kind) {
            case kLinearQuad:
                return static_cast<LinearSceneQuadTree<SceneObject>&>(*tree).TriggerInline(det, handle);
            case kLinearOct:
                return static_cast<LinearSceneOcTree<SceneObject>&>(*tree).TriggerInline(det, handle);
            default:
                return static_cast<SceneTree<SceneObject>&>(*tree).TriggerInline(det, handle);
        }
    }
};

Scene& GetScene(bool road, int count, int kind)
{
    static Scene scene;
    if (scene.road != road || scene.count != count) {
        scene = Scene();
        scene.road = road;
        scene.count = count;
        std::vector<std::pair<BBox, int>> values;
        int i = 0;
        for (auto& b : MakeWorld(road, count)) {
            scene.blocks.push_back(std::make_shared<Block>(b));
            scene.elements.push_back(std::make_unique<SceneObject>(scene.blocks.back()));
            Vector3 mn = b.min(), mx = b.max();
            values.emplace_back(BBox(BPoint(mn.x, mn.y, mn.z), BPoint(mx.x, mx.y, mx.z)), i++);
        }
        scene.rtree = std::make_unique<RTree>(values.begin(), values.end());  // bulk loaded
    }
    if (scene.kind != kind) {
        scene.tree.reset();
        for (auto& e : scene.elements) {
            if (auto* nodes = e->GetNodes()) nodes->Clear();
        }
        scene.tree = MakeTree(kind);
        for (auto& e : scene.elements) scene.tree->Add(e.get());
        scene.kind = kind;
    }
    return scene;
}

// Detector places along the roads (also used for the uniform world).
std::vector<std::pair<Vector3, Vector3>> QueryPlaces()
{
    std::vector<std::pair<Vector3, Vector3>> out;
    for (int i = 0; i < 16; ++i) {
        int r = i % 6;
        float t = 0.1f + 0.8f * (i / 16.0f);
        out.emplace_back(RoadPoint(r, t), RoadDirection(r, t));
    }
    return out;
}

// Mean seconds per call of fn over at least `minSeconds`.
template <class Fn>
double TimePerCall(Fn&& fn, double minSeconds = 0.05)
{
    using Clock = std::chrono::steady_clock;
    long calls = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        fn();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < minSeconds || calls < 3);
    return elapsed / calls;
}

// Seconds per call of a and of b, timed in alternating rounds, and the ratio a / b. The
// times are each one's fastest round; the ratio is the median of the rounds' ratios, so
// that the machine slowing down for a while (other guests on the host share its memory)
// moves neither.
struct Alternation {
    double a = INFINITY, b = INFINITY, ratio = 0;
};
template <class A, class B>
Alternation TimeAlternating(A&& a, B&& b, int rounds = 21, double roundSeconds = 0.01)
{
    Alternation out;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double ta = TimePerCall(a, roundSeconds), tb = TimePerCall(b, roundSeconds);
        out.a = std::min(out.a, ta);
        out.b = std::min(out.b, tb);
        ratios.push_back(ta / tb);
    }
    std::nth_element(ratios.begin(), ratios.begin() + rounds / 2, ratios.end());
    out.ratio = ratios[rounds / 2];
    return out;
}

struct BoxDetectorRig {
    engine::Ref<SceneTransformDetector> detector;
    BoxDetectorRig()
    {
        auto go = engine::Entity::Create("BenchBoxDetector");
        detector = go->AddComponent<SceneTransformDetector>();
        detector->detectorSize = {400, 100, 400};
    }
};

struct CameraDetectorRig {
    engine::Ref<SceneCameraDetector> detector;
    CameraDetectorRig()
    {
        auto go = engine::Entity::Create("BenchCamera");
        auto cam = go->AddComponent<engine::Camera>();
        cam->SetFieldOfView(60);
        cam->SetAspect(16.0f / 9.0f);
        cam->SetNearClipPlane(0.3f);
        cam->SetFarClipPlane(1000);
        detector = go->AddComponent<SceneCameraDetector>();
        detector->Start();
    }
    // A chase camera: 15 m up, looking along the road, pitched down 10 degrees.
    void Place(Vector3 p, Vector3 dir)
    {
        auto t = detector->transform();
        t->SetPosition(p + Vector3(0, 15, 0) - dir * 20);
        float yaw = std::atan2(dir.x, dir.z) * engine::MathUtil::Rad2Deg;
        t->SetEulerAngles({10, yaw, 0});
    }
};

// Where a caller's handle collects the reports. Appending is a store and a compare, and
// growing is out of line, as the R-tree's inserter has it inline.
class Found {
public:
    explicit Found(std::size_t capacity) : items_(capacity) {}
    void push_back(SceneObject* e)
    {
        if (size_ == items_.size()) [[unlikely]]
            return GrowAndAppend(e);
        items_[size_++] = e;
    }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    SceneObject* const* data() const { return items_.data(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.begin() + static_cast<std::ptrdiff_t>(size_); }

private:
    [[gnu::noinline]] void GrowAndAppend(SceneObject* e)
    {
        items_.resize(items_.size() * 2 + 16);
        items_[size_++] = e;
    }
    std::vector<SceneObject*> items_;
    std::size_t size_ = 0;
};

// Passes a detector through and notes whether the tree asked it anything.
class NotingDetector : public IDetector {
public:
    explicit NotingDetector(IDetector& inner) : inner_(inner) {}
    bool UseCameraCulling() override { return inner_.UseCameraCulling(); }
    bool IsDetected(const engine::Bounds& b) override
    {
        asked = true;
        ++tested;
        return inner_.IsDetected(b);
    }
    int GetDetectedCode(float x, float y, float z, bool ignoreY) override
    {
        asked = true;
        return inner_.GetDetectedCode(x, y, z, ignoreY);
    }
    Vector3 Position() override { return inner_.Position(); }
    bool asked = false;
    long tested = 0;

private:
    IDetector& inner_;
};

void BM_TriggerBox(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const bool road = state.range(1) != 0;
    const int count = static_cast<int>(state.range(2));
    Scene& scene = GetScene(road, count, kind);
    static BoxDetectorRig rig;
    auto& det = *rig.detector;
    const auto places = QueryPlaces();
    Found found(count);
    TriggerHandle<SceneObject> handle = [&](SceneObject* e) { found.push_back(e); };
    std::vector<std::pair<BBox, int>> hits;
    hits.reserve(count);

    std::size_t q = 0;
    auto treeQuery = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        det.transform()->SetPosition(p);
        found.clear();
        scene.Inline(det, [&](SceneObject* e) { found.push_back(e); });
        benchmark::DoNotOptimize(found.data());
    };
    auto interfaceQuery = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        det.transform()->SetPosition(p);
        found.clear();
        scene.tree->Trigger(det, handle);
        benchmark::DoNotOptimize(found.data());
    };
    auto rtreeQuery = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        det.transform()->SetPosition(p);
        det.IsDetected(Bounds());
        Vector3 mn = det.DetectionBounds().min(), mx = det.DetectionBounds().max();
        hits.clear();
        scene.rtree->query(bgi::intersects(BBox(BPoint(mn.x, mn.y, mn.z), BPoint(mx.x, mx.y, mx.z))),
                           std::back_inserter(hits));
        benchmark::DoNotOptimize(hits.data());
    };
    auto bruteQuery = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        det.transform()->SetPosition(p);
        found.clear();
        for (auto& e : scene.elements)
            if (det.IsDetected(e->Bounds())) found.push_back(e.get());
        benchmark::DoNotOptimize(found.data());
    };

    // The tree and the R-tree report the same set (the linear trees once per cell).
    std::size_t results = 0, reports = 0;
    NotingDetector noting(det);
    for (std::size_t i = 0; i < places.size(); ++i) {
        q = i;
        treeQuery();
        det.transform()->SetPosition(places[i].first);
        scene.tree->Trigger(noting, [](SceneObject*) {});
        std::unordered_set<SceneObject*> mine(found.begin(), found.end());
        q = i;
        rtreeQuery();
        std::unordered_set<SceneObject*> theirs;
        for (auto& h : hits) theirs.insert(scene.elements[h.second].get());
        if (mine != theirs) {
            state.SkipWithError("the tree and the R-tree disagree");
            return;
        }
        results += theirs.size();
        reports += found.size();
    }

    for (auto _ : state) treeQuery();

    const Alternation timed = TimeAlternating(treeQuery, rtreeQuery);
    const Alternation viaInterface = TimeAlternating(interfaceQuery, rtreeQuery);
    const double tree = timed.a, rtree = timed.b;
    const double brute = TimePerCall(bruteQuery, count >= 1000000 ? 0.3 : 0.05);
    state.SetLabel(std::string(KindName(kind)) + (road ? "/road/" : "/uniform/") + std::to_string(count));
    state.counters["results"] = static_cast<double>(results) / places.size();
    state.counters["reports"] = static_cast<double>(reports) / places.size();
    state.counters["tested"] = static_cast<double>(noting.tested) / places.size();
    state.counters["tree_us"] = tree * 1e6;
    state.counters["rtree_us"] = rtree * 1e6;
    state.counters["brute_us"] = brute * 1e6;
    state.counters["tree/rtree"] = timed.ratio;
    state.counters["iface_us"] = viaInterface.a * 1e6;
    state.counters["iface/rtree"] = viaInterface.ratio;
    state.counters["brute/tree"] = brute / tree;
}

void BM_TriggerCamera(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const bool road = state.range(1) != 0;
    const int count = static_cast<int>(state.range(2));
    Scene& scene = GetScene(road, count, kind);
    static CameraDetectorRig rig;
    auto& det = *rig.detector;
    const auto places = QueryPlaces();
    Found found(count);

    std::size_t q = 0;
    auto treeQuery = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        rig.Place(p, dir);
        found.clear();
        scene.Inline(det, [&](SceneObject* e) { found.push_back(e); });
        benchmark::DoNotOptimize(found.data());
    };
    auto bruteQuery = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        rig.Place(p, dir);
        found.clear();
        for (auto& e : scene.elements)
            if (det.IsDetected(e->Bounds())) found.push_back(e.get());
        benchmark::DoNotOptimize(found.data());
    };
    std::size_t results = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        q = i;
        bruteQuery();
        std::unordered_set<SceneObject*> all(found.begin(), found.end());
        q = i;
        treeQuery();
        std::unordered_set<SceneObject*> mine(found.begin(), found.end());
        for (auto* e : mine)
            if (!all.count(e)) {
                state.SkipWithError("the tree reported an undetected object");
                return;
            }
        results += all.size();
    }

    for (auto _ : state) treeQuery();

    const double tree = TimePerCall(treeQuery);
    const double brute = TimePerCall(bruteQuery, count >= 1000000 ? 0.3 : 0.05);
    state.SetLabel(std::string(KindName(kind)) + (road ? "/road/" : "/uniform/") + std::to_string(count));
    state.counters["results"] = static_cast<double>(results) / places.size();
    state.counters["tree_us"] = tree * 1e6;
    state.counters["brute_us"] = brute * 1e6;
    state.counters["brute/tree"] = brute / tree;
}

void BM_OcTreeFrustum(benchmark::State& state)
{
    const bool road = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    // 0: the chase camera looks along the road; 1: it looks across it, over empty land.
    const bool across = state.range(2) != 0;
    Scene& scene = GetScene(road, count, kLinearOct);
    auto* oct = static_cast<LinearSceneOcTree<SceneObject>*>(scene.tree.get());
    static CameraDetectorRig rig;
    auto& det = *rig.detector;
    const auto places = QueryPlaces();
    std::vector<SceneObject*> found, plainFound;
    TriggerHandle<SceneObject> handle = [&](SceneObject* e) { found.push_back(e); };
    std::size_t q = 0;
    auto query = [&] {
        auto& [p, dir] = places[q++ % places.size()];
        rig.Place(p, across ? Vector3::Cross(dir, Vector3::up()) : dir);
        found.clear();
        oct->Trigger(det, handle);
        benchmark::DoNotOptimize(found.data());
    };
    std::size_t results = 0;
    // Both report the same sequence.
    for (std::size_t i = 0; i < places.size(); ++i) {
        oct->SetSkipEmptyCells(false);
        q = i;
        query();
        plainFound = found;
        oct->SetSkipEmptyCells(true);
        q = i;
        query();
        if (found != plainFound) {
            state.SkipWithError("skipping changed the report");
            return;
        }
        results += found.size();
    }
    for (auto _ : state) query();
    const Alternation timed = TimeAlternating(
        [&] {
            oct->SetSkipEmptyCells(true);
            query();
        },
        [&] {
            oct->SetSkipEmptyCells(false);
            query();
        });
    oct->SetSkipEmptyCells(true);
    state.SetLabel(std::string(road ? "road/" : "uniform/") + std::to_string(count) + (across ? "/across" : "/along"));
    state.counters["results"] = static_cast<double>(results) / places.size();
    state.counters["skip_us"] = timed.a * 1e6;
    state.counters["plain_us"] = timed.b * 1e6;
    state.counters["plain/skip"] = 1 / timed.ratio;
}

// Calls the controller in its Update and times each call.
class Streamer : public engine::Behaviour {
public:
    engine::Ref<SceneObjectLoadController> controller;
    std::shared_ptr<NotingDetector> detector;
    std::vector<double> frameSeconds, refreshSeconds;
    long allocations = 0;
    void Update() override
    {
        detector->asked = false;
        g_allocations.store(0);
        g_countAllocations.store(true);
        auto start = std::chrono::steady_clock::now();
        controller->RefreshDetector(detector);
        auto end = std::chrono::steady_clock::now();
        g_countAllocations.store(false);
        allocations += g_allocations.load();
        double s = std::chrono::duration<double>(end - start).count();
        frameSeconds.push_back(s);
        if (detector->asked) refreshSeconds.push_back(s);
    }
};

void BM_RefreshDetector(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int count = 100000;
    auto world = MakeWorld(true, count);
    double mean = 0, worst = 0, meanRefresh = 0;
    long allocations = 0, refreshes = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = engine::Entity::Create("BenchStream");
        auto ctrl = host->AddComponent<SceneObjectLoadController>();
        ctrl->Init(kWorldCenter, kWorldSize, false, 25, 15, 1.0f, 5.0f, static_cast<TreeType>(kind), 5);
        std::vector<std::shared_ptr<Block>> blocks;
        for (auto& b : world) {
            blocks.push_back(std::make_shared<Block>(b));
            ctrl->AddSceneBlockObject(blocks.back());
        }
        auto detGo = engine::Entity::Create("BenchDriver");
        auto det = detGo->AddComponent<SceneTransformDetector>();
        det->detectorSize = {400, 100, 400};
        auto streamer = host->AddComponent<Streamer>();
        streamer->controller = ctrl;
        streamer->detector = std::make_shared<NotingDetector>(*det);
        state.ResumeTiming();

        // 20 m/s along road 0 for 60 s at 60 frames a second.
        const float dt = 1.0f / 60.0f;
        float arc = 0.2f;
        const float arcPerSecond = 20.0f / (kWorldSize.x * 0.9f);
        for (int f = 0; f < 3600; ++f) {
            arc += arcPerSecond * dt;
            det->transform()->SetPosition(RoadPoint(0, arc));
            engine::World::Instance().Step(dt);
        }

        state.PauseTiming();
        frames = static_cast<int>(streamer->frameSeconds.size());
        mean = worst = meanRefresh = 0;
        refreshes = 0;
        for (double s : streamer->frameSeconds) {
            mean += s;
            worst = std::max(worst, s);
        }
        mean /= std::max(frames, 1);
        refreshes = static_cast<long>(streamer->refreshSeconds.size());
        for (double s : streamer->refreshSeconds) meanRefresh += s;
        meanRefresh /= std::max<long>(refreshes, 1);
        allocations = streamer->allocations;
        engine::Destroy(host);
        engine::Destroy(detGo);
        engine::World::Instance().Step(0);
        state.ResumeTiming();
    }

    // Peer: one brute-force scan of the world with the same detector.
    auto go = engine::Entity::Create("BenchPeer");
    auto det = go->AddComponent<SceneTransformDetector>();
    det->detectorSize = {400, 100, 400};
    det->transform()->SetPosition(RoadPoint(0, 0.3f));
    std::vector<std::shared_ptr<Block>> blocks;
    for (auto& b : world) blocks.push_back(std::make_shared<Block>(b));
    long seen = 0;
    const double brute = TimePerCall([&] {
        for (auto& b : blocks) seen += det->IsDetected(b->box);
    });
    benchmark::DoNotOptimize(seen);
    engine::Destroy(go);

    state.SetLabel(std::string(KindName(kind)) + "/road/100000, 3600 frames");
    state.counters["frame_mean_us"] = mean * 1e6;
    state.counters["frame_worst_us"] = worst * 1e6;
    state.counters["refresh_mean_us"] = meanRefresh * 1e6;
    state.counters["refreshes"] = static_cast<double>(refreshes);
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / std::max(frames, 1);
    state.counters["brute_scan_us"] = brute * 1e6;
    state.counters["brute/refresh"] = brute / std::max(meanRefresh, 1e-12);
}

void BM_FillTree(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto world = MakeWorld(false, count);
    std::vector<std::shared_ptr<Block>> blocks;
    for (auto& b : world) blocks.push_back(std::make_shared<Block>(b));
    using Clock = std::chrono::steady_clock;
    auto fill = [&](bool atOnce) {
        auto host = engine::Entity::Create("BenchFill");
        auto ctrl = host->AddComponent<SceneObjectLoadController>();
        ctrl->Init(kWorldCenter, kWorldSize, false, 25, 15, 1.0f, 5.0f, TreeType::LinearQuadTree, 5);
        const auto start = Clock::now();
        if (atOnce)
            ctrl->AddSceneBlockObjects({blocks.begin(), blocks.end()});
        else
            for (auto& b : blocks) ctrl->AddSceneBlockObject(b);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        engine::Destroy(host);
        engine::World::Instance().Step(0);
        return s;
    };
    double bulk = INFINITY, single = INFINITY;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double b = fill(true), o = fill(false);
        bulk = std::min(bulk, b);
        single = std::min(single, o);
        ratios.push_back(b / o);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.SetLabel("linear quad/uniform/" + std::to_string(count));
    state.counters["at_once_ms"] = bulk * 1e3;
    state.counters["one_by_one_ms"] = single * 1e3;
    state.counters["at_once/one_by_one"] = ratios[ratios.size() / 2];
}

}  // namespace

// Box and camera queries of the same world and tree run back to back, so each world is
// built once per tree kind.
static void BM_Trigger(benchmark::State& state)
{
    if (state.range(3) == 0)
        BM_TriggerBox(state);
    else
        BM_TriggerCamera(state);
}
BENCHMARK(BM_Trigger)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int road : {1, 0})
            for (int count : {10000, 100000, 1000000})
                for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct})
                    for (int camera : {0, 1}) b->Args({kind, road, count, camera});
    })
    ->ArgNames({"tree", "road", "n", "camera"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OcTreeFrustum)
    ->ArgsProduct({{1}, {10000, 100000, 1000000}, {0, 1}})
    ->Args({0, 100000, 0})
    ->ArgNames({"road", "n", "across"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillTree)->Arg(100000)->Arg(1000000)->ArgName("n")->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDetector)->DenseRange(0, 3)->ArgName("tree")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
