// The trees evaluate the built-in detectors inline, keep the elements' boxes in flat
// cell blocks and report covered cells untested. Everything here compares that with what
// the detectors' own answers give: through a detector of another class (which the trees
// ask through its virtual operations) and, for the linear trees, the recursion as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "Support.h"
#include "engine/core/Errors.h"
#include "streaming/LinearSceneOcTree.h"
#include "streaming/LinearSceneQuadTree.h"
#include "streaming/SceneTree.h"

using engine::Bounds;
using engine::Vector3;
using streamingtest::Collect;
using streamingtest::CountingDetector;
using streamingtest::TestObject;

namespace {

enum Kind { kLinearQuad, kLinearOct, kQuad, kOct };
const char* kKindNames[] = {"LinearQuadTree", "LinearOcTree", "QuadTree", "OcTree"};

std::unique_ptr<ISeparateTree<SceneObject>> MakeTree(int kind, const Bounds& box, int depth)
{
    switch (kind) {
        case kLinearQuad:
            return std::make_unique<LinearSceneQuadTree<SceneObject>>(box.center, box.size(), depth);
        case kLinearOct:
            return std::make_unique<LinearSceneOcTree<SceneObject>>(box.center, box.size(), depth);
        case kQuad:
            return std::make_unique<SceneTree<SceneObject>>(box.center, box.size(), depth, false);
        default:
            return std::make_unique<SceneTree<SceneObject>>(box.center, box.size(), depth, true);
    }
}

LinearSceneTree<SceneObject>* AsLinear(ISeparateTree<SceneObject>& tree)
{
    return dynamic_cast<LinearSceneTree<SceneObject>*>(&tree);
}

struct ProbeWorld {
    std::vector<std::shared_ptr<TestObject>> objects;
    std::vector<std::unique_ptr<SceneObject>> items;
    SceneObject* Make(const Bounds& box)
    {
        objects.push_back(std::make_shared<TestObject>("o" + std::to_string(objects.size()), box));
        items.push_back(std::make_unique<SceneObject>(objects.back()));
        return items.back().get();
    }
    TestObject& Object(const SceneObject* e) { return static_cast<TestObject&>(*e->TargetObj()); }
};

// The same through the tree's TriggerInline, with `handle` called inline.
template <class Handle>
void TriggerInline(int kind, ISeparateTree<SceneObject>& tree, IDetector& d, Handle&& handle)
{
    switch (kind) {
        case kLinearQuad:
            return static_cast<LinearSceneQuadTree<SceneObject>&>(tree).TriggerInline(d, handle);
        case kLinearOct:
            return static_cast<LinearSceneOcTree<SceneObject>&>(tree).TriggerInline(d, handle);
        default:
            return static_cast<SceneTree<SceneObject>&>(tree).TriggerInline(d, handle);
    }
}
std::vector<SceneObject*> CollectInline(int kind, ISeparateTree<SceneObject>& tree, IDetector& d)
{
    std::vector<SceneObject*> out;
    TriggerInline(kind, tree, d, [&](SceneObject* e) { out.push_back(e); });
    return out;
}

// A camera whose clip space is the box [lo, hi] with w = 1: its planes are the box's
// faces, exactly.
engine::Ref<SceneCameraDetector> MakeBoxCamera(Vector3 lo, Vector3 hi)
{
    auto d = streamingtest::MakeCameraDetector({0, 0, 0}, {0, 0, 0});
    engine::Matrix4x4 m = engine::Matrix4x4::zero();
    for (int axis = 0; axis < 3; ++axis) {
        const float a = lo[axis], b = hi[axis];
        m(axis, axis) = 2 / (b - a);
        m(axis, 3) = -(a + b) / (b - a);
    }
    m(3, 3) = 1;
    d->camera()->SetProjectionMatrix(m);
    d->camera()->SetWorldToCameraMatrix(engine::Matrix4x4::identity());
    return d;
}

// Boxes of every kind a tree meets: random ones, some clustered, some partly or wholly
// outside the tree; boxes whose faces lie on cell borders (cells of 32 x 8 x 32 in the
// tree below) or on the box camera's planes; flat and huge ones.
std::vector<Bounds> Boxes(std::mt19937& rng)
{
    auto out = streamingtest::RandomBoxes(rng, 250, {-150, -40, -150}, {150, 40, 150}, 24, true);
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; j += 2) {
            Bounds b;
            b.SetMinMax({i * 32.0f - 6, 0, j * 32.0f}, {i * 32.0f, 8, j * 32.0f + 5});
            out.push_back(b);
            b.SetMinMax({i * 32.0f, -8, j * 32.0f - 3}, {i * 32.0f + 32, 0, j * 32.0f});
            out.push_back(b);
        }
    out.emplace_back(Vector3(0, 0, 0), Vector3(300, 80, 300));  // larger than the tree
    out.emplace_back(Vector3(10, 0, 10), Vector3(0, 0, 0));     // a point
    out.emplace_back(Vector3(64, 4, 64), Vector3(0, 8, 16));    // flat, on the camera's face
    return out;
}

