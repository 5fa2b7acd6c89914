#pragma once
// The element list of one tree cell (a pointer-tree node or a linear-tree leaf): the
// linked list that the elements' node maps point into, plus a flat copy of every linked
// element with its box, in list order. A traversal reads the flat copy: walking the links
// and asking each element for its box costs a cache miss or two per element, where the
// flat copy streams through memory, eight boxes to a block, one array per coordinate,
// so that a probe tests several boxes at once. A block is four cache lines: x, z and y
// each have one (a test that need not look at an axis does not load its line), and the
// elements the fourth, which only a block with a detected box loads. Which lanes hold a
// linked element is kept beside the blocks, a byte each. The list also keeps the box
// around all its boxes, its extent, and the extents of up to four parts of its boxes that
// the cell names when it adds them; a detector that meets none of the parts' extents
// detects nothing in the list. (A pointer-tree node names the centre plane its element
// crosses: the elements of an inner node lie along its three planes, and a detection box
// away from them passes the node's list with a few tests.) The extents only grow until
// the list is cleared.
//
// An element's box must not change while it is in a tree, so the box it had when it was
// added serves every later test. An element that is added again (the trees allow that)
// brings its current box to all its entries; see RefreshBoxes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/math/Bounds.h"
#include "streaming/LinkedList.h"
#include "streaming/ListNodeMap.h"

namespace streaming {

template <class T>
class CellList;

// A list node that knows its place in the flat copy.
template <class T>
class CellListNode : public LinkedListNode<T> {
public:
    explicit CellListNode(T* value) : LinkedListNode<T>(value) {}

private:
    friend class CellList<T>;
    std::uint32_t slot() const { return this->listData_; }
    void setSlot(std::uint32_t slot) { this->listData_ = slot; }
};

// Eight boxes as centre and extents per axis, and their elements.
template <class T>
struct alignas(64) BoxBlock {
    static constexpr int kLanes = 8;
    float cx[kLanes], ex[kLanes];
    float cz[kLanes], ez[kLanes];
    float cy[kLanes], ey[kLanes];
    T* item[kLanes];

    engine::Bounds Box(int lane) const
    {
        engine::Bounds b;
        b.center = {cx[lane], cy[lane], cz[lane]};
        b.extents = {ex[lane], ey[lane], ez[lane]};
        return b;
    }
    void Set(int lane, const engine::Bounds& b)
    {
        cx[lane] = b.center.x, cy[lane] = b.center.y, cz[lane] = b.center.z;
        ex[lane] = b.extents.x, ey[lane] = b.extents.y, ez[lane] = b.extents.z;
    }
};

// The box around boxes, as their min() and max() give them. A coordinate that is not a
// number is left out (no box probe detects such a box); the camera probes ask extents
// nothing once a tree holds a box that is not all finite (see Reach).
struct Extent {
    engine::Vector3 lo{INFINITY, INFINITY, INFINITY};
    engine::Vector3 hi{-INFINITY, -INFINITY, -INFINITY};

    void Include(const engine::Bounds& b)
    {
        const engine::Vector3 mn = b.min(), mx = b.max();
        lo = {Lower(lo.x, mn.x), Lower(lo.y, mn.y), Lower(lo.z, mn.z)};
        hi = {Higher(hi.x, mx.x), Higher(hi.y, mx.y), Higher(hi.z, mx.z)};
    }

private:
    // std::fmin and std::fmax as they treat a number that is not one (the other wins),
    // inlined: a world's fill takes twelve of them per entry.
    static float Lower(float a, float b) { return b < a || a != a ? b : a; }
    static float Higher(float a, float b) { return b > a || a != a ? b : a; }
};

template <class T>
class CellList : public LinkedList<T> {
public:
    using Node = CellListNode<T>;
    using Block = BoxBlock<T>;
    static constexpr int kLanes = Block::kLanes;

    static constexpr int kParts = 4;

    // Adds at the front, like LinkedList::AddFirst, and keeps `box` for the element, in
    // the extent of part `part` (0 to kParts - 1).
    NodePtr<Node> AddFirst(T* value, const engine::Bounds& box, int part = 0)
    {
        auto node = this->template AddFirstNode<Node>(value);
        const std::size_t slot = size_++;
        if (slot / kLanes == blocks_.size()) {
            blocks_.emplace_back();
            live_.push_back(0);
        }
        Block& b = blocks_[slot / kLanes];
        const int lane = LaneOf(slot);
        b.Set(lane, box);
        b.item[lane] = value;
        live_[slot / kLanes] |= static_cast<std::uint8_t>(1u << lane);
        Include(box, part);
        node->setSlot(static_cast<std::uint32_t>(slot));
        return node;
    }

