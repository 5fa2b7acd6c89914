#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Support.h"
#include "streaming/BoundsEx.h"
#include "streaming/SceneTree.h"

using engine::Bounds;
using engine::Vector3;
using streamingtest::Collect;
using streamingtest::TestObject;

namespace {

struct TreeWorld {
    std::vector<std::unique_ptr<SceneObject>> items;
    SceneObject* Add(ISeparateTree<SceneObject>& tree, const Bounds& box)
    {
        items.push_back(std::make_unique<SceneObject>(std::make_shared<TestObject>("o", box)));
        tree.Add(items.back().get());
        return items.back().get();
    }
};

// The node whose list holds the element.
const SceneTreeNode<SceneObject>* HolderOf(const SceneTreeNode<SceneObject>* node, const SceneObject* e)
{
    if (node->ObjectList().Contains(e)) return node;
    for (int i = 0; i < node->ChildCount(); ++i)
        if (auto* c = node->Child(i))
            if (auto* h = HolderOf(c, e)) return h;
    return nullptr;
}

// Every existing node depth first in child-index order, each node before (pre) or after
// (post) its children, its elements front first.
void Walk(const SceneTreeNode<SceneObject>* node, bool pre, std::vector<SceneObject*>& out)
{
    auto own = [&] {
        for (auto* n = node->ObjectList().First(); n; n = n->Next()) out.push_back(n->Value());
    };
    if (pre) own();
    for (int i = 0; i < node->ChildCount(); ++i)
        if (auto* c = node->Child(i)) Walk(c, pre, out);
    if (!pre) own();
}

}  // namespace

