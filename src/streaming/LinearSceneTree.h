#pragma once
// The pointerless trees: the tree's box is a regular grid of 2^maxDepth leaf cells per
// divided axis, and only the leaf cells exist, in a hash map under the Morton code of
// their grid position. An element is stored in every leaf cell its box touches. The inner
// levels exist only as a recursion over cell centres and sizes.
//
// The plain recursion descends into every cell the detector does not rule out, whether
// or not any leaf lies below it. The trees also keep, per level, which cells have a leaf
// below them, and skip the others: the detectors' code functions have no side effects,
// so what is reported, and in which order, stays the same. Skipping relies on the leaf
// codes computed from the cell centres being the codes of the recursion's path; the
// constructor checks that for every leaf column of the grid and falls back to the plain
// recursion for a box whose floats would not allow it. The skipping walk also reports a
// cell untested when the detector's probe covers it (see DetectorProbe.h), and a box
// detector's query over a small block of cells goes to its leaves without the descent
// (VisitBoxLeaves).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/math/Bounds.h"
#include "streaming/CellList.h"
#include "streaming/DetectorProbe.h"
#include "streaming/ISeparateTree.h"
#include "streaming/LinkedList.h"

template <SceneTreeElement T>
class LinearSceneTreeLeaf {
public:
    explicit LinearSceneTreeLeaf(const void* owner = nullptr) { m_DataList.SetOwner(owner); }
    LinearSceneTreeLeaf(const LinearSceneTreeLeaf&) = delete;
    LinearSceneTreeLeaf& operator=(const LinearSceneTreeLeaf&) = delete;

    const streaming::LinkedList<T>& Datas() const { return m_DataList; }
    // Adds at the front; the caller keeps the node in the element's node map. The leaf
    // tests the element with `box`, the element's box (see CellList).
    streaming::NodePtr<streaming::LinkedListNode<T>> Insert(T* obj, const engine::Bounds& box)
    {
        return m_DataList.AddFirst(obj, box);
    }
    streaming::NodePtr<streaming::LinkedListNode<T>> Insert(T* obj) { return Insert(obj, obj->Bounds()); }
    void Reserve(std::size_t count) { m_DataList.Reserve(count); }

    // Asks the detector about every element's box as the element gives it now.
    template <class Handle>
    void Trigger(IDetector& detector, Handle&& handle)
    {
        if (IsEmptyHandle(handle)) return;
        m_DataList.ForEach([&](T* e) {
            if (detector.IsDetected(e->Bounds())) handle(e);
        });
    }
    // The same through a probe and the boxes the leaf keeps; `known`: the probe's tests
    // that no box reaching the cell can fail.
    template <class Probe, class Handle>
    void TriggerWith(Probe& probe, Handle& handle, int known = 0)
    {
        if (!IsEmptyHandle(handle)) streaming::ReportDetected(probe, m_DataList, handle, known);
    }
    bool Contains(T* item) const { return m_DataList.Contains(item); }
    void Prefetch() const { m_DataList.Prefetch(); }
    bool Unlink(streaming::LinkedListNode<T>* node) { return m_DataList.Remove(node); }
    void RefreshBox(const T* item, const engine::Bounds& box) { m_DataList.RefreshBox(item, box); }

private:
    streaming::CellList<T> m_DataList;
};

template <SceneTreeElement T>
class LinearSceneTree : public ISeparateTree<T> {
public:
    using Leaf = LinearSceneTreeLeaf<T>;

    engine::Bounds Bounds() const override { return m_Bounds; }
    int MaxDepth() const override { return m_MaxDepth; }
    int Cols() const { return m_Cols; }
    const std::unordered_map<std::uint32_t, Leaf>& Nodes() const { return m_Nodes; }

    // Every leaf goes; the elements' node maps are left alone.
    void Clear() override
    {
        m_Nodes.clear();
        std::fill(m_LeafIndex.begin(), m_LeafIndex.end(), nullptr);
        for (auto& level : m_Levels) {
            std::fill(level.bits.begin(), level.bits.end(), 0);
            level.set.clear();
        }
    }

    bool Contains(T* item) const override
    {
        if (!item) return false;
        for (auto& [code, leaf] : m_Nodes)
            if (leaf.Contains(item)) return true;
        return false;
    }

