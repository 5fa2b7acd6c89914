#pragma once
// The interface every streaming tree offers the load controller.
#include <concepts>
#include <functional>
#include <span>
#include <type_traits>

#include "engine/math/Bounds.h"
#include "streaming/IDetector.h"
#include "streaming/SceneObject.h"

// Called by a tree for every detected element.
template <class T>
using TriggerHandle = std::function<void(T*)>;

// The concrete trees also take any callable as the handle and call it inline
// (TriggerInline); a std::function or a function pointer may be empty.
template <class F>
bool IsEmptyHandle(const F& handle)
{
    if constexpr (std::is_pointer_v<F>)
        return handle == nullptr;
    else if constexpr (requires {
                           typename F::result_type;
                           handle == nullptr;
                       })
        return handle == nullptr;
    else
        return false;
}

template <class T>
concept SceneTreeElement = std::derived_from<T, ISceneObject> && std::derived_from<T, ISOLinkedListNode>;

// Elements are referenced, not owned: they must outlive their stay in the tree (a
// SceneObject unlinks itself when it goes away). An element's box must not change while
// it is in a tree: the trees read it when the element is added and test that box from
// then on (adding the element again gives all its entries the box it has then).
template <SceneTreeElement T>
class ISeparateTree {
public:
    virtual ~ISeparateTree() = default;
    virtual engine::Bounds Bounds() const = 0;
    virtual int MaxDepth() const = 0;
    virtual void Add(T* item) = 0;
    // Adds the elements as Add of each in turn would; a tree that can build its cells
    // from all of them at once does so.
    virtual void AddRange(std::span<T* const> items)
    {
        for (T* item : items) Add(item);
    }
    virtual void Clear() = 0;
    virtual bool Contains(T* item) const = 0;
    virtual void Remove(T* item) = 0;
    // Calls `handle` for every stored element that `detector` detects. The handle must
    // not add to or remove from the tree while it runs, and the detector is taken as it
    // stands when the traversal begins: the trees read the state of the built-in
    // detectors once (see DetectorProbe.h), so a handle that moves the detector changes
    // only the next traversal.
    virtual void Trigger(IDetector& detector, const TriggerHandle<T>& handle) = 0;
};
