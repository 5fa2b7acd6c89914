#pragma once
// What a contact reports to the behaviours of the objects involved.
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Vector.h"

namespace engine {

class Collider;
class PhysicsBody;
class Entity;
class Transform;

struct ContactPoint {
    Vector3 point;
    // Points away from the other collider, towards this one.
    Vector3 normal;
    // Negative while the shapes overlap.
    float separation = 0;
    Ref<Collider> thisCollider;
    Ref<Collider> otherCollider;
};

// One side's view of a contact: every field names the other side.
struct Collision {
    Ref<Collider> collider;
    Ref<PhysicsBody> body;  // null when the other collider is static
    Ref<Entity> entity;
    Ref<Transform> transform;
    // The other side's velocity minus this side's, as they were before the step.
    Vector3 relativeVelocity;
    // Total impulse the solver applied to this side during the step.
    Vector3 impulse;
    std::vector<ContactPoint> contacts;

    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int index) const { return contacts.at(static_cast<std::size_t>(index)); }
};

}  // namespace engine