    // Unlinks the element from every leaf its node map names; the map is cleared.
    void Remove(T* item) override
    {
        if (!item) return;
        streaming::ListNodeMap* nodes = item->GetNodes();
        if (!nodes) return;
        for (auto& [code, node] : *nodes) {
            Leaf* leaf = FindLeaf(code);
            if (!leaf || !node) continue;
            auto* typed = dynamic_cast<streaming::LinkedListNode<T>*>(node.get());
            if (!typed) throw engine::InvalidCastException("Specified cast is not valid.");
            if (typed->List() == &leaf->Datas()) leaf->Unlink(typed);
        }
        nodes->Clear();
    }

    // Whether traversals skip the cells under which no leaf exists (the default). Off,
    // they run the recursion as written: every grid point's code and every element's box
    // asked of the detector and the element, every leaf looked up in the map. Both report
    // the same.
    void SetSkipEmptyCells(bool on) { m_SkipEmptyCells = on; }
    bool SkipEmptyCells() const { return m_SkipEmptyCells; }
    // False when the box's floats make leaf codes differ from the recursion's cells, in
    // which case the plain recursion always runs.
    bool GridIsExact() const { return m_GridExact; }

protected:
    // `dims` is 2 for the quadtree, 3 for the octree; the depth is kept within what a
    // 32-bit Morton code of that many axes can hold.
    LinearSceneTree(engine::Vector3 center, engine::Vector3 size, int maxDepth, int maxSupportedDepth, int dims)
        : m_MaxDepth(std::clamp(maxDepth, 0, maxSupportedDepth)),
          m_Bounds(center, size),
          m_Cols(1 << m_MaxDepth),
          m_Dims(dims)
    {
        m_Reach.Include(m_Bounds);
        const int leafBits = dims * m_MaxDepth;
        if (leafBits <= kDenseLeafBits) m_LeafIndex.assign(std::size_t{1} << leafBits, nullptr);
        m_Levels.resize(static_cast<std::size_t>(m_MaxDepth) + 1);
        for (int d = 1; d <= m_MaxDepth; ++d) {
            Level& level = m_Levels[d];
            level.dense = dims * d <= kDenseLevelBits;
            if (level.dense) level.bits.assign(std::max<std::size_t>(1, (std::size_t{1} << (dims * d)) / 64), 0);
        }
    }

    // Rounds towards minus infinity; NaN and values beyond the int range give the
    // platform's "integer indefinite" (the minimum int) instead of undefined behaviour.
    static std::int32_t FloorToInt(float v)
    {
        float f = std::floor(v);
        if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(f);
    }

    // The two children of a cell along one axis: half the size, centre moved by half of
    // that. Every traversal and insertion goes through here, so they meet the same floats.
    static float ChildSize(float size) { return size / 2; }
    static float ChildCenter(float center, float childSize, int upper)
    {
        return upper ? center + childSize / 2 : center - childSize / 2;
    }

    // Cuts one divided axis (0 for x, 1 for y, 2 for z; in the order of the Morton
    // digits' bits) as the recursion does, down to the leaves: checks that the index
    // computed from every leaf centre is the leaf's place on the grid, and keeps what
    // the box walk needs to know of every leaf column (see Column).
    void CheckAxis(int axis, float delta)
    {
        if (!m_GridExact) return;
        const float min = m_Bounds.min()[axis];
        std::vector<float> centers{m_Bounds.center[axis]};
        std::vector<Column> columns{{min, m_Bounds.max()[axis], INFINITY, -INFINITY, 0}};
        float size = m_Bounds.size()[axis];
        for (int d = 0; d < m_MaxDepth; ++d) {
            std::vector<float> nextCenters;
            std::vector<Column> next;
            nextCenters.reserve(centers.size() * 2);
            next.reserve(centers.size() * 2);
            const float childSize = ChildSize(size);
            for (std::size_t i = 0; i < centers.size(); ++i) {
                const float c = centers[i];
                const Column& col = columns[i];
                nextCenters.push_back(ChildCenter(c, childSize, 0));
                next.push_back({col.lo, c, std::min(col.lower, c), col.upper, 0});
                nextCenters.push_back(ChildCenter(c, childSize, 1));
                next.push_back({c, col.hi, col.lower, std::max(col.upper, c), 0});
            }
            centers.swap(nextCenters);
            columns.swap(next);
            size = childSize;
        }
        for (std::size_t i = 0; i < centers.size(); ++i) {
            if (FloorToInt((centers[i] - min) / delta) != static_cast<std::int32_t>(i)) {
                m_GridExact = false;
                return;
            }
            for (int bit = 0; bit < m_MaxDepth; ++bit)
                columns[i].spread |= static_cast<std::uint32_t>((i >> bit) & 1u) << (bit * m_Dims);
            // The box walk takes the columns it reaches for a range.
            if (i > 0 && i + 1 < centers.size() && !(columns[i].lower >= columns[i - 1].lower)) m_LeafRanges = false;
            if (i > 1 && !(columns[i].upper >= columns[i - 1].upper)) m_LeafRanges = false;
        }
        m_Axes.push_back({axis, std::move(columns)});
    }

