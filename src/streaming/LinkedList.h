#pragma once
// The doubly linked lists of the streaming trees. A list hands out a node for every
// element it stores; the element keeps that node (in its node map) so that it can be
// unlinked later without a search. Nodes outlive their list: a node of a cleared or
// destroyed list simply belongs to no list any more, so a node an element still holds is
// never dangling.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"

namespace streaming {

class LinkedListBase;

class LinkedListNodeBase {
public:
    virtual ~LinkedListNodeBase() = default;
    // The list the node is linked in, or null.
    const LinkedListBase* List() const { return list_; }
    // Unlinks the node from whatever list holds it.
    void Unlink();

private:
    friend class LinkedListBase;
    LinkedListBase* list_ = nullptr;
    LinkedListNodeBase* prev_ = nullptr;
    LinkedListNodeBase* next_ = nullptr;
    // While linked, the list's own hold on the node.
    std::shared_ptr<LinkedListNodeBase> self_;

protected:
    LinkedListNodeBase* next() const { return next_; }
    template <class T>
    friend class LinkedList;
};

class LinkedListBase {
public:
    LinkedListBase() = default;
    LinkedListBase(const LinkedListBase&) = delete;
    LinkedListBase& operator=(const LinkedListBase&) = delete;
    virtual ~LinkedListBase() { Clear(); }

    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The structure the list belongs to (a tree), so that a node can be told to belong
    // to it without a search.
    const void* Owner() const { return owner_; }
    void SetOwner(const void* owner) { owner_ = owner; }
    // Detaches every node; nodes held elsewhere stay valid and belong to no list.
    void Clear()
    {
        Clearing();
        LinkedListNodeBase* n = head_;
        head_ = nullptr;
        count_ = 0;
        ++version_;
        while (n) {
            LinkedListNodeBase* next = n->next_;
            n->list_ = nullptr;
            n->prev_ = n->next_ = nullptr;
            n->self_.reset();  // may free n
            n = next;
        }
    }
    // Unlinks `node` if it belongs to this list; false otherwise.
    bool Remove(LinkedListNodeBase* node)
    {
        if (!node || node->list_ != this) return false;
        Unlinking(node);
        if (node->prev_)
            node->prev_->next_ = node->next_;
        else
            head_ = node->next_;
        if (node->next_) node->next_->prev_ = node->prev_;
        node->prev_ = node->next_ = nullptr;
        node->list_ = nullptr;
        --count_;
        ++version_;
        node->self_.reset();  // may free node
        return true;
    }

protected:
    // Lists that keep more per node than the links hear of every node leaving. Neither
    // hook runs for the Clear of the destructor: the derived list is gone by then.
    virtual void Unlinking(LinkedListNodeBase* node) {}
    virtual void Clearing() {}

    void LinkFirst(const std::shared_ptr<LinkedListNodeBase>& node)
    {
        node->self_ = node;
        node->list_ = this;
        node->prev_ = nullptr;
        node->next_ = head_;
        if (head_) head_->prev_ = node.get();
        head_ = node.get();
        ++count_;
        ++version_;
    }
    // Enumeration over a list that a callback changes cannot go on safely; it fails the
    // way the class library's enumerators do.
    void CheckUnchanged(std::uint64_t version) const
    {
        if (version != version_)
            throw engine::InvalidOperationException("Collection was modified; enumeration operation may not execute.");
    }

    LinkedListNodeBase* head_ = nullptr;
    const void* owner_ = nullptr;
    int count_ = 0;
    std::uint64_t version_ = 0;
};

inline void LinkedListNodeBase::Unlink()
{
    if (list_) list_->Remove(this);
}

// Fixed-size blocks cut from slabs of growing size, reused once freed. A list takes its
// nodes from an arena of its own, so that one list's nodes lie close together: a walk
// follows the links from node to node, and scattered nodes would make it wait for
// memory at every step. Adding a node then costs no allocation either, except for a new
// slab now and then.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    std::size_t BlockSize() const { return blockSize_; }
    // Every block of an arena has the size of its first request.
    void* Allocate(std::size_t size)
    {
        if (blockSize_ == 0) blockSize_ = (size + kAlign - 1) / kAlign * kAlign;
        if (free_) {
            void* p = free_;
            free_ = *static_cast<void**>(p);
            return p;
        }
        if (used_ == capacity_) {
            capacity_ = capacity_ ? std::min<std::size_t>(capacity_ * 2, 1024) : 4;
            slabs_.push_back(std::make_unique<std::byte[]>(blockSize_ * capacity_));
            used_ = 0;
        }
        return slabs_.back().get() + blockSize_ * used_++;
    }
    void Free(void* p)
    {
        *static_cast<void**>(p) = free_;
        free_ = p;
    }

private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    std::vector<std::unique_ptr<std::byte[]>> slabs_;
    std::size_t blockSize_ = 0, used_ = 0, capacity_ = 0;
    void* free_ = nullptr;
};

