#pragma once
// The map from cell code to list node that every tree element keeps (its node map).
// Elements usually sit in one to a few cells, so a small vector beats a hash map here, and
// the first entry is kept in place: most elements of a world need no allocation for it,
// and the room for more is one pointer until an element needs it.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "streaming/LinkedList.h"

namespace streaming {

class ListNodeMap {
public:
    using Entry = std::pair<std::uint32_t, NodePtr<LinkedListNodeBase>>;

    ListNodeMap() = default;
    ListNodeMap(const ListNodeMap&) = delete;
    ListNodeMap& operator=(const ListNodeMap&) = delete;

    LinkedListNodeBase* Find(std::uint32_t code) const
    {
        for (auto& e : *this)
            if (e.first == code) return e.second.get();
        return nullptr;
    }
    bool Has(std::uint32_t code) const
    {
        for (auto& e : *this)
            if (e.first == code) return true;
        return false;
    }
    void Set(std::uint32_t code, NodePtr<LinkedListNodeBase> node)
    {
        for (Entry* e = Begin(); e != End(); ++e)
            if (e->first == code) {
                if (e->second && e->second != node && e->second->List()) untracked_ = true;
                e->second = std::move(node);
                return;
            }
        if (size_ == 0) {
            first_ = Entry(code, std::move(node));
        } else {
            if (size_ == 1) {
                if (!more_) more_ = std::make_unique<std::vector<Entry>>();
                more_->push_back(std::move(first_));
            }
            more_->emplace_back(code, std::move(node));
        }
        ++size_;
    }
    void Clear()
    {
        for (auto& e : *this)
            if (e.second && e.second->List()) untracked_ = true;
        first_ = Entry();
        if (more_) more_->clear();
        size_ = 0;
    }
    // Unlinks every node from its list (the element is going away).
    void UnlinkAll()
    {
        for (auto& e : *this)
            if (e.second) e.second->Unlink();
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry* begin() const { return size_ > 1 ? more_->data() : &first_; }
    const Entry* end() const { return begin() + size_; }

    // True once the element has lost track of a node that stayed linked (an entry
    // replaced or the map cleared while the node was still in a list). Until then the
    // map alone tells in which lists the element is, and the trees use it in place of a
    // scan.
    bool HasUntracked() const { return untracked_; }

private:
    Entry* Begin() { return size_ > 1 ? more_->data() : &first_; }
    Entry* End() { return Begin() + size_; }

    Entry first_;                               // the only entry, while there is one
    std::unique_ptr<std::vector<Entry>> more_;  // every entry, once there are two or more
    std::uint32_t size_ = 0;
    bool untracked_ = false;
};

}  // namespace streaming
