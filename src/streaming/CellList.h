#pragma once
// The element list of one tree cell (a pointer-tree node or a linear-tree leaf): the
// linked list that the elements' node maps point into, plus a flat copy of every linked
// element with its box, in list order. A traversal reads the flat copy: walking the links
// and asking each element for its box costs a cache miss or two per element, where the
// flat copy streams through memory, eight boxes to a block, one array per coordinate,
// so that a probe tests several boxes at once.
//
// An element's box must not change while it is in a tree, so the box it had when it was
// added serves every later test. An element that is added again (the trees allow that)
// brings its current box to all its entries; see RefreshBoxes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Bounds.h"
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
    std::uint32_t slot_ = 0;
};

// Eight boxes as centre and extents per axis, and their elements. A lane without an
// element has no bit in `live`.
template <class T>
struct alignas(32) BoxBlock {
    static constexpr int kLanes = 8;
    float cx[kLanes], cy[kLanes], cz[kLanes];
    float ex[kLanes], ey[kLanes], ez[kLanes];
    T* item[kLanes];
    std::uint32_t live = 0;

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

template <class T>
class CellList : public LinkedList<T> {
public:
    using Node = CellListNode<T>;
    using Block = BoxBlock<T>;
    static constexpr int kLanes = Block::kLanes;

    // Adds at the front, like LinkedList::AddFirst, and keeps `box` for the element.
    std::shared_ptr<Node> AddFirst(T* value, const engine::Bounds& box)
    {
        auto node = this->template AddFirstNode<Node>(value);
        const std::size_t slot = size_++;
        if (slot / kLanes == blocks_.size()) blocks_.emplace_back();
        Block& b = blocks_[slot / kLanes];
        const int lane = LaneOf(slot);
        b.Set(lane, box);
        b.item[lane] = value;
        b.live |= 1u << lane;
        node->slot_ = static_cast<std::uint32_t>(slot);
        nodes_.push_back(node.get());
        return node;
    }

    std::size_t EntryCount() const { return size_ - dead_; }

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
                if ((b.live >> lane) & 1u)
                    if (visit(b.item[lane], b.Box(lane))) this->CheckUnchanged(version);
        }
    }

    // Calls report(item) for the elements of every block from the front of the list, a
    // block's elements chosen by select(block), which returns a mask of its lanes. A
    // report is a call out of the tree; see ForEachEntry.
    template <class Select, class Report>
    void ForEachSelected(Select&& select, Report&& report) const
    {
        const std::uint64_t version = this->version_;
        for (std::size_t bi = blocks_.size(); bi-- > 0;) {
            const Block& b = blocks_[bi];
            for (std::uint32_t mask = select(b) & b.live; mask;) {
                const int lane = __builtin_ctz(mask);
                mask &= mask - 1;
                report(b.item[lane]);
                this->CheckUnchanged(version);
            }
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
            Block& b = const_cast<CellList*>(list)->blocks_[node->slot_ / kLanes];
            const int lane = LaneOf(node->slot_);
            tracked = true;
            if (!SameBits(b.Box(lane), box)) {
                same = false;
                b.Set(lane, box);
                const_cast<CellList*>(list)->strays_ = true;
            }
        }
        // Untracked entries got the box of the add that lost them; the tracked ones
        // still had that box until now.
        return !nodes->HasUntracked() || (tracked && same);
    }
    // Gives every entry of `item` in this list the box `box`.
    void RefreshBox(const T* item, const engine::Bounds& box)
    {
        for (Block& b : blocks_)
            for (int lane = 0; lane < kLanes; ++lane)
                if (((b.live >> lane) & 1u) && b.item[lane] == item && !SameBits(b.Box(lane), box)) {
                    b.Set(lane, box);
                    strays_ = true;
                }
    }

    // Whether some entry holds a box other than the one the element was stored by: the
    // box need not meet the cell then, and the cell's place says nothing about it.
    bool HasStrays() const { return strays_; }

protected:
    void Unlinking(LinkedListNodeBase* base) override
    {
        // Every node of a cell list comes from AddFirst(value, box).
        auto* node = dynamic_cast<Node*>(base);
        if (!node) return;
        Block& b = blocks_[node->slot_ / kLanes];
        const int lane = LaneOf(node->slot_);
        b.live &= ~(1u << lane);
        b.item[lane] = nullptr;
        nodes_[node->slot_] = nullptr;
        if (++dead_ > 16 && dead_ * 2 > size_) Compact();
    }
    void Clearing() override
    {
        blocks_.clear();
        nodes_.clear();
        size_ = dead_ = 0;
        strays_ = false;
    }

private:
    // A block fills from its last lane down, so that its newest entry, the one a walk
    // reports first, has the lowest lane.
    static int LaneOf(std::size_t slot) { return kLanes - 1 - static_cast<int>(slot % kLanes); }

    static bool SameBits(const engine::Bounds& a, const engine::Bounds& b)
    {
        return std::memcmp(&a, &b, sizeof(engine::Bounds)) == 0;
    }

    // Drops the entries of unlinked elements, keeping the order. Runs only from
    // Unlinking, when a walk of this list (if one is running) fails anyway.
    void Compact()
    {
        std::size_t out = 0;
        for (std::size_t slot = 0; slot < size_; ++slot) {
            Node* node = nodes_[slot];
            if (!node) continue;
            const Block& from = blocks_[slot / kLanes];
            const int fromLane = LaneOf(slot);
            Block& to = blocks_[out / kLanes];
            const int toLane = LaneOf(out);
            const engine::Bounds box = from.Box(fromLane);
            T* item = from.item[fromLane];
            to.Set(toLane, box);
            to.item[toLane] = item;
            nodes_[out] = node;
            node->slot_ = static_cast<std::uint32_t>(out);
            ++out;
        }
        size_ = out;
        dead_ = 0;
        nodes_.resize(out);
        blocks_.resize((out + kLanes - 1) / kLanes);
        for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
            const std::size_t used = std::min<std::size_t>(kLanes, out - bi * kLanes);
            blocks_[bi].live = (0xFFu << (kLanes - used)) & 0xFFu;
        }
    }

    // Oldest entries first: the list's front is the lowest live lane of the last block.
    std::vector<Block> blocks_;
    std::vector<Node*> nodes_;  // the node of each slot, null once unlinked
    std::size_t size_ = 0;      // slots in use, the unlinked ones included
    std::size_t dead_ = 0;
    bool strays_ = false;
};

}  // namespace streaming
