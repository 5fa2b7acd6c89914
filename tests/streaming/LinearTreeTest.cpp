#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "Support.h"
#include "streaming/CullingGrid.h"
#include "streaming/LinearSceneOcTree.h"
#include "streaming/LinearSceneQuadTree.h"

using engine::Bounds;
using engine::Vector3;
using streamingtest::Collect;
using streamingtest::TestObject;
using Quad = LinearSceneQuadTree<SceneObject>;
using Oct = LinearSceneOcTree<SceneObject>;

namespace {

// An octree or a quadtree over the box centred at `center`.
std::unique_ptr<LinearSceneTree<SceneObject>> MakeTree(bool oct, const Vector3& center, const Vector3& size, int depth)
{
    if (oct) return std::make_unique<Oct>(center, size, depth);
    return std::make_unique<Quad>(center, size, depth);
}

struct World {
    std::vector<std::unique_ptr<SceneObject>> items;
    SceneObject* Make(const Bounds& box)
    {
        items.push_back(std::make_unique<SceneObject>(std::make_shared<TestObject>("o", box)));
        return items.back().get();
    }
};

std::vector<std::uint32_t> Codes(const SceneObject* e)
{
    std::vector<std::uint32_t> out;
    if (auto* nodes = e->GetNodes())
        for (auto& [code, node] : *nodes) out.push_back(code);
    std::sort(out.begin(), out.end());
    return out;
}

bool Overlaps(float amin, float amax, float bmin, float bmax) { return amin <= bmax && bmin <= amax; }

// What a linear tree must report, computed cell by cell from the grid: the leaf cells a
// detector reaches in the order of a depth-first walk over child indices, and in each the
// detected elements that touch it, newest first.
std::vector<SceneObject*> Oracle(bool oct, int depth, const Bounds& tree, const std::vector<SceneObject*>& added,
                                 IDetector& d)
{
    const int cols = 1 << depth, ny = oct ? cols : 1;
    const Vector3 mn = tree.min(), size = tree.size();
    auto cellBox = [&](int level, int x, int y, int z) {
        const float n = float(1 << level);
        Vector3 delta(size.x / n, oct ? size.y / n : size.y, size.z / n);
        Vector3 lo(mn.x + x * delta.x, oct ? mn.y + y * delta.y : mn.y, mn.z + z * delta.z);
        Bounds b;
        b.SetMinMax(lo, lo + delta);
        return b;
    };
    auto reached = [&](int x, int y, int z) {
        if (!d.UseCameraCulling()) {
            // Each level keeps the lower half when its centre is at or above the box's
            // minimum and the upper half when it is at or below the maximum.
            d.IsDetected(Bounds());  // refresh the detection box
            Bounds det = static_cast<SceneTransformDetector&>(d).DetectionBounds();
            auto side = [&](int index, float lo, float extent, float dmin, float dmax) {
                for (int level = 0; level < depth; ++level) {
                    int parent = index >> (depth - level);
                    float centre = lo + (parent + 0.5f) * extent / float(1 << level);
                    bool upper = (index >> (depth - level - 1)) & 1;
                    if (upper ? !(centre <= dmax) : !(centre >= dmin)) return false;
                }
                return true;
            };
            return side(x, mn.x, size.x, det.min().x, det.max().x) && side(z, mn.z, size.z, det.min().z, det.max().z) &&
                   (!oct || side(y, mn.y, size.y, det.min().y, det.max().y));
        }
        for (int level = 0; level <= depth; ++level) {
            int s = depth - level;
            Bounds c = cellBox(level, x >> s, y >> s, z >> s);
            if (streaming::CornerCodes(d, c.min(), c.max()).IsCulled()) return false;
        }
        return true;
    };
    struct Cell {
        std::uint64_t key;
        int x, y, z;
    };
    std::vector<Cell> cells;
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < ny; ++y)
            for (int z = 0; z < cols; ++z) {
                std::uint64_t key = 0;
                for (int b = depth - 1; b >= 0; --b) {
                    int digit = oct ? 4 * ((x >> b) & 1) + 2 * ((y >> b) & 1) + ((z >> b) & 1)
                                    : 2 * ((x >> b) & 1) + ((z >> b) & 1);
                    key = key * (oct ? 8 : 4) + digit;
                }
                cells.push_back({key, x, y, z});
            }
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.key < b.key; });

    std::vector<SceneObject*> out;
    for (auto& cell : cells) {
        if (!reached(cell.x, cell.y, cell.z)) continue;
        Bounds c = cellBox(depth, cell.x, cell.y, cell.z);
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            Bounds e = (*it)->Bounds();
            if (!tree.Intersects(e)) continue;
            bool touches = Overlaps(c.min().x, c.max().x, e.min().x, e.max().x) &&
                           Overlaps(c.min().z, c.max().z, e.min().z, e.max().z) &&
                           (!oct || Overlaps(c.min().y, c.max().y, e.min().y, e.max().y));
            if (touches && d.IsDetected(e)) out.push_back(*it);
        }
    }
    return out;
}

}  // namespace

