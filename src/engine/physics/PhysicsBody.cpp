/*
 * Drives one Bullet rigid body on behalf of a scene object. The Bullet body sits at the centre of
 * mass, while the object's origin may lie elsewhere, so poses are shifted by center_ on the way in
 * and out. Setters that affect mass, gravity or shape mark the body dirty, and Rebuild later
 * derives the compound, centre and inertia from the attached colliders and enters the body into
 * the world again. Forces and centre queries call EnsureBuilt first so that they act on current
 * values. Forces are dropped while the body is kinematic or has never been enabled.
 */
#include "engine/physics/PhysicsBody.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/physics/BulletConvert.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/WheelCollider.h"

namespace engine {

using namespace physics_detail;

// The Bullet body exists from construction, so velocities can be set before the object is enabled.
// It gets no motion state; poses are written to it directly. The user index and pointer lead from
// a Bullet object back to this one.
PhysicsBody::PhysicsBody()
{
    compound_ = std::make_unique<btCompoundShape>();
    btRigidBody::btRigidBodyConstructionInfo info(mass_, nullptr, compound_.get(), btVector3(1, 1, 1));
    info.m_friction = 0.6f;
    body_ = std::make_unique<btRigidBody>(info);
    body_->setUserIndex(kBodyOwner);
    body_->setUserPointer(this);
    // The body never falls asleep, so changes made from outside need no wake-up call.
    body_->setActivationState(DISABLE_DEACTIVATION);
    body_->setSleepingThresholds(0, 0);
}

PhysicsBody::~PhysicsBody()
{
    if (!world_) return;
    world_->Remove(this);
    world_->knownBodies_.erase(this);
}

void PhysicsBody::OnEnable()
{
    world_ = &PhysicsWorld::Instance();
    world_->Add(this);
}

void PhysicsBody::OnDisable()
{
    if (world_) world_->Remove(this);
}

void PhysicsBody::EnsureBuilt() const
{
    // Does nothing before the first enable. A pending change in the world also counts, because it
    // may alter which colliders belong to this body.
    if (world_ && (dirty_ || world_->pending_)) world_->Prepare();
}

void PhysicsBody::SetMass(float m)
{
    // The floor keeps the mass above zero, which Bullet would read as an immovable body.
    mass_ = std::max(m, 1e-7f);
    dirty_ = true;
}

// These three need no rebuild because they are not copied into the Bullet body, whose own damping
// ApplyMassProperties holds at zero.
void PhysicsBody::SetDrag(float d) { drag_ = std::max(d, 0.0f); }
void PhysicsBody::SetAngularDrag(float d) { angularDrag_ = std::max(d, 0.0f); }
void PhysicsBody::SetMaxAngularVelocity(float w) { maxAngularVelocity_ = std::max(w, 0.0f); }

void PhysicsBody::SetUseGravity(bool on)
{
    if (useGravity_ == on) return;
    useGravity_ = on;
    dirty_ = true;
}

void PhysicsBody::SetIsKinematic(bool on)
{
    if (isKinematic_ == on) return;
    isKinematic_ = on;
    // Mesh shapes differ between moving and kinematic bodies.
    for (auto* c : shapes_) c->watch_.Invalidate();
    dirty_ = true;
    // With this flag set, EnsureBuilt on any enabled body goes through Prepare, not just on this
    // one.
    if (world_) world_->pending_ = true;
}

Vector3 PhysicsBody::velocity() const { return isKinematic_ ? Vector3::zero() : FromBt(body_->getLinearVelocity()); }

void PhysicsBody::SetVelocity(Vector3 v)
{
    if (isKinematic_) return;
    body_->setLinearVelocity(ToBt(v));
}

Vector3 PhysicsBody::angularVelocity() const
{
    return isKinematic_ ? Vector3::zero() : AxialFromBt(body_->getAngularVelocity());
}

void PhysicsBody::SetAngularVelocity(Vector3 w)
{
    if (isKinematic_) return;
    body_->setAngularVelocity(AxialToBt(w));
}

Vector3 PhysicsBody::centerOfMass() const
{
    EnsureBuilt();
    return center_;
}

void PhysicsBody::SetCenterOfMass(Vector3 c)
{
    explicitCenter_ = true;
    center_ = c;
    // A chosen centre needs a rebuild too, since the compound's children are placed relative to
    // it.
    dirty_ = true;
}

void PhysicsBody::ResetCenterOfMass()
{
    explicitCenter_ = false;
    dirty_ = true;
}

Vector3 PhysicsBody::worldCenterOfMass() const
{
    EnsureBuilt();
    return FromBt(body_->getCenterOfMassPosition());
}

Vector3 PhysicsBody::inertiaTensor() const
{
    EnsureBuilt();
    // A diagonal tensor reads the same on both sides of the mirror.
    return {autoInertia_.x, autoInertia_.y, autoInertia_.z};
}

Vector3 PhysicsBody::position() const
{
    EnsureBuilt();
    Quaternion r = rotation();
    // Steps back from the centre of mass to the object's origin. With center_ (0, 1, 0), no
    // rotation and the Bullet body at (0, 5, 0), the result is (0, 4, 0).
    return FromBt(body_->getCenterOfMassPosition()) - r * center_;
}

Quaternion PhysicsBody::rotation() const { return FromBt(body_->getOrientation()); }

void PhysicsBody::AddForce(Vector3 force, ForceMode mode)
{
    if (isKinematic_ || !world_) return;
    // A rebuild can change mass and velocity, so it has to come before the force is applied.
    EnsureBuilt();
    btVector3 f = ToBt(force);
    switch (mode) {
        case ForceMode::Force:
            body_->applyCentralForce(f);
            break;
        case ForceMode::Acceleration:
            // Multiplying by the mass cancels Bullet's later division: 3 on a 2 kg body is applied
            // as a force of 6 and accelerates it by 3.
            body_->applyCentralForce(f * mass_);
            break;
        case ForceMode::Impulse:
            body_->applyCentralImpulse(f);
            break;
        case ForceMode::VelocityChange:
            body_->setLinearVelocity(body_->getLinearVelocity() + f);
            break;
    }
}

void PhysicsBody::AddRelativeForce(Vector3 force, ForceMode mode) { AddForce(rotation() * force, mode); }

void PhysicsBody::AddTorque(Vector3 torque, ForceMode mode)
{
    if (isKinematic_ || !world_) return;
    EnsureBuilt();
    btVector3 t = AxialToBt(torque);
    // Modes that ignore mass give an angular acceleration: scale by the inertia.
    auto scaled = [&] {
        // Bullet stores the inverse inertia in world axes; inverting it again gives the tensor
        // that turns an angular acceleration into a torque. If it cannot be inverted, the torque
        // is used as given.
        btMatrix3x3 inv = body_->getInvInertiaTensorWorld();
        return inv.determinant() != 0 ? inv.inverse() * t : t;
    };
    switch (mode) {
        case ForceMode::Force:
            body_->applyTorque(t);
            break;
        case ForceMode::Acceleration:
            body_->applyTorque(scaled());
            break;
        case ForceMode::Impulse:
            body_->applyTorqueImpulse(t);
            break;
        case ForceMode::VelocityChange:
            body_->setAngularVelocity(body_->getAngularVelocity() + t);
            break;
    }
}

void PhysicsBody::AddRelativeTorque(Vector3 torque, ForceMode mode) { AddTorque(rotation() * torque, mode); }

void PhysicsBody::AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode)
{
    if (isKinematic_ || !world_) return;
    EnsureBuilt();
    btVector3 f = ToBt(force);
    // Bullet expects the lever arm from the centre of mass, in world axes, not a world position.
    btVector3 rel = ToBt(position) - body_->getCenterOfMassPosition();
    switch (mode) {
        case ForceMode::Force:
            body_->applyForce(f, rel);
            break;
        case ForceMode::Acceleration:
            body_->applyForce(f * mass_, rel);
            break;
        case ForceMode::Impulse:
            body_->applyImpulse(f, rel);
            break;
        case ForceMode::VelocityChange:
            // The linear velocity changes by exactly f, while the spin still depends on the lever
            // arm and the inertia.
            body_->applyImpulse(f * mass_, rel);
            break;
    }
}