// Boxes whose numbers are not all finite: a centre that is not a number, a box endless
// along x, and one whose size overflows although its extents do not (its corners are
// then endless, and a plane along x meets them in no number at all).
std::vector<Bounds> NonFiniteBoxes()
{
    std::vector<Bounds> out(3);
    out[0].center = {NAN, 0, 0}, out[0].extents = {1, 1, 1};
    out[1].center = {20, 2, 20}, out[1].extents = {INFINITY, 1, 1};
    out[2].center = {-20, 30, -20}, out[2].extents = {std::numeric_limits<float>::max(), 1, 1};
    return out;
}

struct Detectors {
    std::vector<engine::Ref<SceneTransformDetector>> boxes;
    std::vector<engine::Ref<SceneCameraDetector>> cameras;
    std::vector<IDetector*> All() const
    {
        std::vector<IDetector*> out;
        for (auto& b : boxes) out.push_back(b.get());
        for (auto& c : cameras) out.push_back(c.get());
        return out;
    }
};

Detectors MakeDetectors(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1, 1);
    Detectors d;
    d.boxes.push_back(streamingtest::MakeBoxDetector({0, 0, 0}, {1000, 1000, 1000}));     // covers the tree
    d.boxes.push_back(streamingtest::MakeBoxDetector({0, 0, 0}, {64, 16, 64}));           // faces on cell borders
    d.boxes.push_back(streamingtest::MakeBoxDetector({0.25f, 0, 0.25f}, {64, 100, 64}));  // and just inside them
    for (int i = 0; i < 4; ++i)
        d.boxes.push_back(streamingtest::MakeBoxDetector({u(rng) * 120, u(rng) * 20, u(rng) * 120},
                                                         {50 + 45 * u(rng), 30 + 20 * u(rng), 50 + 45 * u(rng)}));
    // An Ex detector that moved towards -x and +z in its last frame.
    auto exGo = engine::Entity::Create("BoxEx");
    auto ex = exGo->AddComponent<SceneTransformExDetector>();
    ex->detectorSize = {70, 20, 50};
    ex->leftExtDis = 40;
    ex->topExtDis = 25;
    streamingtest::Frames(1, 0.02f);
    exGo->transform()->SetPosition({-3, 2, 5});
    streamingtest::Frames(1, 0.02f);
    EXPECT_FALSE(ex->SizeEx() == Vector3::zero());
    d.boxes.push_back(ex);

    d.cameras.push_back(streamingtest::MakeCameraDetector({0, 300, -400}, {35, 0, 0}, 80, 2000));  // sees it all
    d.cameras.push_back(MakeBoxCamera({0, -8, -64}, {64, 8, 64}));  // planes on cell borders
    for (int i = 0; i < 4; ++i)
        d.cameras.push_back(streamingtest::MakeCameraDetector({u(rng) * 100, 10 + 20 * u(rng), u(rng) * 100},
                                                              {15 + 15 * u(rng), 180 * u(rng), 0}, 60, 150));
    // An Ex camera widened to its right and up.
    auto cex = streamingtest::MakeCameraDetector<SceneCameraExDetector>({-20, 15, -90}, {10, 20, 0}, 50, 300);
    cex->horizontalExtDis = 0.4f;
    cex->topExtDis = 0.3f;
    streamingtest::Frames(1, 0.02f);
    cex->transform()->SetPosition(cex->transform()->position() + cex->transform()->right() - cex->transform()->up());
    streamingtest::Frames(1, 0.02f);
    EXPECT_GT(cex->RightEx(), 0);
    d.cameras.push_back(cex);
    // A camera detector without a camera detects nothing.
    auto blindGo = engine::Entity::Create("Blind");
    auto blind = blindGo->AddComponent<SceneCameraDetector>();
    blind->Start();
    d.cameras.push_back(blind);
    return d;
}

}  // namespace

