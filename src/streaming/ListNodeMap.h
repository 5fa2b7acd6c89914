#pragma once
// The map from cell code to list node that every tree element keeps (its node map).
// Elements usually sit in one to a few cells, so a small vector beats a hash map here.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "streaming/LinkedList.h"

namespace streaming {

class ListNodeMap {
public:
    using Entry = std::pair<std::uint32_t, std::shared_ptr<LinkedListNodeBase>>;

    ListNodeMap() = default;
    ListNodeMap(const ListNodeMap&) = delete;
    ListNodeMap& operator=(const ListNodeMap&) = delete;

    LinkedListNodeBase* Find(std::uint32_t code) const
    {
        for (auto& e : entries_)
            if (e.first == code) return e.second.get();
        return nullptr;
    }
    bool Has(std::uint32_t code) const
    {
        for (auto& e : entries_)
            if (e.first == code) return true;
        return false;
    }
    void Set(std::uint32_t code, std::shared_ptr<LinkedListNodeBase> node)
    {
        for (auto& e : entries_)
            if (e.first == code) {
                if (e.second && e.second != node && e.second->List()) untracked_ = true;
                e.second = std::move(node);
                return;
            }
        entries_.emplace_back(code, std::move(node));
    }
    void Clear()
    {
        for (auto& e : entries_)
            if (e.second && e.second->List()) untracked_ = true;
        entries_.clear();
    }
    // Unlinks every node from its list (the element is going away).
    void UnlinkAll()
    {
        for (auto& e : entries_)
            if (e.second) e.second->Unlink();
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // True once the element has lost track of a node that stayed linked (an entry
    // replaced or the map cleared while the node was still in a list). Until then the
    // map alone tells in which lists the element is, and the trees use it in place of a
    // scan.
    bool HasUntracked() const { return untracked_; }

private:
    std::vector<Entry> entries_;
    bool untracked_ = false;
};

}  // namespace streaming
