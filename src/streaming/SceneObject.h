#pragma once
// The two ends of scene streaming on the object side: what a streamable object offers
// (ISceneObject), and the wrapper the load controller keeps in its trees (SceneObject).
#include <cstdint>
#include <memory>

#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Bounds.h"
#include "streaming/LinkedList.h"
#include "streaming/ListNodeMap.h"

class ISceneObject {
public:
    virtual ~ISceneObject() = default;
    // The world-space box; it must not change while the object is in a tree.
    virtual engine::Bounds Bounds() const = 0;
    // Shows the object under `parent`; true when real work was done (the asynchronous
    // creator then waits for the end of the frame before the next one).
    virtual bool OnShow(const engine::Ref<engine::Transform>& parent) = 0;
    virtual void OnHide() = 0;
};

// Lets a tree remember in which list node, per cell code, it stored an element.
class ISOLinkedListNode {
public:
    virtual ~ISOLinkedListNode() = default;
    // The node map, or null before the first SetLinkedListNode.
    virtual streaming::ListNodeMap* GetNodes() = 0;
    virtual const streaming::ListNodeMap* GetNodes() const = 0;
    // Stores `node` under `morton`, replacing an earlier entry.
    virtual void SetLinkedListNode(std::uint32_t morton, streaming::NodePtr<streaming::LinkedListNodeBase> node) = 0;

    // The node stored under `morton` as a node of a list of T, or null. An entry that
    // holds a node of another list type is an invalid cast.
    template <class T>
    streaming::LinkedListNode<T>* GetLinkedListNode(std::uint32_t morton) const
    {
        const streaming::ListNodeMap* nodes = GetNodes();
        if (!nodes) return nullptr;
        streaming::LinkedListNodeBase* node = nodes->Find(morton);
        if (!node) return nullptr;
        auto* typed = dynamic_cast<streaming::LinkedListNode<T>*>(node);
        if (!typed) throw engine::InvalidCastException("Specified cast is not valid.");
        return typed;
    }
};

enum class CreateFlag : std::int32_t {
    None = 0,         // not shown (never created, or destroyed)
    New = 1,          // shown and detected in the current refresh
    Old = 2,          // shown; not yet re-detected since the last refresh
    OutofBounds = 3,  // shown but no longer detected; waiting in the pre-destroy queue
};

enum class CreatingProcessFlag : std::int32_t {
    None = 0,
    IsPrepareCreate = 1,   // queued for an asynchronous OnShow
    IsPrepareDestroy = 2,  // queued for an asynchronous OnHide
};

// The element of every streaming tree: wraps a streamable object and carries the load
// controller's bookkeeping. The wrapped object is shared with whoever created it.
class SceneObject : public ISceneObject, public ISOLinkedListNode {
public:
    explicit SceneObject(std::shared_ptr<ISceneObject> obj) : m_TargetObj(std::move(obj)) {}
    // An element that goes away leaves no node behind in any list.
    ~SceneObject() override { m_Nodes.UnlinkAll(); }
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    engine::Bounds Bounds() const override { return m_TargetObj ? m_TargetObj->Bounds() : engine::Bounds(); }
    bool OnShow(const engine::Ref<engine::Transform>& parent) override
    {
        return m_TargetObj ? m_TargetObj->OnShow(parent) : false;
    }
    void OnHide() override
    {
        m_Weight = 0;
        if (m_TargetObj) m_TargetObj->OnHide();
    }

    streaming::ListNodeMap* GetNodes() override { return m_HasNodes ? &m_Nodes : nullptr; }
    const streaming::ListNodeMap* GetNodes() const override { return m_HasNodes ? &m_Nodes : nullptr; }
    void SetLinkedListNode(std::uint32_t morton, streaming::NodePtr<streaming::LinkedListNodeBase> node) override
    {
        m_HasNodes = true;
        m_Nodes.Set(morton, std::move(node));
    }

    float Weight() const { return m_Weight; }
    void SetWeight(float w) { m_Weight = w; }
    const std::shared_ptr<ISceneObject>& TargetObj() const { return m_TargetObj; }

    CreateFlag Flag = CreateFlag::None;
    CreatingProcessFlag ProcessFlag = CreatingProcessFlag::None;

private:
    std::shared_ptr<ISceneObject> m_TargetObj;
    float m_Weight = 0;
    bool m_HasNodes = false;
    // In place: a world of a million elements would otherwise make a million maps.
    streaming::ListNodeMap m_Nodes;
};

// A tree walk tests the wrapped object's box (found by the walk through
// argument-dependent lookup).
inline void PrefetchElement(const SceneObject* so) { __builtin_prefetch(so->TargetObj().get()); }
