#pragma once
// Colliders give a scene object a shape in the physics world. A collider belongs to the
// nearest rigid body on its own object or above it; without one it is static. Trigger
// colliders report overlaps instead of pushing back.
#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"
#include "engine/physics/PoseWatch.h"

class btCollisionObject;
class btCollisionShape;

namespace engine {

class PhysicsWorld;
class PhysicsBody;
class Transform;

class Collider : public Behaviour {
public:
    Collider();
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool on);
    // Surface friction (0.6) and bounciness (0), for contacts with other colliders.
    float friction() const { return friction_; }
    void SetFriction(float f);
    float bounciness() const { return bounciness_; }
    void SetBounciness(float b);

    Ref<PhysicsBody> attachedPhysicsBody() const;
    // World-space box around the shape.
    Bounds bounds() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    // The shape in the collider's local frame, sized by the object's world scale, centred
    // on its own origin; null for a collider without a shape. `moving` says whether it
    // will ride on a dynamic body (which needs a convex shape).
    virtual std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool moving) const = 0;
    // Local offset of the shape's origin from the object's origin (before scale).
    virtual Vector3 ShapeCenter() const { return Vector3::zero(); }
    // Solid volume at this scale, weighing the shape in the body's centre of mass.
    virtual float Volume(Vector3 scale) const = 0;
    // A setter changed the geometry or the offset: rebuilt before the next step.
    void ShapeChanged();
    void PoseChanged();

private:
    friend class PhysicsWorld;
    friend class PhysicsBody;
    friend class WheelCollider;

    bool HasShape() const { return hasShape_; }
    btCollisionShape* EnsureShape(Vector3 scale, bool moving);
    void DropStandalone();

    bool isTrigger_ = false;
    float friction_ = 0.6f;
    float bounciness_ = 0.0f;
    bool hasShape_ = true;  // false for wheel colliders

    // Kept by the physics world.
    PhysicsWorld* world_ = nullptr;
    PhysicsBody* attached_ = nullptr;
    bool listed_ = false;  // in the physics world's list
    // The object's transform, valid while listed (a collider leaves the world before its
    // object goes); saves a handle lock per collider and step.
    Transform* transform_ = nullptr;
    bool resolved_ = false;
    bool shapeDirty_ = true;
    Vector3 shapeScale_;
    bool shapeMoving_ = false;
    std::unique_ptr<btCollisionShape> shape_;
    // A static or trigger collider is a Bullet object of its own; a solid collider on a
    // body is a child of the body's compound shape instead.
    std::unique_ptr<btCollisionObject> standalone_;
    int standaloneGroup_ = 0;
    int childIndex_ = -1;
    physics_detail::PoseWatch watch_;
};

class BoxCollider : public Collider {
public:
    Vector3 center() const { return center_; }
    void SetCenter(Vector3 c);
    Vector3 size() const { return size_; }
    void SetSize(Vector3 s);

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool moving) const override;
    Vector3 ShapeCenter() const override { return center_; }
    float Volume(Vector3 scale) const override;

private:
    Vector3 center_;
    Vector3 size_ = Vector3::one();
};

class SphereCollider : public Collider {
public:
    Vector3 center() const { return center_; }
    void SetCenter(Vector3 c);
    float radius() const { return radius_; }
    void SetRadius(float r);

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool moving) const override;
    Vector3 ShapeCenter() const override { return center_; }
    float Volume(Vector3 scale) const override;

private:
    Vector3 center_;
    float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
public:
    Vector3 center() const { return center_; }
    void SetCenter(Vector3 c);
    float radius() const { return radius_; }
    void SetRadius(float r);
    // Total height including the two caps.
    float height() const { return height_; }
    void SetHeight(float h);
    // Axis of the capsule: 0 = x, 1 = y, 2 = z.
    int direction() const { return direction_; }
    void SetDirection(int axis);

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool moving) const override;
    Vector3 ShapeCenter() const override { return center_; }
    float Volume(Vector3 scale) const override;

private:
    Vector3 center_;
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

// Triangles given in the object's local space. A concave mesh only serves static and
// kinematic objects; on a moving body the mesh is used as its convex hull.
class MeshCollider : public Collider {
public:
    // Three indices per triangle; indices out of range drop their triangle.
    void SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles);
    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<int>& triangles() const { return triangles_; }
    bool convex() const { return convex_; }
    void SetConvex(bool on);

protected:
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool moving) const override;
    float Volume(Vector3 scale) const override;

private:
    std::vector<Vector3> vertices_;
    std::vector<int> triangles_;
    bool convex_ = false;
};

}  // namespace engine
