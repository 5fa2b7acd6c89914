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
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"

namespace streaming {

class LinkedListBase;
class NodeArena;

// The nodes count their holders themselves: a handle (NodePtr) is one pointer, and a node
// needs no separate control block. The counts are plain, not atomic: the streaming trees,
// their lists and the elements' node maps are used from one thread.
class LinkedListNodeBase {
public:
    LinkedListNodeBase() = default;
    LinkedListNodeBase(const LinkedListNodeBase&) = delete;
    LinkedListNodeBase& operator=(const LinkedListNodeBase&) = delete;
    virtual ~LinkedListNodeBase() = default;
    // The list the node is linked in, or null.
    const LinkedListBase* List() const { return list_; }
    // Unlinks the node from whatever list holds it.
    void Unlink();

private:
    friend class LinkedListBase;
    template <class N>
    friend class NodePtr;
    template <class T>
    friend class LinkedList;

    void Retain() { ++refs_; }
    // Drops one hold; the last frees the node (into its arena, when it came from one).
    static void Release(LinkedListNodeBase* node);

    LinkedListBase* list_ = nullptr;
    LinkedListNodeBase* prev_ = nullptr;
    LinkedListNodeBase* next_ = nullptr;
    NodeArena* arena_ = nullptr;  // where the node's block goes back to; null: the heap
    std::uint32_t refs_ = 0;      // the handles, and the list's own hold while linked

protected:
    LinkedListNodeBase* next() const { return next_; }
    // Free for a list that keeps more per node (a cell list: the node's slot); here it
    // fills what would be padding.
    std::uint32_t listData_ = 0;
};

// A counted handle of a list node (or of a node type derived from it), like a shared_ptr
// of the node: the node lives while a handle holds it or a list links it.
template <class N>
class NodePtr {
public:
    NodePtr() = default;
    NodePtr(std::nullptr_t) {}
    explicit NodePtr(N* node) : node_(node)
    {
        if (node_) node_->Retain();
    }
    NodePtr(const NodePtr& o) : NodePtr(o.node_) {}
    NodePtr(NodePtr&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
    template <class M, class = std::enable_if_t<std::is_convertible_v<M*, N*>>>
    NodePtr(const NodePtr<M>& o) : NodePtr(o.get())
    {
    }
    template <class M, class = std::enable_if_t<std::is_convertible_v<M*, N*>>>
    NodePtr(NodePtr<M>&& o) noexcept : node_(o.release())
    {
    }
    NodePtr& operator=(NodePtr o) noexcept
    {
        std::swap(node_, o.node_);
        return *this;
    }
    ~NodePtr() { reset(); }

    void reset()
    {
        if (N* n = std::exchange(node_, nullptr)) LinkedListNodeBase::Release(n);
    }
    // Gives up the hold without dropping it.
    N* release() { return std::exchange(node_, nullptr); }
    N* get() const { return node_; }
    N* operator->() const { return node_; }
    N& operator*() const { return *node_; }
    explicit operator bool() const { return node_ != nullptr; }
    template <class M>
    bool operator==(const NodePtr<M>& o) const
    {
        return node_ == o.get();
    }
    bool operator==(std::nullptr_t) const { return node_ == nullptr; }

private:
    N* node_ = nullptr;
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
            LinkedListNodeBase::Release(n);  // may free n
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
        LinkedListNodeBase::Release(node);  // may free node
        return true;
    }

protected:
    // Lists that keep more per node than the links hear of every node leaving. Neither
    // hook runs for the Clear of the destructor: the derived list is gone by then.
    virtual void Unlinking(LinkedListNodeBase* node) {}
    virtual void Clearing() {}

    void LinkFirst(LinkedListNodeBase* node)
    {
        node->Retain();
        node->list_ = this;
        node->prev_ = nullptr;
        node->next_ = head_;
        if (head_) head_->prev_ = node;
        head_ = node;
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
// slab now and then. The arena lives while its list or one of its blocks does: nodes may
// outlive their list.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // A new arena with one hold, its list's.
    static NodeArena* Make() { return new NodeArena(); }
    void Retain() { ++refs_; }
    void Release()
    {
        if (--refs_ == 0) delete this;
    }

    std::size_t BlockSize() const { return blockSize_; }
    // Every block of an arena has the size of its first request; a block holds the
    // arena until it is freed.
    void* Allocate(std::size_t size)
    {
        if (blockSize_ == 0) blockSize_ = (size + kAlign - 1) / kAlign * kAlign;
        Retain();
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
        Release();
    }

private:
    ~NodeArena() = default;

    // The nodes hold pointers, so their alignment is a pointer's.
    static constexpr std::size_t kAlign = alignof(void*);
    std::vector<std::unique_ptr<std::byte[]>> slabs_;
    std::size_t blockSize_ = 0, used_ = 0, capacity_ = 0;
    void* free_ = nullptr;
    std::size_t refs_ = 1;
};

inline void LinkedListNodeBase::Release(LinkedListNodeBase* node)
{
    if (--node->refs_ != 0) return;
    NodeArena* arena = node->arena_;
    node->~LinkedListNodeBase();
    if (arena)
        arena->Free(node);
    else
        ::operator delete(node);
}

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

    LinkedList() = default;
    ~LinkedList() override
    {
        Clear();  // before the arena's hold goes, so that the last node's block does not outlive it
        if (arena_) arena_->Release();
    }

    NodePtr<Node> AddFirst(T* value) { return AddFirstNode<Node>(value); }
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
    NodePtr<N> AddFirstNode(Args&&... args)
    {
        static_assert(alignof(N) <= alignof(void*));
        if (!arena_) arena_ = NodeArena::Make();
        const bool fits = !arena_->BlockSize() || arena_->BlockSize() >= sizeof(N);
        void* block = fits ? arena_->Allocate(sizeof(N)) : ::operator new(sizeof(N));
        N* node;
        try {
            node = new (block) N(std::forward<Args>(args)...);
        } catch (...) {
            if (fits)
                arena_->Free(block);
            else
                ::operator delete(block);
            throw;
        }
        if (fits) node->arena_ = arena_;
        NodePtr<N> held(node);
        LinkFirst(node);
        return held;
    }

private:
    NodeArena* arena_ = nullptr;
};

}  // namespace streaming