TEST(LinearTrees, MortonCodesOfGridCells)
{
    EXPECT_EQ(Quad::Morton2(1, 0), 1u);
    EXPECT_EQ(Quad::Morton2(0, 1), 2u);
    EXPECT_EQ(Quad::Morton2(3, 5), 39u);
    EXPECT_EQ(Quad::Morton2(31, 31), 1023u);
    EXPECT_EQ(Quad::Part1By1(0xFFFF), 0x55555555u);
    EXPECT_EQ(Oct::Morton3(1, 1, 1), 7u);
    EXPECT_EQ(Oct::Morton3(2, 0, 0), 8u);
    EXPECT_EQ(Oct::Morton3(0, 0, 1), 4u);
    EXPECT_EQ(Oct::Part1By2(0x3FF), 0x09249249u);

    // A 32 x 32 grid of unit cells from the origin: the cell (x 3, z 5) has code 39.
    Quad quad({16, 0, 16}, {32, 10, 32}, 5);
    EXPECT_EQ(quad.Cols(), 32);
    EXPECT_EQ(quad.Morton2FromWorldPos(3.5f, 5.5f), 39u);
    World w;
    SceneObject* e = w.Make(Bounds({3.5f, 0, 5.5f}, {0.5f, 0.5f, 0.5f}));
    quad.Add(e);
    EXPECT_EQ(Codes(e), (std::vector<std::uint32_t>{39}));
    ASSERT_EQ(quad.Nodes().count(39), 1u);

    Oct oct({4, 4, 4}, {8, 8, 8}, 3);
    SceneObject* o = w.Make(Bounds({1.5f, 1.5f, 1.5f}, {0.5f, 0.5f, 0.5f}));
    oct.Add(o);
    EXPECT_EQ(Codes(o), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(oct.Morton3FromWorldPos(2.5f, 0.5f, 0.5f), 8u);
}

TEST(LinearTrees, ElementsGoIntoEveryCellTheyTouch)
{
    Quad quad({16, 0, 16}, {32, 10, 32}, 5);
    World w;
    // Max x exactly on the border between cells x 2 and x 3: stored in both.
    SceneObject* border = w.Make(Bounds({2.625f, 0, 0.5f}, {0.75f, 1, 0.5f}));
    quad.Add(border);
    EXPECT_EQ(Codes(border), (std::vector<std::uint32_t>{Quad::Morton2(2, 0), Quad::Morton2(3, 0)}));

    // Touching the tree box only at its face: stored; wholly outside: not.
    SceneObject* face = w.Make(Bounds({-0.5f, 0, 10.5f}, {1, 1, 0.5f}));
    SceneObject* outside = w.Make(Bounds({-2, 0, 10}, {1, 1, 1}));
    quad.Add(face);
    quad.Add(outside);
    EXPECT_EQ(Codes(face), (std::vector<std::uint32_t>{Quad::Morton2(0, 10)}));
    EXPECT_EQ(outside->GetNodes(), nullptr);
    EXPECT_FALSE(quad.Contains(outside));

    // A big element covers a block of cells; removal takes it out of all of them.
    SceneObject* big = w.Make(Bounds({8.5f, 0, 8.5f}, {2.5f, 1, 0.5f}));  // x 7.25..9.75, z 8.25..8.75
    quad.Add(big);
    EXPECT_EQ(Codes(big).size(), 3u);
    EXPECT_TRUE(quad.Contains(big));
    quad.Remove(big);
    EXPECT_FALSE(quad.Contains(big));
    EXPECT_TRUE(big->GetNodes()->empty());
    quad.Remove(big);  // again: nothing
    EXPECT_TRUE(quad.Contains(border));
    EXPECT_EQ(quad.Nodes().count(Quad::Morton2(8, 8)), 1u);  // empty leaves stay

    // Adding twice stores twice; the node map keeps the newer nodes.
    quad.Add(border);
    EXPECT_EQ(quad.Nodes().at(Quad::Morton2(2, 0)).Datas().Count(), 2);
    auto box = streamingtest::MakeBoxDetector({2, 0, 0.5f}, {3, 3, 0.5f});
    EXPECT_EQ(Collect(quad, *box).size(), 4u);  // twice per cell, in two cells

    quad.Clear();
    EXPECT_TRUE(quad.Nodes().empty());
    EXPECT_EQ(Codes(border).size(), 2u);  // node maps are left alone
    EXPECT_TRUE(Collect(quad, *box).empty());
}

TEST(LinearTrees, DepthZeroIsOneCellForBothTraversals)
{
    for (bool oct : {false, true}) {
        auto tree = MakeTree(oct, Vector3(0, 0, 0), Vector3(100, 100, 100), 0);
        World w;
        std::vector<SceneObject*> added;
        for (int i = 0; i < 6; ++i) {
            added.push_back(w.Make(Bounds({i * 15.0f - 40, 0, 0}, {2, 2, 2})));
            tree->Add(added.back());
        }
        EXPECT_EQ(tree->Nodes().size(), 1u);
        EXPECT_EQ(tree->Nodes().count(0), 1u);
        for (auto* e : added) EXPECT_EQ(Codes(e), (std::vector<std::uint32_t>{0}));

        auto box = streamingtest::MakeBoxDetector({-40, 0, 0}, {64, 4, 4});  // the first three
        EXPECT_EQ(Collect(*tree, *box), (std::vector<SceneObject*>{added[2], added[1], added[0]}));
        auto cam = streamingtest::MakeCameraDetector({0, 0, -200}, {0, 0, 0}, 60, 1000);
        EXPECT_EQ(Collect(*tree, *cam).size(), 6u);
    }
}

TEST(LinearTrees, QuadCellsAreFullHeightColumns)
{
    Quad quad({0, 0, 0}, {64, 20, 64}, 3);
    World w;
    SceneObject* high = w.Make(Bounds({4, 500, 4}, {1, 1, 1}));  // far above the tree box
    SceneObject* low = w.Make(Bounds({4, 0, 4}, {1, 1, 1}));
    quad.Add(high);  // outside the tree box: not stored
    quad.Add(low);
    EXPECT_EQ(high->GetNodes(), nullptr);

    // An element high up but inside the tree box is tested whenever its column is seen,
    // even by a camera that sees only the top of the column.
    SceneObject* top = w.Make(Bounds({4, 9.5f, 4}, {1, 1, 1}));
    quad.Add(top);
    auto cam = streamingtest::MakeCameraDetector({4, 9.5f, -40}, {0, 0, 0}, 10, 200);
    ASSERT_TRUE(cam->IsDetected(top->Bounds()));
    ASSERT_FALSE(cam->IsDetected(low->Bounds()));
    EXPECT_EQ(Collect(quad, *cam), (std::vector<SceneObject*>{top}));
}

TEST(LinearTrees, RandomWorldsAgainstTheCellOracle)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-1, 1);
    const Bounds box({0, 0, 0}, {256, 64, 256});
    std::size_t reports = 0;
    for (bool oct : {false, true})
        for (int depth : {3, 4})
            for (bool clustered : {false, true}) {
                auto tree = MakeTree(oct, box.center, box.size(), depth);
                ASSERT_TRUE(tree->GridIsExact());
                World w;
                std::vector<SceneObject*> added;
                for (auto& b : streamingtest::RandomBoxes(rng, 300, {-140, -40, -140}, {140, 40, 140}, 20, clustered)) {
                    added.push_back(w.Make(b));
                    tree->Add(added.back());
                }
                for (int i = 0; i < 10; ++i) {
                    auto boxDet = streamingtest::MakeBoxDetector({u(rng) * 150, u(rng) * 30, u(rng) * 150},
                                                                 {50 + 40 * u(rng), 20, 50 + 40 * u(rng)});
                    auto camDet = streamingtest::MakeCameraDetector({u(rng) * 100, 20 + 10 * u(rng), u(rng) * 100},
                                                                    {20 + 15 * u(rng), 180 * u(rng), 0}, 60, 200);
                    for (IDetector* d :
                         {static_cast<IDetector*>(boxDet.get()), static_cast<IDetector*>(camDet.get())}) {
                        auto expected = Oracle(oct, depth, box, added, *d);
                        reports += expected.size();
                        tree->SetSkipEmptyCells(true);
                        EXPECT_EQ(Collect(*tree, *d), expected) << "oct " << oct << " depth " << depth;
                        tree->SetSkipEmptyCells(false);
                        EXPECT_EQ(Collect(*tree, *d), expected) << "plain recursion";
                    }
                }
            }
    EXPECT_GT(reports, 2000u);  // the worlds and detectors do meet
}

