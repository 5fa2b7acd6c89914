/*
 * Turns collider components into Bullet collision shapes and keeps those shapes current as the
 * components change. Geometry setters store a value and mark it stale; the shape is built later,
 * when EnsureShape sees a stale mark, a new scale or a new moving state and calls the subclass's
 * MakeShape. A finished shape is used either by the collider's own standalone Bullet object or as
 * a child of the attached body's compound, which PhysicsBody::Rebuild assembles. The body is told
 * of changes through its dirty flag, and Volume gives each shape its weight there.
 */
#include "engine/physics/Collider.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/math/MathUtil.h"
#include "engine/physics/BulletConvert.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace physics_detail;

namespace {
Vector3 Abs(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
// A triangle-mesh shape that owns its triangles, so that it can outlive the collider's
// current mesh while Bullet lets go of it.
struct OwnedMeshShape : btBvhTriangleMeshShape {
    // The base is initialised before the member, so m still holds the triangles when m.get() is
    // read. Bullet keeps that raw pointer, and moving the unique_ptr does not move the mesh it
    // points to.
    OwnedMeshShape(std::unique_ptr<btTriangleMesh> m) : btBvhTriangleMeshShape(m.get(), true), mesh(std::move(m)) {}
    std::unique_ptr<btTriangleMesh> mesh;
};
}  // namespace

Collider::Collider() = default;

Collider::~Collider()
{
    // A collider that was never enabled has no world and nothing to unregister.
    if (world_) {
        world_->Remove(this);
        world_->knownColliders_.erase(this);
    }
    DropStandalone();
}

void Collider::OnEnable()
{
    world_ = &PhysicsWorld::Instance();
    // A raw pointer is enough here because it is used only while the collider is listed in the
    // world.
    transform_ = transform().get();
    world_->Add(this);
}

// world_ stays set after disabling, so the destructor can still take the collider out of the
// world's records.
void Collider::OnDisable()
{
    if (world_) world_->Remove(this);
}

void Collider::SetIsTrigger(bool on)
{
    if (isTrigger_ == on) return;
    isTrigger_ = on;
    resolved_ = false;  // it changes between compound child and object of its own
    if (attached_) attached_->dirty_ = true;
}

void Collider::SetFriction(float f)
{
    // A standalone object takes the new value at once. A body receives it in its next Rebuild,
    // which is why it is marked dirty.
    friction_ = std::max(0.0f, f);
    if (standalone_) standalone_->setFriction(friction_);
    if (attached_) attached_->dirty_ = true;
}

void Collider::SetBounciness(float b)
{
    bounciness_ = MathUtil::Clamp01(b);
    if (standalone_) standalone_->setRestitution(bounciness_);
    if (attached_) attached_->dirty_ = true;
}

Ref<PhysicsBody> Collider::attachedPhysicsBody() const
{
    // The owner is known only once the world has sorted out its colliders, so an unresolved
    // collider triggers that work before the answer is read.
    if (world_ && !resolved_) world_->Prepare();
    if (!attached_) return nullptr;
    return Ref<PhysicsBody>(std::static_pointer_cast<PhysicsBody>(attached_->shared_from_this()));
}

Bounds Collider::bounds() const
{
    auto t = transform();
    if (!t) return {};
    Vector3 scale = t->worldScale();
    // If the cached shape is stale or was built for another scale, a temporary one is measured and
    // the cache stays untouched. It is declared at this level so that it outlives the raw pointer
    // used below.
    std::unique_ptr<btCollisionShape> fresh;
    const btCollisionShape* shape = shape_.get();
    if (!shape || shapeDirty_ || !(scale == shapeScale_)) {
        fresh = MakeShape(scale, shapeMoving_);
        shape = fresh.get();
    }
    // Without a shape the result is a box of zero size at the collider's centre.
    if (!shape) return Bounds(t->TransformPoint(ShapeCenter()), Vector3::zero());
    btVector3 mn, mx;
    shape->getAabb(ToBt(t->TransformPoint(ShapeCenter()), t->rotation()), mn, mx);
    // The mirror swaps which z corner is the minimum.
    Bounds b;
    // For example, a Bullet z range of 2 to 5 becomes -5 to -2 in engine space.
    b.SetMinMax({mn.x(), mn.y(), -mx.z()}, {mx.x(), mx.y(), -mn.z()});
    return b;
}

// An offset change leaves the shape reusable, so shapeDirty_ is not set. The body still has to
// place its child again.
void Collider::PoseChanged()
{
    watch_.Invalidate();
    if (attached_) attached_->dirty_ = true;
}

void Collider::ShapeChanged()
{
    shapeDirty_ = true;
    watch_.Invalidate();
    if (attached_) attached_->dirty_ = true;
}

// Returns the cached shape, or builds a new one when geometry, scale or moving state differ. Scale
// is compared exactly, so even a tiny change causes a rebuild.
btCollisionShape* Collider::EnsureShape(Vector3 scale, bool moving)
{
    if (!hasShape_) return nullptr;
    if (shape_ && !shapeDirty_ && scale == shapeScale_ && moving == shapeMoving_) return shape_.get();
    auto fresh = MakeShape(scale, moving);
    // The old shape goes to the world instead of being freed here, because the standalone object
    // points at it until the swap below and a body's compound until its next Rebuild.
    if (world_ && shape_) world_->Retire(std::move(shape_));
    shape_ = std::move(fresh);
    shapeScale_ = scale;
    shapeMoving_ = moving;
    shapeDirty_ = false;
    // A broadphase handle exists only while the object is in a Bullet world, so an object that was
    // outside is given the new shape without being added.
    if (standalone_ && shape_) {
        // Bullet caches per-pair algorithms for a shape type: re-enter the world.
        bool wasIn = standalone_->getBroadphaseHandle() != nullptr;
        if (wasIn && world_) world_->bullet().removeCollisionObject(standalone_.get());
        standalone_->setCollisionShape(shape_.get());
        if (wasIn && world_)
            world_->bullet().addCollisionObject(standalone_.get(), standaloneGroup_, MaskFor(standaloneGroup_));
    }
    return shape_.get();
}

void Collider::DropStandalone()
{
    if (!standalone_) return;
    // Bullet's world holds a plain pointer to the object, so it has to leave the world before it
    // is freed.
    if (world_ && standalone_->getBroadphaseHandle()) world_->bullet().removeCollisionObject(standalone_.get());
    standalone_.reset();
    standaloneGroup_ = 0;
}

// Box

void BoxCollider::SetCenter(Vector3 c)
{
    center_ = c;
    PoseChanged();
}

void BoxCollider::SetSize(Vector3 s)
{
    size_ = Abs(s);
    ShapeChanged();
}

std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vector3 scale, bool) const
{
    // Bullet takes half extents. Size (2, 1, 1) at scale (-3, 1, 1) gives (3, 0.5, 0.5); the signs
    // are dropped because extents must not be negative.
    Vector3 half = Vector3::Scale(size_, Abs(scale)) * 0.5f;
    // Bullet shrinks the margin of a thin box itself and keeps the outer size.
    return std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z));
}