Vector3 PhysicsBody::GetPointVelocity(Vector3 worldPoint) const
{
    if (isKinematic_) return Vector3::zero();
    // The result is the linear velocity plus the spin crossed with this offset, so a point at the
    // centre of mass reports the linear part alone.
    btVector3 rel = ToBt(worldPoint) - body_->getCenterOfMassPosition();
    return FromBt(body_->getVelocityInLocalPoint(rel));
}

int PhysicsBody::Group() const { return isKinematic_ ? kKinematicGroup : kDynamicGroup; }

void PhysicsBody::ReAdd()
{
    if (!world_) return;
    auto& bt = world_->bullet();
    // Bullet takes the filter group and mask when a body is added, so a change of either means
    // removing it and adding it again.
    if (inBullet_) bt.removeRigidBody(body_.get());
    // A body without shapes gets an empty mask: it still moves but meets nothing.
    int mask = compound_->getNumChildShapes() > 0 ? MaskFor(Group()) : 0;
    bt.addRigidBody(body_.get(), Group(), mask);
    // Adding a body can assign it the world's gravity, so zero is set after the call.
    if (!useGravity_) body_->setGravity(btVector3(0, 0, 0));
    inBullet_ = true;
}

void PhysicsBody::PlaceAtTransform(bool teleport)
{
    auto t = transform();
    if (!t) return;
    Quaternion r = t->rotation();
    // The turned centre offset is added so that the object's origin, not its centre of mass, lands
    // on the transform.
    btTransform pose = ToBt(t->position() + r * center_, r);
    body_->setWorldTransform(pose);
    if (teleport) body_->setInterpolationWorldTransform(pose);
    // Refreshes the broadphase box, so that queries made before the next step find the body at its
    // new place.
    if (world_ && inBullet_) world_->bullet().updateSingleAabb(body_.get());
}