TEST(TreeProbes, BuiltInDetectorsReportWhatTheirOwnAnswersGive)
{
    std::mt19937 rng(2024);
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    const auto boxes = Boxes(rng);
    const Detectors detectors = MakeDetectors(rng);
    std::size_t reports = 0;
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct})
        for (int depth : {0, 3}) {
            auto tree = MakeTree(kind, treeBox, depth);
            ProbeWorld w;
            for (auto& b : boxes) tree->Add(w.Make(b));
            for (IDetector* d : detectors.All()) {
                CountingDetector asked(*d);
                auto got = Collect(*tree, *d);
                EXPECT_EQ(got, Collect(*tree, asked)) << kKindNames[kind] << " depth " << depth;
                EXPECT_EQ(got, CollectInline(kind, *tree, *d)) << kKindNames[kind] << " inline, depth " << depth;
                if (auto* linear = AsLinear(*tree)) {
                    linear->SetSkipEmptyCells(false);
                    EXPECT_EQ(got, Collect(*tree, *d)) << kKindNames[kind] << " as written, depth " << depth;
                    linear->SetSkipEmptyCells(true);
                }
                reports += got.size();
            }
            // The covering detectors see every element, each once per cell for the
            // linear trees and once for the pointer trees (whose root box they meet).
            auto everything = Collect(*tree, *detectors.boxes[0]);
            std::sort(everything.begin(), everything.end());
            everything.erase(std::unique(everything.begin(), everything.end()), everything.end());
            std::size_t inTree = 0;
            for (auto& item : w.items) inTree += tree->Contains(item.get());
            EXPECT_EQ(everything.size(), inTree) << kKindNames[kind];
            EXPECT_GT(inTree, boxes.size() / 2);
        }
    EXPECT_GT(reports, 5000u);
}

// Empty handles are not called: a std::function without a target, a null function
// pointer (called, either would throw or crash).
TEST(TreeProbes, EmptyHandlesAreNotCalled)
{
    std::mt19937 rng(11);
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    const Detectors detectors = MakeDetectors(rng);
    const auto boxes = Boxes(rng);
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct}) {
        auto tree = MakeTree(kind, treeBox, 3);
        ProbeWorld w;
        for (auto& b : boxes) tree->Add(w.Make(b));
        for (IDetector* d : detectors.All()) {
            ASSERT_FALSE(Collect(*tree, *detectors.boxes[0]).empty());
            EXPECT_NO_THROW(tree->Trigger(*d, TriggerHandle<SceneObject>()));
            void (*none)(SceneObject*) = nullptr;
            TriggerInline(kind, *tree, *d, none);
            EXPECT_NO_THROW(TriggerInline(kind, *tree, *d, TriggerHandle<SceneObject>()));
        }
    }
}

