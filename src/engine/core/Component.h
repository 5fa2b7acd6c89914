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

protected:
    friend class Entity;
    friend class World;
    void MarkDestroyed() override;
    void Finalize() override;
    // Called once the component is attached, before any lifecycle callback.
    virtual void OnAttached() {}

    std::weak_ptr<Entity> owner_;
};

}  // namespace engine