void PhysicsBody::Rebuild()
{
    auto t = transform();
    // Leaving here keeps dirty_ set, so a later call can still do the work.
    if (!t) return;
    const Vector3 bodyPos = t->position();
    const Quaternion bodyRot = t->rotation();
    const Quaternion invRot = Quaternion::Inverse(bodyRot);

    struct Part {
        btCollisionShape* shape;
        Vector3 pos;
        Quaternion rot;
        float volume;
    };
    std::vector<Part> parts;
    for (auto* c : shapes_) {
        auto* shape = c->shape_.get();
        auto ct = c->transform();
        // Colliders without a shape or a transform are skipped. The child numbering further down
        // repeats this test and has to stay in step with it.
        if (!shape || !ct) continue;
        Vector3 wp = ct->TransformPoint(c->ShapeCenter());
        // Positions and rotations are stored relative to the body's origin. The centre of mass is
        // subtracted later, once it is known.
        parts.push_back({shape, invRot * (wp - bodyPos), (invRot * ct->rotation()).normalized(),
                         std::max(c->Volume(c->shapeScale_), 0.0f)});
    }

    float totalVolume = 0;
    for (auto& p : parts) totalVolume += p.volume;
    const Vector3 oldCenter = center_;
    if (!explicitCenter_) {
        Vector3 c;
        // The centre is the average weighted by volume: volume 1 at x = 0 and volume 3 at x = 4
        // give x = 3. If all volumes are zero, the parts count equally.
        if (totalVolume > 0) {
            for (auto& p : parts) c += p.pos * (p.volume / totalVolume);
        } else if (!parts.empty()) {
            for (auto& p : parts) c += p.pos / static_cast<float>(parts.size());
        }
        center_ = c;
    }

    // Inertia about the centre of mass: each part's own inertia turned into the body's
    // frame, moved by the parallel-axis rule; Bullet keeps only the diagonal.
    auto fresh = std::make_unique<btCompoundShape>();
    btMatrix3x3 inertia(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto& p = parts[i];
        btVector3 d = ToBt(p.pos - center_);
        btQuaternion q = ToBt(p.rot);
        fresh->addChildShape(btTransform(q, d), p.shape);
        // Mass is shared in the same proportions, so those two parts of an 8 kg body weigh 2 and
        // 6.
        float m = totalVolume > 0 ? mass_ * p.volume / totalVolume : mass_ / static_cast<float>(parts.size());
        btVector3 local;
        p.shape->calculateLocalInertia(m, local);
        btMatrix3x3 R(q);
        btMatrix3x3 D(local.x(), 0, 0, 0, local.y(), 0, 0, 0, local.z());
        btMatrix3x3 I = R * D * R.transpose();
        // A part of mass 3 offset by (2, 0, 0) adds 3 * 4 = 12 about y and z and nothing about x,
        // the axis it lies on.
        btScalar dd = d.dot(d);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) I[r][k] += m * ((r == k ? dd : 0) - d[r] * d[k]);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) inertia[r][k] += I[r][k];
    }
    // The floor matters because Bullet treats a zero moment as infinite and would stop rotation
    // about that axis.
    if (parts.empty())
        autoInertia_ = {1, 1, 1};
    else
        autoInertia_ = {std::max(inertia[0][0], 1e-6f), std::max(inertia[1][1], 1e-6f), std::max(inertia[2][2], 1e-6f)};
    // Child index i of the compound is shapes_ entry i only for shapes that had a shape.
    {
        // Colliders with a shape, without one, and with one again get the indices 0, -1 and 1.
        std::size_t k = 0;
        for (auto* c : shapes_) c->childIndex_ = (c->shape_ && c->transform()) ? static_cast<int>(k++) : -1;
    }

    // Keep the object where it is and its points moving as they did: the Bullet body
    // sits at the centre of mass, so a moved centre moves the body and its velocity.
    btVector3 v = body_->getLinearVelocity();
    btVector3 w = body_->getAngularVelocity();
    Vector3 shift = bodyRot * (center_ - oldCenter);
    // The new centre is another point of the same turning body. A spin of 2 about Bullet's z with
    // a shift of 1 along x adds 2 along y.
    v += w.cross(ToBt(shift));

    // The body leaves the world before its shape is swapped. The old compound is freed only once
    // the body points at the new one.
    if (inBullet_) world_->bullet().removeRigidBody(body_.get());
    inBullet_ = false;
    body_->setCollisionShape(fresh.get());
    compound_ = std::move(fresh);
    // A Bullet body has a single friction and bounciness, so the first collider's values stand for
    // the whole compound.
    if (!shapes_.empty()) {
        body_->setFriction(shapes_.front()->friction_);
        body_->setRestitution(shapes_.front()->bounciness_);
    }
    ApplyMassProperties();
    // Placement uses the new center_ and comes before ReAdd, so the body enters the world at its
    // final pose.
    PlaceAtTransform();
    if (!isKinematic_) {
        body_->setLinearVelocity(v);
        body_->setAngularVelocity(w);
    }
    ReAdd();
    watch_.Invalidate();
    watch_.Look(t.get(), nullptr);
    dirty_ = false;
}

void PhysicsBody::ApplyMassProperties()
{
    // The flags are read before setMassProps, which marks a body of zero mass as static. Writing
    // them back afterwards leaves a kinematic body marked as kinematic only.
    int flags = body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (isKinematic_) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body_->setMassProps(0, btVector3(0, 0, 0));
        body_->setLinearVelocity(btVector3(0, 0, 0));
        body_->setAngularVelocity(btVector3(0, 0, 0));
    } else {
        body_->setMassProps(mass_, btVector3(autoInertia_.x, autoInertia_.y, autoInertia_.z));
    }
    body_->setCollisionFlags(flags);
    int bflags = body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY;
    if (!useGravity_) bflags |= BT_DISABLE_WORLD_GRAVITY;
    body_->setFlags(bflags);
    // This has to follow setMassProps, because Bullet turns the acceleration into a force with the
    // mass it holds at that moment.
    body_->setGravity(useGravity_ && world_ ? ToBt(world_->gravity()) : btVector3(0, 0, 0));
    body_->setDamping(0, 0);
    // Recomputes the world-space inverse inertia from the new moments, which torques applied
    // before the next step rely on.
    body_->updateInertiaTensor();
    body_->setActivationState(DISABLE_DEACTIVATION);
}

}  // namespace engine