// A tree box whose halvings round, so that the centres the recursion cuts at lie an ulp
// or so off the grid's lines: box detectors with faces on those centres and a few ulps
// either side meet the skipping walk, which finds its leaves without descending, where
// they meet the recursion as written.
TEST(LinearTrees, SkippingWalksMeetTheRecursionOnRoundedCellBorders)
{
    std::mt19937 rng(5);
    const Bounds box({0.3f, 5.1f, -0.7f}, {301.3f, 77.7f, 249.1f});
    std::size_t reports = 0;
    for (bool oct : {false, true})
        for (int depth : {3, 4}) {
            auto tree = MakeTree(oct, box.center, box.size(), depth);
            ASSERT_TRUE(tree->GridIsExact());
            World w;
            for (auto& b : streamingtest::RandomBoxes(rng, 300, box.min(), box.max(), 20)) tree->Add(w.Make(b));
            // Per axis, the inner centres as the recursion computes them, and their neighbours.
            std::vector<float> borders[3];
            for (int axis = 0; axis < 3; ++axis) {
                std::vector<float> centres{box.center[axis]};
                float size = box.size()[axis];
                for (int level = 0; level < depth; ++level) {
                    std::vector<float> next;
                    for (float c : centres) {
                        for (float v = c, k = 0; k < 3; ++k, v = std::nextafter(v, INFINITY))
                            borders[axis].push_back(v);
                        for (float v = c, k = 0; k < 3; ++k, v = std::nextafter(v, -INFINITY))
                            borders[axis].push_back(v);
                        next.push_back(c - size / 2 / 2);
                        next.push_back(c + size / 2 / 2);
                    }
                    centres.swap(next);
                    size /= 2;
                }
            }
            std::uniform_int_distribution<std::size_t> pick(0, 1u << 20);
            auto border = [&](int axis) { return borders[axis][pick(rng) % borders[axis].size()]; };
            for (int i = 0; i < 400; ++i) {
                // Flat boxes have both faces on a border; the others one.
                const Vector3 size = i % 2 ? Vector3(0, 0, 0) : Vector3(40, 10, 40);
                const Vector3 at(border(0) - size.x / 2, border(1) - size.y / 2, border(2) + size.z / 2);
                auto d = streamingtest::MakeBoxDetector(at, size);
                tree->SetSkipEmptyCells(true);
                auto skipping = Collect(*tree, *d);
                tree->SetSkipEmptyCells(false);
                EXPECT_EQ(skipping, Collect(*tree, *d)) << "oct " << oct << " depth " << depth << " box " << i;
                reports += skipping.size();
            }
        }
    EXPECT_GT(reports, 2000u);
}

