#pragma once
// The doubly linked lists of the streaming trees. A list hands out a node for every
// element it stores; the element keeps that node (in its node map) so that it can be
// unlinked later without a search. Nodes outlive their list: a node of a cleared or
// destroyed list simply belongs to no list any more, so a node an element still holds is
// never dangling.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Errors.h"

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
    ~LinkedListBase() { Clear(); }

    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The structure the list belongs to (a tree), so that a node can be told to belong
    // to it without a search.
    const void* Owner() const { return owner_; }
    void SetOwner(const void* owner) { owner_ = owner; }
    // Detaches every node; nodes held elsewhere stay valid and belong to no list.
    void Clear()
    {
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

    std::shared_ptr<Node> AddFirst(T* value)
    {
        auto node = std::make_shared<Node>(value);
        LinkFirst(node);
        return node;
    }
    Node* First() const { return static_cast<Node*>(head_); }
    bool Contains(const T* value) const
    {
        for (Node* n = First(); n; n = n->Next())
            if (n->Value() == value) return true;
        return false;
    }
    // Calls fn(element) from the front; fn must not change this list.
    template <class Fn>
    void ForEach(Fn&& fn) const
    {
        for (Node* n = First(); n;) {
            const std::uint64_t version = version_;
            fn(n->Value());
            CheckUnchanged(version);
            n = n->Next();
        }
    }
};

}  // namespace streaming
