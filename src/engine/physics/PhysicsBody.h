#pragma once
// A rigid body: the object moves under forces, gravity and contacts. Its colliders are
// the ones on its object and on children that have no body of their own; unless set,
// its centre of mass and inertia come from their shapes at uniform density.
#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Quaternion.h"
#include "engine/physics/PoseWatch.h"

class btCollisionShape;
class btCompoundShape;
class btRigidBody;

namespace engine {

class Collider;
class PhysicsWorld;
class WheelCollider;

enum class ForceMode {
    Force,           // newtons, over the step, divided by mass
    Acceleration,    // over the step, mass ignored
    Impulse,         // at once, divided by mass
    VelocityChange,  // at once, mass ignored
};

class PhysicsBody : public Behaviour {
public:
    PhysicsBody();
    ~PhysicsBody() override;

    float mass() const { return mass_; }
    void SetMass(float m);
    // Linear drag: the velocity shrinks by the factor 1 / (1 + drag * dt) every step.
    float drag() const { return drag_; }
    void SetDrag(float d);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float d);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool on);
    // A kinematic body follows its transform and pushes dynamic bodies without being pushed.
    bool isKinematic() const { return isKinematic_; }
    void SetIsKinematic(bool on);
    // Angular speed cap, radians per second.
    float maxAngularVelocity() const { return maxAngularVelocity_; }
    void SetMaxAngularVelocity(float w);

    Vector3 velocity() const;
    void SetVelocity(Vector3 v);
    // Radians per second about each world axis.
    Vector3 angularVelocity() const;
    void SetAngularVelocity(Vector3 w);

    // In the object's frame, relative to its origin (scale not applied).
    Vector3 centerOfMass() const;
    void SetCenterOfMass(Vector3 c);
    // Back to the centre computed from the colliders.
    void ResetCenterOfMass();
    Vector3 worldCenterOfMass() const;
    // Principal moments about the centre of mass, in the object's frame.
    Vector3 inertiaTensor() const;

    // The body's pose as the physics world holds it.
    Vector3 position() const;
    Quaternion rotation() const;

    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode = ForceMode::Force);
    // Velocity of the body at a world point.
    Vector3 GetPointVelocity(Vector3 worldPoint) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend class Collider;
    friend class WheelCollider;

    // Rebuilds the compound shape and mass properties when colliders changed.
    void EnsureBuilt() const;
    void Rebuild();
    // Moves the Bullet body to the transform's pose. A teleport also resets where Bullet
    // thinks the body came from; a kinematic body's follow step does not, so that Bullet
    // sees its velocity.
    void PlaceAtTransform(bool teleport = true);
    void ApplyMassProperties();
    void ReAdd();
    int Group() const;
    btRigidBody& body() const { return *body_; }

    float mass_ = 1.0f;
    float drag_ = 0.0f;
    float angularDrag_ = 0.05f;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    float maxAngularVelocity_ = 7.0f;

    PhysicsWorld* world_ = nullptr;
    bool inBullet_ = false;
    bool listed_ = false;  // in the physics world's list
    bool dirty_ = true;
    bool explicitCenter_ = false;
    Vector3 center_;  // centre of mass, object frame
    Vector3 autoInertia_{1, 1, 1};
    std::unique_ptr<btCompoundShape> compound_;
    std::unique_ptr<btCollisionShape> empty_;
    std::unique_ptr<btRigidBody> body_;
    std::vector<Collider*> shapes_;  // compound child i is shapes_[i]
    std::vector<WheelCollider*> wheels_;
    physics_detail::PoseWatch watch_;
    // Linear and angular velocity before the step, for the collision records.
    Vector3 preVelocity_;
};

}  // namespace engine