// Hands out single objects from a shared arena; each node keeps the arena alive, so
// nodes may outlive their list.
template <class U>
class ArenaAllocator {
public:
    using value_type = U;
    explicit ArenaAllocator(std::shared_ptr<NodeArena> arena) : arena_(std::move(arena)) {}
    template <class V>
    ArenaAllocator(const ArenaAllocator<V>& o) : arena_(o.arena())
    {
    }
    U* allocate(std::size_t n)
    {
        if (n != 1 || (arena_->BlockSize() && arena_->BlockSize() < sizeof(U)))
            return static_cast<U*>(::operator new(n * sizeof(U)));
        return static_cast<U*>(arena_->Allocate(sizeof(U)));
    }
    void deallocate(U* p, std::size_t n)
    {
        if (n != 1 || arena_->BlockSize() < sizeof(U))
            ::operator delete(p);
        else
            arena_->Free(p);
    }
    const std::shared_ptr<NodeArena>& arena() const { return arena_; }
    template <class V>
    bool operator==(const ArenaAllocator<V>& o) const
    {
        return arena_ == o.arena();
    }

private:
    std::shared_ptr<NodeArena> arena_;
};

// What a list walk asks to have in cache before it reaches an element; element types
// that keep their data elsewhere overload it.
inline void PrefetchElement(const void* element) { __builtin_prefetch(element); }

template <class T>
class LinkedListNode : public LinkedListNodeBase {
public:
    explicit LinkedListNode(T* value) : value_(value) {}
    T* Value() const { return value_; }
    LinkedListNode* Next() const { return static_cast<LinkedListNode*>(next()); }

private:
    T* value_;
};

// A list of element pointers, newest first. Elements are referenced, not owned.
template <class T>
class LinkedList : public LinkedListBase {
public:
    using Node = LinkedListNode<T>;

    std::shared_ptr<Node> AddFirst(T* value) { return AddFirstNode<Node>(value); }
    Node* First() const { return static_cast<Node*>(head_); }
    bool Contains(const T* value) const
    {
        for (Node* n = First(); n; n = n->Next())
            if (n->Value() == value) return true;
        return false;
    }
    // Calls fn(element) from the front; fn must not change this list.
    //
    // The elements and what they refer to lie scattered in memory, and a walk that loads
    // them one after the other waits for every load in turn. The walk therefore asks for
    // the memory a few steps ahead: the element four nodes ahead, and two ahead what the
    // element needs for its test (PrefetchElement, found by argument-dependent lookup).
    template <class Fn>
    void ForEach(Fn&& fn) const
    {
        constexpr int kAhead = 4, kTargetAhead = 2;
        Node* window[kAhead + 1];
        window[0] = First();
        for (int i = 1; i <= kAhead; ++i) window[i] = window[i - 1] ? window[i - 1]->Next() : nullptr;
        for (int i = 1; i < kAhead; ++i)
            if (window[i]) __builtin_prefetch(window[i]->Value());
        for (int i = 1; i < kTargetAhead; ++i)
            if (window[i]) PrefetchElement(window[i]->Value());
        while (Node* n = window[0]) {
            if (window[kAhead]) __builtin_prefetch(window[kAhead]->Value());
            if (window[kTargetAhead]) PrefetchElement(window[kTargetAhead]->Value());
            const std::uint64_t version = version_;
            fn(n->Value());
            CheckUnchanged(version);
            for (int i = 0; i < kAhead; ++i) window[i] = window[i + 1];
            window[kAhead] = window[kAhead - 1] ? window[kAhead - 1]->Next() : nullptr;
        }
    }

protected:
    // Links a node of type N (a LinkedListNode<T> or derived from it) at the front. A
    // list should use one node type only: its arena's blocks have the size of the first.
    template <class N, class... Args>
    std::shared_ptr<N> AddFirstNode(Args&&... args)
    {
        if (!arena_) arena_ = std::make_shared<NodeArena>();
        auto node = std::allocate_shared<N>(ArenaAllocator<N>(arena_), std::forward<Args>(args)...);
        LinkFirst(node);
        return node;
    }

private:
    std::shared_ptr<NodeArena> arena_;
};

}  // namespace streaming
