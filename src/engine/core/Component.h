#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class Entity;
class Transform;

// Something attached to a scene object. The scene object owns its components; a
// component keeps only a weak link back.
class Component : public Object {
public:
    Ref<Entity> entity() const;
    Ref<Transform> transform() const;
    // A component is named after its scene object.
    const std::string& name() const override;
    void SetName(std::string n) override;
    const std::string& tag() const;
    bool CompareTag(const std::string& t) const;

    template <class T>
    Ref<T> GetComponent() const;

    // The scene object and its transform without taking a handle, for the passes over many
    // components; null once the component has left its object.
    Entity* owner() const { return ownerPtr_; }
    Transform* ownerTransform() const;

protected:
    friend class Entity;
    friend class World;
    friend class Transform;
    void MarkDestroyed() override;
    void Finalize() override;
    // Called once the component is attached, before any lifecycle callback.
    virtual void OnAttached() {}

    // For a component that keeps a copy of its object's state elsewhere (the render pass
    // keeps its renderers' world boxes and flags in arrays of its own): called when the
    // world pose of the object changes, or its activity in the tree, its layer, its
    // components, a behaviour's enabled flag, or a component is destroyed.
    virtual void OwnerChanged() {}
    // Set by the constructor of a component that overrides OwnerChanged: the object
    // calls only those that ask.
    bool watchesOwner_ = false;

    std::weak_ptr<Entity> owner_;

private:
    // Kept beside owner_ for the hot paths; the object clears it when they part.
    Entity* ownerPtr_ = nullptr;
};

}  // namespace engine