TEST(SceneTree, PlacesElementsInTheDeepestNodeThatHoldsThem)
{
    // Root 64 x 64 x 64 at the origin; depth-5 cells are 2 wide.
    SceneTree<SceneObject> quad({0, 0, 0}, {64, 64, 64}, 5, false);
    TreeWorld w;
    SceneObject* crossing = w.Add(quad, Bounds({0, 0, 10}, {2, 2, 2}));  // crosses x = 0
    SceneObject* small = w.Add(quad, Bounds({1, 0, 1}, {1, 1, 1}));
    SceneObject* tall = w.Add(quad, Bounds({10, 0, 10}, {1, 50, 1}));  // taller than half the root
    SceneObject* outside = w.Add(quad, Bounds({100, 0, 0}, {1, 1, 1}));
    auto* root = quad.Root();
    EXPECT_EQ(HolderOf(root, crossing), root);
    EXPECT_EQ(HolderOf(root, outside), root);
    EXPECT_EQ(HolderOf(root, small)->CurrentDepth(), 5);
    EXPECT_TRUE(BoundsEx::IsBoundsContainsAnotherBounds(HolderOf(root, small)->Bounds(), small->Bounds()));
    // Quadtree children keep the full height, so the tall element still descends.
    EXPECT_GE(HolderOf(root, tall)->CurrentDepth(), 3);
    EXPECT_FLOAT_EQ(HolderOf(root, tall)->Bounds().size().y, 64);
    EXPECT_EQ(small->GetLinkedListNode<SceneObject>(0)->List(), &HolderOf(root, small)->ObjectList());

    // Adding again changes nothing.
    quad.Add(small);
    EXPECT_EQ(HolderOf(root, small)->ObjectList().Count(), 1);

    SceneTree<SceneObject> oct({0, 0, 0}, {64, 64, 64}, 5, true);
    TreeWorld w2;
    SceneObject* tallInOct = w2.Add(oct, Bounds({10, 0, 10}, {1, 50, 1}));
    EXPECT_EQ(HolderOf(oct.Root(), tallInOct), oct.Root());  // crosses y = 0 of the root

    SceneTree<SceneObject> flat({0, 0, 0}, {64, 64, 64}, 0, false);
    TreeWorld w3;
    for (int i = 0; i < 5; ++i) w3.Add(flat, Bounds({float(i), 0, 1}, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(flat.Root()->ObjectList().Count(), 5);
    EXPECT_EQ(flat.Root()->Child(0), nullptr);
}

TEST(SceneTree, RemoveAndContains)
{
    SceneTree<SceneObject> tree({0, 0, 0}, {64, 64, 64}, 5, true);
    TreeWorld w;
    SceneObject* a = w.Add(tree, Bounds({5, 5, 5}, {1, 1, 1}));
    SceneObject* b = w.Add(tree, Bounds({0, 0, 0}, {3, 3, 3}));
    SceneObject stranger(nullptr);
    EXPECT_TRUE(tree.Contains(a));
    EXPECT_TRUE(tree.Contains(b));
    EXPECT_FALSE(tree.Contains(&stranger));

    tree.Remove(&stranger);  // not stored: nothing changes
    EXPECT_TRUE(tree.Contains(a));

    tree.Remove(a);
    EXPECT_FALSE(tree.Contains(a));
    EXPECT_TRUE(a->GetNodes()->empty());  // the whole map is cleared
    EXPECT_TRUE(tree.Contains(b));
    tree.Remove(a);
    EXPECT_TRUE(tree.Contains(b));

    // An element stored in another tree is not removed from it by this one.
    SceneTree<SceneObject> other({0, 0, 0}, {64, 64, 64}, 5, true);
    other.Add(b);
    tree.Remove(b);  // b's map now names the other tree's node under code 0
    EXPECT_TRUE(other.Contains(b));

    // Clear empties the lists but keeps the nodes.
    SceneObject* c = w.Add(tree, Bounds({20, 20, 20}, {1, 1, 1}));
    tree.Clear();
    EXPECT_FALSE(tree.Contains(c));
    EXPECT_NE(tree.Root()->Child(7), nullptr);
    EXPECT_TRUE(c->GetNodes() && c->GetNodes()->size() == 1);  // node maps are left alone
}

TEST(SceneTree, ReportingOrderOfBoxAndFrustumTraversals)
{
    SceneTree<SceneObject> tree({0, 0, 0}, {64, 64, 64}, 5, false);
    TreeWorld w;
    SceneObject* rootOld = w.Add(tree, Bounds({0, 0, 3}, {1, 1, 1}));  // crosses x = 0: root
    SceneObject* deep = w.Add(tree, Bounds({3, 0, 3}, {0.5f, 0.5f, 0.5f}));
    SceneObject* rootNew = w.Add(tree, Bounds({0, 0, 5}, {1, 1, 1}));
    SceneObject* deepLowX = w.Add(tree, Bounds({-3, 0, 3}, {0.5f, 0.5f, 0.5f}));

    // Box detector covering everything: children (index order) before the node's own
    // elements, newest first within a node.
    auto box = streamingtest::MakeBoxDetector({0, 0, 0}, {200, 200, 200});
    EXPECT_EQ(Collect(tree, *box), (std::vector<SceneObject*>{deepLowX, deep, rootNew, rootOld}));

    // Frustum: the node's own elements before its children.
    auto cam = streamingtest::MakeCameraDetector({0, 0, -40}, {0, 0, 0}, 90, 500);
    EXPECT_EQ(Collect(tree, *cam), (std::vector<SceneObject*>{rootNew, rootOld, deepLowX, deep}));

    // No callback when the detector misses the root box, not even for root elements
    // that reach beyond it.
    SceneObject* beyond = w.Add(tree, Bounds({40, 0, 0}, {20, 20, 20}));
    auto far = streamingtest::MakeBoxDetector({45, 0, 0}, {4, 4, 4});
    EXPECT_TRUE(far->IsDetected(beyond->Bounds()));
    EXPECT_TRUE(Collect(tree, *far).empty());
    auto lookingAway = streamingtest::MakeCameraDetector({0, 0, -40}, {0, 180, 0}, 60, 500);
    EXPECT_TRUE(Collect(tree, *lookingAway).empty());
}

TEST(SceneTree, RandomWorldsAgainstBruteForce)
{
    std::mt19937 rng(1234);
    std::size_t reports = 0;
    for (bool ocTree : {false, true})
        for (bool clustered : {false, true}) {
            SceneTree<SceneObject> tree({0, 0, 0}, {256, 64, 256}, 5, ocTree);
            TreeWorld w;
            // Some elements lie partly or wholly outside the root box.
            for (auto& b : streamingtest::RandomBoxes(rng, 400, {-140, -40, -140}, {140, 40, 140}, 12, clustered))
                w.Add(tree, b);

            // Every element sits in a node whose box contains it (or the root), and no
            // child of that node could hold it.
            for (auto& item : w.items) {
                auto* holder = HolderOf(tree.Root(), item.get());
                ASSERT_NE(holder, nullptr);
                if (holder != tree.Root()) {
                    EXPECT_TRUE(BoundsEx::IsBoundsContainsAnotherBounds(holder->Bounds(), item->Bounds()));
                }
            }

            std::vector<std::shared_ptr<IDetector>> detectors;
            std::uniform_real_distribution<float> u(-1, 1);
            for (int i = 0; i < 12; ++i) {
                detectors.push_back(streamingtest::MakeBoxDetector({u(rng) * 150, u(rng) * 30, u(rng) * 150},
                                                                   {40 + 60 * u(rng), 30, 40 + 60 * u(rng)})
                                        .shared());
                detectors.push_back(streamingtest::MakeCameraDetector({u(rng) * 100, 20 + 10 * u(rng), u(rng) * 100},
                                                                      {20 + 15 * u(rng), 180 * u(rng), 0}, 60, 200)
                                        .shared());
            }
            for (auto& d : detectors) {
                auto got = Collect(tree, *d);
                // Each element at most once, exactly the detected ones.
                std::set<SceneObject*> unique(got.begin(), got.end());
                ASSERT_EQ(unique.size(), got.size());
                bool rootVisited =
                    d->UseCameraCulling()
                        ? !streaming::CornerCodes(*d, tree.Bounds().min(), tree.Bounds().max()).IsCulled()
                        : d->IsDetected(tree.Bounds());
                std::set<SceneObject*> expected;
                if (rootVisited)
                    for (auto& item : w.items)
                        if (d->IsDetected(item->Bounds())) expected.insert(item.get());
                EXPECT_EQ(unique, expected);
                reports += got.size();

                // Order: depth first in child-index order, children first for boxes,
                // the node first for frustums.
                std::vector<SceneObject*> walk;
                Walk(tree.Root(), d->UseCameraCulling(), walk);
                std::vector<SceneObject*> ordered;
                for (auto* e : walk)
                    if (expected.count(e)) ordered.push_back(e);
                EXPECT_EQ(got, ordered);
            }
        }
    EXPECT_GT(reports, 1000u);  // the worlds and detectors do meet
}