float BoxCollider::Volume(Vector3 scale) const
{
    Vector3 s = Vector3::Scale(size_, Abs(scale));
    return s.x * s.y * s.z;
}

// Sphere

void SphereCollider::SetCenter(Vector3 c)
{
    center_ = c;
    PoseChanged();
}

void SphereCollider::SetRadius(float r)
{
    radius_ = std::fabs(r);
    ShapeChanged();
}

std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(Vector3 scale, bool) const
{
    Vector3 a = Abs(scale);
    // A sphere cannot stretch, so the largest axis wins: radius 0.5 at scale (1, -3, 2) gives 1.5.
    // The floor below keeps a zero radius or scale from making a shape of no size.
    float r = radius_ * std::max({a.x, a.y, a.z});
    return std::make_unique<btSphereShape>(std::max(r, 1e-4f));
}

float SphereCollider::Volume(Vector3 scale) const
{
    Vector3 a = Abs(scale);
    float r = radius_ * std::max({a.x, a.y, a.z});
    return 4.0f / 3.0f * MathUtil::PI * r * r * r;
}

// Capsule

void CapsuleCollider::SetCenter(Vector3 c)
{
    center_ = c;
    PoseChanged();
}

void CapsuleCollider::SetRadius(float r)
{
    radius_ = std::fabs(r);
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float h)
{
    height_ = std::fabs(h);
    ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis)
{
    // The clamp keeps the axis a valid index for CapsuleDims; 5 becomes 2.
    direction_ = std::clamp(axis, 0, 2);
    ShapeChanged();
}

namespace {
// Radius and length of the straight part, both scaled.
std::pair<float, float> CapsuleDims(float radius, float height, int axis, Vector3 scale)
{
    // Length follows the capsule's axis and radius the larger of the other two. Radius 0.5, height
    // 2, axis y at scale (1, 2, 3) gives r = 1.5 and a straight part of 4 - 3 = 1. If the caps
    // need more than the height, the straight part is 0 and the capsule is a sphere.
    Vector3 a = Abs(scale);
    float along = a[axis];
    float across = axis == 0 ? std::max(a.y, a.z) : axis == 1 ? std::max(a.x, a.z) : std::max(a.x, a.y);
    float r = std::max(radius * across, 1e-4f);
    float straight = std::max(height * along - 2 * r, 0.0f);
    return {r, straight};
}
}  // namespace