    // How a traversal runs: as written (SetSkipEmptyCells(false)); over every cell but
    // through a probe and the leaves' boxes (a grid whose leaf codes cannot be trusted);
    // or skipping empty cells.
    enum class Walk { Literal, Plain, Skip };
    Walk WalkMode() const { return !m_SkipEmptyCells ? Walk::Literal : m_GridExact ? Walk::Skip : Walk::Plain; }

    // Runs fn(probe, mode) with the probe and mode constants of this traversal.
    template <class Fn>
    void Dispatch(IDetector& detector, Fn&& fn)
    {
        using C = std::integral_constant<Walk, Walk::Literal>;
        switch (WalkMode()) {
            case Walk::Literal: {
                streaming::VirtualProbe probe(detector);
                fn(probe, C{});
                return;
            }
            case Walk::Plain:
                streaming::WithProbe(detector, [&](auto& probe) {
                    probe.SetReach(m_Reach.Value());
                    fn(probe, std::integral_constant<Walk, Walk::Plain>{});
                });
                return;
            case Walk::Skip:
                streaming::WithProbe(detector, [&](auto& probe) {
                    probe.SetReach(m_Reach.Value());
                    fn(probe, std::integral_constant<Walk, Walk::Skip>{});
                });
                return;
        }
    }

    // `known`: the probe's tests that no box reaching the leaf's cell can fail.
    template <Walk M, class Probe, class Handle>
    static void VisitLeaf(Probe& probe, Leaf* leaf, Handle& handle, int known = 0)
    {
        if constexpr (M == Walk::Literal)
            leaf->Trigger(probe.Detector(), handle);
        else
            leaf->TriggerWith(probe, handle, known);
    }

    // The probe's tests that no box reaching the cell [lo, hi] can fail; the skipping
    // walk uses them to report cells untested (see DetectorProbe.h).
    template <Walk M, class Probe>
    int Covered(Probe& probe, const engine::Vector3& lo, const engine::Vector3& hi) const
    {
        if constexpr (M != Walk::Skip || !Probe::kPure) {
            return 0;
        } else {
            probe.Prepare();
            return probe.Covers(lo, hi);
        }
    }

    // Gives every entry of the element the box `box` (see CellList::RefreshBoxes).
    void RefreshBoxes(const T* item, const engine::Bounds& box)
    {
        m_Reach.Include(box);
        if (streaming::CellList<T>::RefreshBoxes(item, box)) return;
        for (auto& [code, leaf] : m_Nodes) leaf.RefreshBox(item, box);
    }