    // Makes room for `count` more entries, so that adding them moves nothing.
    void Reserve(std::size_t count)
    {
        blocks_.reserve((size_ + count + kLanes - 1) / kLanes);
        live_.reserve(blocks_.capacity());
    }

    std::size_t EntryCount() const { return size_ - dead_; }
    // The box around every box the list holds or held since it was last cleared.
    const Extent& Bounds() const { return extent_; }
    // Whether meets(extent) holds for the extent of some part of the boxes.
    template <class Meets>
    bool AnyPart(Meets&& meets) const
    {
        for (int p = 0; p < kParts; ++p)
            if (((usedParts_ >> p) & 1u) && meets(parts_[p])) return true;
        return false;
    }

    // Calls visit(item, box) for every element from the front of the list. `visit`
    // returns true when it called out of the tree (the trigger handle); the list must
    // not have changed then, or the walk fails the way the linked list's does.
    template <class Visit>
    void ForEachEntry(Visit&& visit) const
    {
        const std::uint64_t version = this->version_;
        for (std::size_t bi = blocks_.size(); bi-- > 0;) {
            const Block& b = blocks_[bi];
            for (int lane = 0; lane < kLanes; ++lane)
                if ((live_[bi] >> lane) & 1u)
                    if (visit(b.item[lane], b.Box(lane))) this->CheckUnchanged(version);
        }
    }

    // Calls report(item) for the elements of every block from the front of the list, a
    // block's elements chosen by select(block, live), which returns a mask of its lanes
    // given the mask of those that hold an element. A report is a call out of the tree;
    // see ForEachEntry.
    template <class Select, class Report>
    void ForEachSelected(Select&& select, Report&& report) const
    {
        // A run of blocks is tested before any of it is reported: the tests of one block
        // do not wait for the reports of the one before, so the loads of many blocks are
        // under way at once, and the element lines of the chosen blocks are asked for
        // together before the first report.
        constexpr std::size_t kRun = 32;
        std::uint8_t chosen[kRun];
        const std::uint64_t version = this->version_;
        for (std::size_t end = blocks_.size(); end > 0;) {
            const std::size_t begin = end > kRun ? end - kRun : 0;
            for (std::size_t bi = end; bi-- > begin;) {
                const std::uint32_t live = live_[bi];
                const std::uint32_t mask = live ? select(blocks_[bi], live) & live : 0;
                chosen[bi - begin] = static_cast<std::uint8_t>(mask);
                if (mask) __builtin_prefetch(blocks_[bi].item);
            }
            for (std::size_t bi = end; bi-- > begin;)
                for (std::uint32_t mask = chosen[bi - begin]; mask;) {
                    const int lane = __builtin_ctz(mask);
                    mask &= mask - 1;
                    report(blocks_[bi].item[lane]);
                    this->CheckUnchanged(version);
                }
            end = begin;
        }
    }

    // Gives every entry of `item` that its node map names, in any cell list, the box
    // `box`. Entries the map has lost track of (ListNodeMap::HasUntracked) are not
    // found that way: the result is false when some of them may hold another box, and
    // the caller then looks for them with RefreshBox.
    static bool RefreshBoxes(const T* item, const engine::Bounds& box)
    {
        const ListNodeMap* nodes = item->GetNodes();
        if (!nodes) return true;
        bool tracked = false, same = true;
        for (auto& [code, base] : *nodes) {
            auto* node = dynamic_cast<Node*>(base.get());
            if (!node || !node->List()) continue;
            auto* list = dynamic_cast<const CellList*>(node->List());
            if (!list) continue;
            tracked = true;
            if (const_cast<CellList*>(list)->SetBox(node->slot(), box)) same = false;
        }
        // Untracked entries got the box of the add that lost them; the tracked ones
        // still had that box until now.
        return !nodes->HasUntracked() || (tracked && same);
    }
    // Gives every entry of `item` in this list the box `box`.
    void RefreshBox(const T* item, const engine::Bounds& box)
    {
        for (std::size_t slot = 0; slot < size_; ++slot)
            if (((live_[slot / kLanes] >> LaneOf(slot)) & 1u) && blocks_[slot / kLanes].item[LaneOf(slot)] == item)
                SetBox(static_cast<std::uint32_t>(slot), box);
    }