TEST(LinearTrees, SkippingEmptyCellsSavesCodeRequests)
{
    // A road along x at one z: most of the grid is empty.
    Oct oct({0, 0, 0}, {1024, 128, 1024}, 5);
    World w;
    for (int i = 0; i < 200; ++i) oct.Add(w.Make(Bounds({-500 + i * 5.0f, 0, 100}, {2, 2, 2})));
    auto cam = streamingtest::MakeCameraDetector({0, 40, -300}, {10, 0, 0}, 60, 1000);
    streamingtest::CountingDetector counted(*cam);

    auto pruned = Collect(oct, counted);
    long prunedCodes = counted.codeCalls;
    counted.codeCalls = 0;
    oct.SetSkipEmptyCells(false);
    auto plain = Collect(oct, counted);
    EXPECT_EQ(pruned, plain);
    EXPECT_FALSE(pruned.empty());
    EXPECT_LT(prunedCodes * 10, counted.codeCalls) << prunedCodes << " vs " << counted.codeCalls;
}

TEST(LinearTrees, RemoveRejectsForeignNodesAndDepthIsBounded)
{
    Quad quad({0, 0, 0}, {64, 64, 64}, 2);
    World w;
    SceneObject* e = w.Make(Bounds({1, 0, 1}, {1, 1, 1}));
    quad.Add(e);
    // A node of another list type under a code with a leaf: invalid cast.
    class Other : public SceneObject {
    public:
        using SceneObject::SceneObject;
    };
    streaming::LinkedList<Other> foreign;
    Other o(nullptr);
    std::uint32_t code = Codes(e)[0];
    e->SetLinkedListNode(code, foreign.AddFirst(&o));
    EXPECT_THROW(quad.Remove(e), engine::InvalidCastException);

    EXPECT_EQ(Quad({0, 0, 0}, {1, 1, 1}, 40).MaxDepth(), 16);
    EXPECT_EQ(Oct({0, 0, 0}, {1, 1, 1}, 40).MaxDepth(), 10);
    EXPECT_EQ(Quad({0, 0, 0}, {1, 1, 1}, -2).MaxDepth(), 0);

    // A flat box gives an octree axis of zero cells: codes stay defined, traversals work.
    Oct flat({0, 0, 0}, {64, 0, 64}, 3);
    EXPECT_FALSE(flat.GridIsExact());
    SceneObject* f = w.Make(Bounds({1, 0, 1}, {1, 0, 1}));
    flat.Add(f);
    auto box = streamingtest::MakeBoxDetector({0, 0, 0}, {10, 10, 10});
    EXPECT_FALSE(Collect(flat, *box).empty());
}