    // Stores the elements as Add of each in turn would: the same entries in the same
    // order in every leaf and in every element's node map, the leaves made in the order
    // in which the elements first reach them. codes(box, emit) calls emit(code) for every
    // leaf cell Add would store the box in, in Add's order. A first pass finds every
    // element's cells and how many entries each leaf gets, so that every leaf is sized
    // once. The second stores the entries a run at a time, leaf by leaf, and then hands
    // the elements their nodes in order: element by element, every entry would go to
    // another leaf, and a large tree's leaves do not all stay in the cache. The boxes are
    // asked for again run by run rather than kept for the whole world.
    template <class Codes>
    void FillLeaves(std::span<T* const> items, Codes&& codes)
    {
        struct Entry {
            std::uint32_t code;
            std::uint32_t leaf;  // in `leaves`
            std::uint32_t item;  // a world has fewer than four thousand million objects
        };
        std::vector<Entry> entries;
        entries.reserve(items.size());
        std::vector<Leaf*> leaves;
        std::vector<std::size_t> counts;
        // Each leaf's place in `leaves`: by code while the grid is small, else in a map.
        constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
        std::vector<std::uint32_t> leafAt(m_LeafIndex.size(), kNone);
        std::unordered_map<std::uint32_t, std::uint32_t> leafOf;
        auto placeOf = [&](std::uint32_t code) {
            std::uint32_t& place = code < leafAt.size() ? leafAt[code] : leafOf.try_emplace(code, kNone).first->second;
            if (place == kNone) {
                place = static_cast<std::uint32_t>(leaves.size());
                leaves.push_back(&LeafAt(code));
                counts.push_back(0);
            }
            return place;
        };
        for (std::size_t i = 0; i < items.size(); ++i) {
            T* item = items[i];
            if (!item) continue;
            const engine::Bounds box = item->Bounds();
            if (!m_Bounds.Intersects(box)) continue;
            // The boxes cannot change during the fill, so an element in the range twice
            // may refresh its entries before either of its adds stores any.
            RefreshBoxes(item, box);
            codes(box, [&](std::uint32_t code) {
                const std::uint32_t place = placeOf(code);
                ++counts[place];
                entries.push_back({code, place, static_cast<std::uint32_t>(i)});
            });
        }
        for (std::size_t l = 0; l < leaves.size(); ++l) leaves[l]->Reserve(counts[l]);

        constexpr std::size_t kRun = 1 << 14;  // entries
        std::fill(counts.begin(), counts.end(), 0);
        std::vector<std::uint32_t> touched, byLeaf(std::min(kRun, entries.size()));
        std::vector<streaming::NodePtr<streaming::LinkedListNodeBase>> nodes(byLeaf.size());
        std::vector<engine::Bounds> boxes;  // of the run's elements, from its first
        for (std::size_t begin = 0; begin < entries.size();) {
            const std::size_t end = std::min(begin + kRun, entries.size());
            const std::size_t first = entries[begin].item;
            boxes.resize(entries[end - 1].item + 1 - first);
            for (std::size_t i = first; i <= entries[end - 1].item; ++i)
                if (items[i]) boxes[i - first] = items[i]->Bounds();
            // The run's entries by leaf, each leaf's in their order.
            touched.clear();
            for (std::size_t e = begin; e < end; ++e)
                if (counts[entries[e].leaf]++ == 0) touched.push_back(entries[e].leaf);
            std::size_t at = 0;  // counts become the ends of the leaves' places in byLeaf
            for (std::uint32_t l : touched) {
                at += counts[l];
                counts[l] = at;
            }
            for (std::size_t e = end; e-- > begin;)
                byLeaf[--counts[entries[e].leaf]] = static_cast<std::uint32_t>(e - begin);
            for (std::size_t k = 0; k < end - begin; ++k) {
                const Entry& e = entries[begin + byLeaf[k]];
                nodes[byLeaf[k]] = leaves[e.leaf]->Insert(items[e.item], boxes[e.item - first]);
            }
            for (std::size_t e = begin; e < end; ++e)
                items[entries[e].item]->SetLinkedListNode(entries[e].code, std::move(nodes[e - begin]));
            for (std::uint32_t l : touched) counts[l] = 0;
            begin = end;
        }
    }

    STREAMING_INLINE Leaf* FindLeaf(std::uint32_t code) const
    {
        if (code < m_LeafIndex.size()) return m_LeafIndex[code];
        auto it = m_Nodes.find(code);
        return it == m_Nodes.end() ? nullptr : const_cast<Leaf*>(&it->second);
    }

    // The plain lookup of the leaf map, as the unoptimised recursion does it.
    Leaf* FindLeafInMap(std::uint32_t code) const
    {
        auto it = m_Nodes.find(code);
        return it == m_Nodes.end() ? nullptr : const_cast<Leaf*>(&it->second);
    }

    Leaf& LeafAt(std::uint32_t code)
    {
        auto [it, made] = m_Nodes.try_emplace(code, this);
        if (made) {
            if (code < m_LeafIndex.size()) m_LeafIndex[code] = &it->second;
            if (m_GridExact) MarkAncestors(code);
        }
        return it->second;
    }