    // Whether some entry holds a box other than the one the element was stored by: the
    // box need not meet the cell then, and the cell's place says nothing about it.
    bool HasStrays() const { return strays_; }

    // Asks for the part of the list that a walk reads to be fetched into the cache.
    void Prefetch() const
    {
        const char* from = reinterpret_cast<const char*>(this);
        const char* to = reinterpret_cast<const char*>(this + 1);
        for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
        __builtin_prefetch(to - 1);
    }

protected:
    void Unlinking(LinkedListNodeBase* base) override
    {
        // Every node of a cell list comes from AddFirst(value, box).
        auto* node = dynamic_cast<Node*>(base);
        if (!node) return;
        const std::uint32_t slot = node->slot();
        Block& b = blocks_[slot / kLanes];
        const int lane = LaneOf(slot);
        live_[slot / kLanes] &= static_cast<std::uint8_t>(~(1u << lane));
        b.item[lane] = nullptr;
        if (++dead_ > 16 && dead_ * 2 > size_) Compact();
    }
    void Clearing() override
    {
        blocks_.clear();
        live_.clear();
        size_ = dead_ = 0;
        extent_ = Extent();
        for (auto& part : parts_) part = Extent();
        usedParts_ = 0;
        strays_ = false;
    }

private:
    // A block fills from its last lane down, so that its newest entry, the one a walk
    // reports first, has the lowest lane.
    static int LaneOf(std::size_t slot) { return kLanes - 1 - static_cast<int>(slot % kLanes); }

    void Include(const engine::Bounds& box, int part)
    {
        extent_.Include(box);
        parts_[part].Include(box);
        usedParts_ |= static_cast<std::uint8_t>(1u << part);
    }

    // True when the entry's box changed.
    bool SetBox(std::uint32_t slot, const engine::Bounds& box)
    {
        Block& b = blocks_[slot / kLanes];
        const int lane = LaneOf(slot);
        const engine::Bounds old = b.Box(lane);
        if (std::memcmp(&old, &box, sizeof box) == 0) return false;
        b.Set(lane, box);
        Include(box, 0);
        strays_ = true;
        return true;
    }

    // Drops the entries of unlinked elements, keeping the order. Runs only from
    // Unlinking, when a walk of this list (if one is running) fails anyway. The linked
    // nodes learn their new slots by a walk of the links (the node being unlinked, whose
    // slot is no longer live, included: its slot is not read again).
    void Compact()
    {
        std::vector<std::uint32_t> moved(size_, 0);  // the new slot of every live one
        std::size_t out = 0;
        for (std::size_t slot = 0; slot < size_; ++slot) {
            if (!((live_[slot / kLanes] >> LaneOf(slot)) & 1u)) continue;
            const Block& from = blocks_[slot / kLanes];
            const int fromLane = LaneOf(slot);
            Block& to = blocks_[out / kLanes];
            const int toLane = LaneOf(out);
            const engine::Bounds box = from.Box(fromLane);
            T* item = from.item[fromLane];
            to.Set(toLane, box);
            to.item[toLane] = item;
            moved[slot] = static_cast<std::uint32_t>(out);
            ++out;
        }
        for (auto* n = this->First(); n; n = n->Next()) {
            auto* node = static_cast<Node*>(n);
            node->setSlot(moved[node->slot()]);
        }
        size_ = out;
        dead_ = 0;
        blocks_.resize((out + kLanes - 1) / kLanes);
        live_.resize(blocks_.size());
        for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
            const std::size_t used = std::min<std::size_t>(kLanes, out - bi * kLanes);
            live_[bi] = static_cast<std::uint8_t>((0xFFu << (kLanes - used)) & 0xFFu);
        }
    }

    // Oldest entries first: the list's front is the lowest live lane of the last block.
    // Everything here is what a walk reads (see Prefetch).
    std::size_t size_ = 0;  // slots in use, the unlinked ones included
    std::size_t dead_ = 0;
    std::uint8_t usedParts_ = 0;
    bool strays_ = false;
    std::vector<Block> blocks_;
    std::vector<std::uint8_t> live_;  // per block: the lanes that hold a linked element
    Extent parts_[kParts];
    Extent extent_;
};

}  // namespace streaming