// Boxes that are not all finite get the detectors' own answers too, whatever the cells'
// and lists' extents make of them.
TEST(TreeProbes, BoxesWithNumbersThatAreNotFinite)
{
    std::mt19937 rng(7);
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    const Detectors detectors = MakeDetectors(rng);
    // Each kind of box on its own beside two ordinary ones, so that no other box's extent
    // covers for it; then all of them among many.
    std::vector<std::vector<Bounds>> worlds;
    for (const Bounds& b : NonFiniteBoxes())
        worlds.push_back({b, Bounds({10, 2, 10}, {2, 2, 2}), Bounds({-50, 2, 70}, {3, 3, 3})});
    worlds.push_back(Boxes(rng));
    for (const Bounds& b : NonFiniteBoxes()) worlds.back().insert(worlds.back().begin() + 100, b);
    for (const auto& boxes : worlds)
        for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct}) {
            auto tree = MakeTree(kind, treeBox, 3);
            ProbeWorld w;
            for (auto& b : boxes) tree->Add(w.Make(b));
            for (IDetector* d : detectors.All()) {
                CountingDetector asked(*d);
                EXPECT_EQ(Collect(*tree, *d), Collect(*tree, asked)) << kKindNames[kind] << " of " << boxes.size();
            }
        }
}

TEST(TreeProbes, AnElementAddedAgainIsTestedWithItsNewBoxEverywhere)
{
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    const Bounds oldBox({-100, 2, -100}, {4, 4, 4}), newBox({90, 2, 90}, {4, 4, 4});
    // Covers the old element's cell (a leaf at depth 3, and the node that held it).
    auto atOld = streamingtest::MakeBoxDetector({-96, 0, -96}, {70, 70, 70});
    auto atNew = streamingtest::MakeBoxDetector({90, 0, 90}, {10, 10, 10});
    auto camOld = MakeBoxCamera({-130, -40, -130}, {-60, 40, -60});
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct})
        for (int adds : {1, 2}) {  // twice: the linear trees' node maps lose the first nodes
            auto tree = MakeTree(kind, treeBox, 3);
            ProbeWorld w;
            SceneObject* moved = w.Make(oldBox);
            SceneObject* stays = w.Make(Bounds({-100, 2, -95}, {3, 3, 3}));
            tree->Add(stays);
            for (int i = 0; i < adds; ++i) tree->Add(moved);
            ASSERT_EQ(Collect(*tree, *atOld).front(), moved) << kKindNames[kind];

            w.Object(moved).box = newBox;
            tree->Add(moved);
            for (IDetector* d : {static_cast<IDetector*>(atOld.get()), static_cast<IDetector*>(camOld.get())}) {
                auto got = Collect(*tree, *d);
                EXPECT_EQ(std::count(got.begin(), got.end(), moved), 0) << kKindNames[kind] << " adds " << adds;
                EXPECT_GE(std::count(got.begin(), got.end(), stays), 1) << kKindNames[kind];
            }
            auto seen = Collect(*tree, *atNew);
            EXPECT_GE(std::count(seen.begin(), seen.end(), moved), 1) << kKindNames[kind];
            if (auto* linear = AsLinear(*tree)) {  // the recursion as written asks the element
                auto old = Collect(*tree, *atOld);
                linear->SetSkipEmptyCells(false);
                EXPECT_EQ(Collect(*tree, *atOld), old);
                EXPECT_EQ(Collect(*tree, *atNew), seen);
            }
        }
}

// The trees keep the box an element had when it was last added: a box that changes
// while the element is in a tree, against the rule, is not seen until it is added again.
TEST(TreeProbes, ABoxChangedWithoutAddingAgainKeepsItsOldPlace)
{
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    auto atOld = streamingtest::MakeBoxDetector({-100, 4, -100}, {8, 8, 8});
    auto atNew = streamingtest::MakeBoxDetector({90, 4, 90}, {8, 8, 8});
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct}) {
        auto tree = MakeTree(kind, treeBox, 3);
        ProbeWorld w;
        SceneObject* e = w.Make(Bounds({-100, 4, -100}, {4, 4, 4}));
        tree->Add(e);
        w.Object(e).box = Bounds({90, 4, 90}, {4, 4, 4});
        EXPECT_EQ(Collect(*tree, *atOld), (std::vector<SceneObject*>{e})) << kKindNames[kind];
        EXPECT_TRUE(Collect(*tree, *atNew).empty()) << kKindNames[kind];
    }
}