std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(Vector3 scale, bool) const
{
    auto [r, straight] = CapsuleDims(radius_, height_, direction_, scale);
    // Bullet's capsule height leaves out the caps, so it is given the straight part alone.
    switch (direction_) {
        case 0:
            return std::make_unique<btCapsuleShapeX>(r, straight);
        case 2:
            return std::make_unique<btCapsuleShapeZ>(r, straight);
        default:
            return std::make_unique<btCapsuleShape>(r, straight);
    }
}

float CapsuleCollider::Volume(Vector3 scale) const
{
    auto [r, straight] = CapsuleDims(radius_, height_, direction_, scale);
    // A cylinder plus the two caps, which together make one full sphere.
    return MathUtil::PI * r * r * straight + 4.0f / 3.0f * MathUtil::PI * r * r * r;
}

// Mesh

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles)
{
    vertices_ = std::move(vertices);
    triangles_ = std::move(triangles);
    ShapeChanged();
}

void MeshCollider::SetConvex(bool on)
{
    if (convex_ == on) return;
    convex_ = on;
    ShapeChanged();
}

std::unique_ptr<btCollisionShape> MeshCollider::MakeShape(Vector3 scale, bool moving) const
{
    // A signed count lets negative indices be compared and rejected without wrapping around.
    const auto n = static_cast<long long>(vertices_.size());
    auto valid = [&](int i) { return i >= 0 && i < n; };
    if (convex_ || moving) {
        // Only corners used by a valid triangle enter the hull. An incomplete triple at the end is
        // ignored, so 7 indices give two triangles. Passing false puts off the bounds calculation
        // until all points are in.
        auto hull = std::make_unique<btConvexHullShape>();
        for (std::size_t t = 0; t + 2 < triangles_.size(); t += 3) {
            if (!valid(triangles_[t]) || !valid(triangles_[t + 1]) || !valid(triangles_[t + 2])) continue;
            for (int k = 0; k < 3; ++k)
                hull->addPoint(ToBt(Vector3::Scale(vertices_[static_cast<std::size_t>(triangles_[t + k])], scale)),
                               false);
        }
        // A hull with no usable triangle still gets one point, so its bounds are defined.
        if (hull->getNumPoints() == 0) hull->addPoint(btVector3(0, 0, 0), false);
        hull->recalcLocalAabb();
        hull->setMargin(0.01f);
        return hull;
    }
    auto mesh = std::make_unique<btTriangleMesh>();
    for (std::size_t t = 0; t + 2 < triangles_.size(); t += 3) {
        int i0 = triangles_[t], i1 = triangles_[t + 1], i2 = triangles_[t + 2];
        if (!valid(i0) || !valid(i1) || !valid(i2)) continue;
        // The mirror into Bullet's frame reverses the winding; swapping two corners keeps
        // the faces pointing the same way.
        mesh->addTriangle(ToBt(Vector3::Scale(vertices_[static_cast<std::size_t>(i0)], scale)),
                          ToBt(Vector3::Scale(vertices_[static_cast<std::size_t>(i2)], scale)),
                          ToBt(Vector3::Scale(vertices_[static_cast<std::size_t>(i1)], scale)));
    }
    // When no triangle survives, a shape that collides with nothing is returned, since Bullet
    // cannot build a tree over an empty mesh.
    if (mesh->getNumTriangles() == 0) return std::make_unique<btEmptyShape>();
    return std::make_unique<OwnedMeshShape>(std::move(mesh));
}

float MeshCollider::Volume(Vector3 scale) const
{
    // The weight is the volume of the box around the scaled vertices, not of the mesh itself: a
    // wedge filling half of a 2 by 1 by 1 box counts as 2. A flat mesh aligned with the axes
    // counts as 0.
    if (vertices_.empty()) return 0;
    Vector3 mn = Vector3::Scale(vertices_[0], scale), mx = mn;
    for (auto& v : vertices_) {
        Vector3 s = Vector3::Scale(v, scale);
        mn = Vector3::Min(mn, s);
        mx = Vector3::Max(mx, s);
    }
    Vector3 d = mx - mn;
    return d.x * d.y * d.z;
}

}  // namespace engine