// A world handed over at once fills the same leaves, in the same order, as the same world
// added element by element: the same node maps, the same reports, and removing works the
// same afterwards. The range holds what Add meets: a null, boxes outside the tree, an
// element twice and one already in the tree whose box changed since.
TEST(LinearTrees, AddRangeBuildsTheTreeOfAddingOneByOne)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Bounds box : {Bounds({0, 0, 0}, {256, 64, 256}), Bounds({3.3f, 0, -7.1f}, {1000.7f, 64, 333.3f})})
        for (int depth : {0, 3, 5}) {
            // The deepest worlds have more entries than one run of the fill stores.
            const auto boxes =
                streamingtest::RandomBoxes(rng, depth == 5 ? 12000 : 600, box.min() - Vector3(30, 30, 30),
                                           box.max() + Vector3(30, 30, 30), 25, true);
            World one, bulk;
            for (auto& b : boxes) one.Make(b), bulk.Make(b);
            Quad byOne(box.center, box.size(), depth), byRange(box.center, box.size(), depth);
            // Element 0 is in both trees before the range and gets a new box, which the
            // range's adds must bring to its first entries.
            byOne.Add(one.items[0].get());
            byRange.Add(bulk.items[0].get());
            for (World* w : {&one, &bulk})
                static_cast<streamingtest::TestObject&>(*w->items[0]->TargetObj()).box.center += Vector3(9, 0, 9);
            auto order = [](World& w) {
                std::vector<SceneObject*> out;
                for (auto& item : w.items) out.push_back(item.get());
                out.insert(out.begin() + 100, nullptr);
                out.push_back(w.items[7].get());
                return out;
            };
            const auto oneOrder = order(one), bulkOrder = order(bulk);
            for (SceneObject* e : oneOrder) byOne.Add(e);
            byRange.AddRange(bulkOrder);

            std::map<const SceneObject*, int> indexOf;
            for (std::size_t i = 0; i < one.items.size(); ++i) {
                indexOf[one.items[i].get()] = static_cast<int>(i);
                indexOf[bulk.items[i].get()] = static_cast<int>(i);
            }
            auto indices = [&](const std::vector<SceneObject*>& es) {
                std::vector<int> out;
                for (auto* e : es) out.push_back(indexOf.at(e));
                return out;
            };
            auto leaves = [&](const Quad& tree) {
                std::map<std::uint32_t, std::vector<int>> out;
                for (auto& [code, leaf] : tree.Nodes()) {
                    auto& entries = out[code];
                    leaf.Datas().ForEach([&](SceneObject* e) { entries.push_back(indexOf.at(e)); });
                }
                return out;
            };
            const auto oneLeaves = leaves(byOne);
            ASSERT_EQ(leaves(byRange), oneLeaves) << "depth " << depth;
            ASSERT_EQ(byRange.Nodes().size(), byOne.Nodes().size());
            for (std::size_t i = 0; i < one.items.size(); ++i) {
                std::vector<std::uint32_t> a, b;
                if (auto* nodes = one.items[i]->GetNodes())
                    for (auto& [code, node] : *nodes) a.push_back(code);
                if (auto* nodes = bulk.items[i]->GetNodes())
                    for (auto& [code, node] : *nodes) b.push_back(code);
                ASSERT_EQ(b, a) << "element " << i;
            }

            auto sameReports = [&](const char* when) {
                std::size_t reports = 0;
                for (int i = 0; i < 8; ++i) {
                    auto boxDet = streamingtest::MakeBoxDetector({u(rng) * 150, u(rng) * 30, u(rng) * 150},
                                                                 {60 + 40 * u(rng), 20, 60 + 40 * u(rng)});
                    auto camDet = streamingtest::MakeCameraDetector({u(rng) * 100, 20 + 10 * u(rng), u(rng) * 100},
                                                                    {20 + 15 * u(rng), 180 * u(rng), 0}, 60, 200);
                    for (IDetector* d :
                         {static_cast<IDetector*>(boxDet.get()), static_cast<IDetector*>(camDet.get())}) {
                        const auto expected = indices(Collect(byOne, *d));
                        reports += expected.size();
                        EXPECT_EQ(indices(Collect(byRange, *d)), expected) << when << ", depth " << depth;
                    }
                }
                EXPECT_GT(reports, 100u) << when;  // the detectors do meet the world
            };
            sameReports("after the fill");
            for (std::size_t i = 0; i < one.items.size(); i += 3) {
                byOne.Remove(one.items[i].get());
                byRange.Remove(bulk.items[i].get());
            }
            EXPECT_EQ(leaves(byRange), leaves(byOne));
            sameReports("after removing every third");
        }
}