    // The children of the cell with path code `path` (one level above `level`) that
    // have a leaf in or below them, as a mask in child index order (4 xs + 2 ys + zs for
    // the octree, 2 xs + zs for the quadtree). A child's path code is its parent's
    // followed by its Morton digit, so on a dense level the children are one run of bits.
    STREAMING_INLINE int OccupiedChildren(int level, std::uint32_t path) const
    {
        const int fan = 1 << m_Dims;
        const std::uint32_t first = path << m_Dims;
        const Level& l = m_Levels[level];
        std::uint32_t digits = 0;
        if (l.dense) {
            digits = static_cast<std::uint32_t>(l.bits[first >> 6] >> (first & 63)) & ((1u << fan) - 1);
        } else {
            for (int d = 0; d < fan; ++d)
                if (l.set.count(first | d)) digits |= 1u << d;
        }
        // Digit bits are x, then y (octree), then z; child indices count z fastest.
        if (m_Dims == 2) return static_cast<int>((digits & 9u) | ((digits & 2u) << 1) | ((digits & 4u) >> 1));
        return static_cast<int>((digits & 0xA5u) | ((digits & 0x02u) << 3) | ((digits & 0x10u) >> 3) |
                                ((digits & 0x08u) << 3) | ((digits & 0x40u) >> 3));
    }
    // Asks for the leaves of the chosen children of a cell one level above the leaves
    // to be fetched into the cache, before the walk visits the first.
    STREAMING_INLINE void PrefetchLeaves(std::uint32_t path, int children) const
    {
        const std::uint32_t first = path << m_Dims;
        for (int d = 0; d < (1 << m_Dims); ++d) {
            // The child index of Morton digit d.
            const int index = m_Dims == 2 ? 2 * (d & 1) + (d >> 1) : 4 * (d & 1) + (d & 2) + (d >> 2);
            if (!((children >> index) & 1)) continue;
            if (const Leaf* leaf = FindLeaf(first | d)) leaf->Prefetch();
        }
    }

    // The skipping box walk without the descent. Along each divided axis, the recursion
    // reaches the leaf columns whose `lower` is at least the detection box's minimum and
    // whose `upper` is at most its maximum, a range of columns; so the leaves it visits
    // are the existing ones in a block of the grid, which this finds by code and visits
    // in the recursion's order, each with the faces the recursion gives it. False (and
    // nothing done) where the recursion runs instead: other walks and probes, and blocks
    // of more than kBoxLeafCells cells.
    template <Walk M, class Probe, class Handle>
    bool VisitBoxLeaves(Probe& probe, Handle& handle)
    {
        if constexpr (M != Walk::Skip || !std::is_same_v<Probe, streaming::BoxProbe>) {
            return false;
        } else {
            if (!m_LeafRanges || m_MaxDepth == 0) return false;
            // The recursion asks nothing of an empty tree.
            if (m_Nodes.empty()) return true;
            probe.Prepare();
            const engine::Vector3 mn = probe.BoxMin(), mx = probe.BoxMax();
            // Per axis, the columns [first, end); the missing third axis of the quadtree
            // is one column that adds nothing to a code.
            std::size_t first[3] = {0, 0, 0}, end[3] = {1, 1, 1};
            std::size_t cells = 1;
            for (std::size_t k = 0; k < m_Axes.size(); ++k) {
                const std::vector<Column>& cols = m_Axes[k].columns;
                const float lo = mn[m_Axes[k].axis], hi = mx[m_Axes[k].axis];
                // The last column has no `lower` to meet, the first no `upper`.
                first[k] =
                    static_cast<std::size_t>(std::partition_point(cols.begin(), cols.end() - 1,
                                                                  [&](const Column& c) { return !(c.lower >= lo); }) -
                                             cols.begin());
                end[k] = static_cast<std::size_t>(
                    std::partition_point(cols.begin() + 1, cols.end(), [&](const Column& c) { return c.upper <= hi; }) -
                    cols.begin());
                if (end[k] <= first[k]) return true;
                cells *= end[k] - first[k];
            }
            if (cells > kBoxLeafCells) return false;
            // Each column's share of the codes, shifted to its axis's bit; of the
            // recursion's order, in which x is the most significant of a level's bits;
            // and of the faces of the detection box that its leaves' boxes cannot fail
            // (Covered of the faces the recursion gives the leaf).
            std::uint32_t code[3][kBoxLeafCells], order[3][kBoxLeafCells];
            int known[3][kBoxLeafCells];
            int undivided = 0;  // the quadtree's y: the tree's faces
            const engine::Vector3 treeMin = m_Bounds.min(), treeMax = m_Bounds.max();
            for (int axis = 0; axis < 3; ++axis) undivided |= probe.CoversAlong(axis, treeMin[axis], treeMax[axis]);
            code[2][0] = order[2][0] = 0;
            known[2][0] = 0;
            for (std::size_t k = 0; k < m_Axes.size(); ++k) {
                const int axis = m_Axes[k].axis;
                undivided &= ~(3 << (2 * axis));
                for (std::size_t i = first[k]; i < end[k]; ++i) {
                    const Column& c = m_Axes[k].columns[i];
                    code[k][i - first[k]] = c.spread << k;
                    order[k][i - first[k]] = c.spread << (m_Dims - 1 - k);
                    known[k][i - first[k]] = probe.CoversAlong(axis, c.lo, c.hi);
                }
            }
            struct Found {
                std::uint32_t order;
                int known;
                Leaf* leaf;
            };
            Found found[kBoxLeafCells];
            std::size_t count = 0;
            const Level& leaves = m_Levels[m_MaxDepth];
            const std::size_t n[3] = {end[0] - first[0], end[1] - first[1], end[2] - first[2]};
            for (std::size_t a = 0; a < n[0]; ++a)
                for (std::size_t b = 0; b < n[1]; ++b)
                    for (std::size_t c = 0; c < n[2]; ++c) {
                        const std::uint32_t leafCode = code[0][a] | code[1][b] | code[2][c];
                        if (leaves.dense && !((leaves.bits[leafCode >> 6] >> (leafCode & 63)) & 1u)) continue;
                        Leaf* leaf = FindLeaf(leafCode);
                        if (!leaf) continue;
                        leaf->Prefetch();
                        const Found f{order[0][a] | order[1][b] | order[2][c],
                                      known[0][a] | known[1][b] | known[2][c] | undivided, leaf};
                        std::size_t at = count++;
                        for (; at > 0 && found[at - 1].order > f.order; --at) found[at] = found[at - 1];
                        found[at] = f;
                    }
            for (std::size_t f = 0; f < count; ++f) VisitLeaf<M>(probe, found[f].leaf, handle, found[f].known);
            return true;
        }
    }