// The built-in detectors are read once per traversal: a handle that moves the detector
// does not change what the traversal that called it reports.
TEST(TreeProbes, TheDetectorIsReadOnceATraversal)
{
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    auto box = streamingtest::MakeBoxDetector({0, 0, 0}, {100, 20, 100});
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct}) {
        auto tree = MakeTree(kind, treeBox, 3);
        ProbeWorld w;
        for (int i = 0; i < 20; ++i) tree->Add(w.Make(Bounds({i * 4.0f - 40, 0, 3}, {1, 1, 1})));
        box->transform()->SetPosition({0, 0, 0});
        auto still = Collect(*tree, *box);
        ASSERT_GE(still.size(), 20u);  // the linear trees report some twice
        std::vector<SceneObject*> got;
        tree->Trigger(*box, [&](SceneObject* e) {
            got.push_back(e);
            box->transform()->SetPosition({1000, 0, 1000});
        });
        EXPECT_EQ(got, still) << kKindNames[kind];
    }
}

TEST(TreeProbes, AHandleThatChangesTheReportingCellFails)
{
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    auto box = streamingtest::MakeBoxDetector({10, 0, 10}, {20, 20, 20});
    auto cam = streamingtest::MakeCameraDetector({10, 5, -60}, {0, 0, 0}, 60, 300);
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct})
        for (IDetector* d : {static_cast<IDetector*>(box.get()), static_cast<IDetector*>(cam.get())}) {
            auto tree = MakeTree(kind, treeBox, 3);
            ProbeWorld w;
            SceneObject* a = w.Make(Bounds({10, 2, 10}, {1, 1, 1}));
            SceneObject* b = w.Make(Bounds({12, 2, 12}, {1, 1, 1}));
            tree->Add(a);
            tree->Add(b);
            try {
                tree->Trigger(*d, [&](SceneObject* e) { tree->Remove(e == a ? b : a); });
                ADD_FAILURE() << kKindNames[kind] << ": no failure";
            } catch (const engine::InvalidOperationException& e) {
                EXPECT_STREQ(e.what(), "Collection was modified; enumeration operation may not execute.");
            }
        }
}

TEST(TreeProbes, RemovalsKeepEachCellInListOrder)
{
    const Bounds treeBox({0, 0, 0}, {256, 64, 256});
    auto covering = streamingtest::MakeBoxDetector({0, 0, 0}, {1000, 1000, 1000});
    auto part = streamingtest::MakeBoxDetector({-60, 0, 20}, {60, 20, 20});  // x from -90 to -30
    for (int kind : {kLinearQuad, kLinearOct, kQuad, kOct}) {
        auto tree = MakeTree(kind, treeBox, 3);
        ProbeWorld w;
        // All in one cell of every kind (x in [-96, -64], y in [0, 8], z in [16, 32]).
        for (int i = 0; i < 120; ++i) tree->Add(w.Make(Bounds({-95.0f + i * 0.25f, 4, 20}, {0.5f, 6, 0.5f})));
        std::vector<SceneObject*> order;  // newest first, as a cell reports
        auto expect = [&](const char* step) {
            EXPECT_EQ(Collect(*tree, *covering), order) << kKindNames[kind] << " " << step;
            std::vector<SceneObject*> inPart;
            for (auto* e : order)
                if (part->IsDetected(e->Bounds())) inPart.push_back(e);
            EXPECT_EQ(Collect(*tree, *part), inPart) << kKindNames[kind] << " " << step;
        };
        for (int i = 119; i >= 0; --i) order.push_back(w.items[i].get());
        expect("added");

        // Remove four in five (the cell's copy is compacted on the way), then destroy two
        // of those left.
        order.clear();
        for (int i = 119; i >= 0; --i)
            if (i % 5 == 2)
                order.push_back(w.items[i].get());
            else
                tree->Remove(w.items[i].get());
        expect("removed");
        for (int i : {2, 57}) {
            order.erase(std::find(order.begin(), order.end(), w.items[i].get()));
            w.items[i].reset();
        }
        expect("destroyed");
        for (int i : {10, 3, 55}) {
            tree->Add(w.items[i].get());
            order.insert(order.begin(), w.items[i].get());
        }
        expect("added again");
        tree->Clear();
        order.clear();
        expect("cleared");
    }
}