    int m_MaxDepth;
    engine::Bounds m_Bounds;
    std::unordered_map<std::uint32_t, Leaf> m_Nodes;
    int m_Cols;
    streaming::Reach m_Reach;  // of the tree box and every box added

private:
    static constexpr int kDenseLeafBits = 18;
    static constexpr int kDenseLevelBits = 22;

    void MarkAncestors(std::uint32_t code)
    {
        for (int d = 1; d <= m_MaxDepth; ++d) {
            std::uint32_t path = code >> (m_Dims * (m_MaxDepth - d));
            Level& l = m_Levels[d];
            if (l.dense)
                l.bits[path >> 6] |= std::uint64_t{1} << (path & 63);
            else
                l.set.insert(path);
        }
    }

    struct Level {
        bool dense = true;
        std::vector<std::uint64_t> bits;
        std::unordered_set<std::uint32_t> set;
    };
    // A leaf column of a divided axis as the recursion reaches it: the faces it passes
    // down to the leaf ([lo, hi]); the least centre at which it goes to the lower child
    // (`lower`, whose test is centre >= the detection box's minimum) and the greatest at
    // which it goes to the upper one (`upper`: centre <= the maximum), infinite where it
    // does neither; the column's index with its bits spread to every m_Dims-th bit, its
    // share of a leaf's code.
    struct Column {
        float lo, hi, lower, upper;
        std::uint32_t spread;
    };
    struct Axis {
        int axis;
        std::vector<Column> columns;
    };
    // The most cells the box walk looks at one by one; a larger block is left to the
    // recursion, which passes over its empty parts a level at a time.
    static constexpr std::size_t kBoxLeafCells = 64;

    int m_Dims;
    bool m_GridExact = true;
    bool m_SkipEmptyCells = true;
    std::vector<Leaf*> m_LeafIndex;  // leaves by code while the grid is small
    std::vector<Level> m_Levels;     // cells with leaves in or below them, for levels 1 .. maxDepth
    std::vector<Axis> m_Axes;        // the divided axes, in the Morton digits' order
    bool m_LeafRanges = true;        // whether every axis's columns meet the box walk's ranges
};
