/*
 * Keeps a Bullet world in line with the engine's bodies and colliders, advances it and answers ray
 * queries. Adding a component only changes lists and flags; Prepare later brings Bullet up to
 * date, colliders before bodies. A step notes velocities, applies drag, runs the wheels, steps
 * Bullet, writes poses back and reports contacts, in that order. Solid colliders under a body
 * become children of its compound shape, triggers and bodiless colliders get a collision object of
 * their own, and wheels have neither. Ray queries call Prepare first if pending_ is set.
 */
#include "engine/physics/PhysicsWorld.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/physics/BulletConvert.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsContacts.h"
#include "engine/physics/WheelCollider.h"

namespace engine {

using namespace physics_detail;

PhysicsWorld& PhysicsWorld::Instance()
{
    // The context's world keeps the physics world as one of its systems.
    struct Slot {
        std::shared_ptr<PhysicsWorld> world{new PhysicsWorld};
        // The member initialiser above runs before this body, so world already exists when it is
        // handed over.
        Slot() { World::Instance().AddSystem(world); }
    };
    return *Context::Current().Get<Slot>().world;
}

PhysicsWorld::PhysicsWorld() : bt_(std::make_unique<Bullet>()), contacts_(std::make_unique<Contacts>())
{
    dynamics_ = &bt_->world;
    dynamics_->setGravity(ToBt(gravity_));
    // Static colliders are moved only by Prepare, which updates their boxes itself.
    dynamics_->setForceUpdateAllAabbs(false);
}

PhysicsWorld::~PhysicsWorld()
{
    // Swapping the sets out first means the loops walk copies that nothing else changes. The sets
    // also hold components that were added once and removed since: Remove returns at once for
    // those, but their world_ must still be cleared so that it doesn't point at a dead world.
    for (auto* c : std::exchange(knownColliders_, {})) {
        Remove(c);
        c->world_ = nullptr;
    }
    for (auto* b : std::exchange(knownBodies_, {})) {
        Remove(b);
        b->world_ = nullptr;
    }
}

void PhysicsWorld::SetGravity(Vector3 g)
{
    gravity_ = g;
    dynamics_->setGravity(ToBt(g));  // bodies that ignore gravity keep their zero
}

int PhysicsWorld::objectCount() const { return dynamics_->getNumCollisionObjects(); }

// Keeps a replaced shape alive while a compound may still point at it. Prepare frees it after the
// bodies are rebuilt; null is ignored.
void PhysicsWorld::Retire(std::unique_ptr<btCollisionShape> shape)
{
    if (shape) retired_.push_back(std::move(shape));
}

// Membership

void PhysicsWorld::Add(Collider* c)
{
    knownColliders_.insert(c);
    // A repeated call for a listed collider stops here. A new one starts unresolved, and the next
    // Prepare finds its body.
    if (c->listed_) return;
    c->listed_ = true;
    c->resolved_ = false;
    c->watch_.Invalidate();
    colliders_.push_back(c);
    pending_ = true;
}

void PhysicsWorld::Remove(Collider* c)
{
    if (!c->listed_) return;
    c->listed_ = false;
    colliders_.erase(std::find(colliders_.begin(), colliders_.end(), c));
    if (PhysicsBody* b = c->attached_) {
        std::erase(b->shapes_, c);
        // A collider without a shape is a wheel, which makes the cast valid. For the others the
        // search is for null, which matches no wheel.
        std::erase(b->wheels_, static_cast<WheelCollider*>(c->hasShape_ ? nullptr : c));
        // The body's compound still points at the shape until it is rebuilt.
        if (c->childIndex_ >= 0) Retire(std::move(c->shape_));
        b->dirty_ = true;
    }
    c->attached_ = nullptr;
    c->childIndex_ = -1;
    c->resolved_ = false;
    c->DropStandalone();
    contacts_->Purge(c);
    pending_ = true;
}

void PhysicsWorld::Add(PhysicsBody* b)
{
    knownBodies_.insert(b);
    if (b->listed_) return;
    b->listed_ = true;
    b->dirty_ = true;
    bodies_.push_back(b);
    resolveAll_ = true;  // it may take over colliders from a body above or from the static world
    pending_ = true;
}

void PhysicsWorld::Remove(PhysicsBody* b)
{
    if (!b->listed_) return;
    b->listed_ = false;
    bodies_.erase(std::find(bodies_.begin(), bodies_.end(), b));
    if (b->inBullet_) dynamics_->removeRigidBody(b->body_.get());
    b->inBullet_ = false;
    // The colliders let go here are resolved again by the next Prepare, and may go to a body
    // higher up or to the static world. The body stays dirty, so adding it back rebuilds it.
    Orphan(b);
    b->dirty_ = true;
    pending_ = true;
}

void PhysicsWorld::Orphan(PhysicsBody* b)
{
    // Goes through all the colliders because triggers attached to the body are in neither shapes_
    // nor wheels_.
    for (auto* c : colliders_)
        if (c->attached_ == b) {
            c->attached_ = nullptr;
            c->childIndex_ = -1;
            c->resolved_ = false;
            contacts_->Purge(c);
        }
    b->shapes_.clear();
    b->wheels_.clear();
}

// Bringing Bullet up to date

void PhysicsWorld::Prepare()
{
    if (resolveAll_) {
        for (auto* c : colliders_) c->resolved_ = false;
        resolveAll_ = false;
    }
    // Colliders come first: they choose their bodies and mark them dirty, and the loop over bodies
    // acts on that in the same call.
    for (auto* c : colliders_) PrepareCollider(*c);
    for (auto* b : bodies_) {
        if (b->IsDestroyed()) continue;
        auto t = b->transform();
        if (!t) continue;
        // A dirty body is rebuilt; otherwise it is placed anew only when its transform changed
        // since the last look.
        if (b->dirty_) {
            b->Rebuild();
        } else if (b->watch_.Look(t.get(), nullptr) != PoseWatch::Result::Same) {
            b->PlaceAtTransform(!b->isKinematic_);
        }
    }
    // Old shapes can go only now, since a compound could point at them until the rebuilds above.
    retired_.clear();
    pending_ = false;
}

// Runs whatever pending_ says, so transforms moved by hand can be brought into Bullet before a
// query.
void PhysicsWorld::SyncTransforms() { Prepare(); }

// Works in two stages: it finds the body the collider belongs to if that is unresolved, then
// brings the shape and the collision object up to date. The second stage stops early when nothing
// changed, as this runs for each collider on each Prepare.
void PhysicsWorld::PrepareCollider(Collider& c)
{
    if (c.IsDestroyed() || !c.transform_) return;
    Transform* t = c.transform_;
    if (!c.resolved_) {
        // The nearest body in the world on the collider's object or above it.
        PhysicsBody* nb = nullptr;
        // The walk starts at the collider's own object, so a body there wins over one on a parent.
        // Bodies that aren't listed in the world are passed over.
        for (auto up = c.transform(); up && !nb; up = up->parent())
            for (auto& rb : up->entity()->GetComponents<PhysicsBody>())
                if (rb->listed_) {
                    nb = rb.get();
                    break;
                }
        auto* wheel = c.hasShape_ ? nullptr : static_cast<WheelCollider*>(&c);
        const bool asChild = nb && !wheel && !c.isTrigger_;
        PhysicsBody* old = c.attached_;
        // Membership is compared as well as the body: a collider that became a trigger may keep
        // its body but has to leave the compound, and the reverse.
        const bool inShapes = old && std::find(old->shapes_.begin(), old->shapes_.end(), &c) != old->shapes_.end();
        if (nb != old || inShapes != asChild) {
            if (old) {
                std::erase(old->shapes_, &c);
                if (wheel) std::erase(old->wheels_, wheel);
                old->dirty_ = true;
            }
            c.attached_ = nb;
            // The old index belonged to the former compound. With -1, ColliderOf can't match this
            // collider until it has a new one.
            c.childIndex_ = -1;
            if (nb) {
                if (wheel)
                    nb->wheels_.push_back(wheel);
                else if (asChild)
                    nb->shapes_.push_back(&c);
                nb->dirty_ = true;
            }
            c.watch_.Invalidate();
            contacts_->Purge(&c);
        }
        c.resolved_ = true;
    }
    if (!c.hasShape_) return;

    PhysicsBody* b = c.attached_;
    const bool child = b && !c.isTrigger_;
    auto bodyTransform = child ? b->transform() : nullptr;
    auto look = c.watch_.Look(t, bodyTransform.get());
    if (look == PoseWatch::Result::StopLost) {
        // Moved out from under its body: find where it belongs now.
        c.resolved_ = false;
        c.watch_.Invalidate();
        PrepareCollider(c);
        return;
    }
    const bool moving = b && !b->isKinematic_;
    // A child must have no object of its own and any other shaped collider must have one. A
    // mismatch means it changed sides, so the work below is needed even if pose and shape are the
    // same.
    const bool placed = child ? c.standalone_ == nullptr : c.standalone_ != nullptr;
    if (look == PoseWatch::Result::Same && c.shape_ && !c.shapeDirty_ && c.shapeMoving_ == moving && placed) return;

    c.EnsureShape(t->worldScale(), moving);
    // The body's rebuild, later in the same Prepare, picks the shape up as a child.
    if (child) {
        c.DropStandalone();
        b->dirty_ = true;
        return;
    }
    const int group = c.isTrigger_ ? (b ? kBodyTriggerGroup : kStaticTriggerGroup) : kStaticGroup;
    if (!c.standalone_) {
        c.standalone_ = std::make_unique<btCollisionObject>();
        c.standalone_->setUserIndex(kColliderOwner);
        c.standalone_->setUserPointer(&c);
        c.standalone_->setCollisionShape(c.shape_.get());
    }
    auto& o = *c.standalone_;
    o.setFriction(c.friction_);
    o.setRestitution(c.bounciness_);
    // The object is reused when the collider's role changes, so the old flags are cleared first. A
    // trigger on a body ends up kinematic without contact response, a solid collider without a
    // body just static.
    int flags = o.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                                          btCollisionObject::CF_NO_CONTACT_RESPONSE);
    flags |= b ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (c.isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o.setCollisionFlags(flags);
    // Static objects sleep, so Bullet leaves their boxes alone between moves; triggers on a
    // body stay awake to meet sleeping static triggers.
    o.forceActivationState(b ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    // The object's origin sits at the shape's centre, so the centre offset goes through the full
    // transform. Scale has already gone into the shape.
    btTransform pose = ToBt(t->TransformPoint(c.ShapeCenter()), t->rotation());
    o.setWorldTransform(pose);
    o.setInterpolationWorldTransform(pose);
    // Bullet takes group and mask when an object is added, so a new group means removing and
    // adding it again. Otherwise the box is refreshed by hand, because the forced update of all
    // boxes is off.
    if (!o.getBroadphaseHandle() || group != c.standaloneGroup_) {
        if (o.getBroadphaseHandle()) dynamics_->removeCollisionObject(&o);
        dynamics_->addCollisionObject(&o, group, MaskFor(group));
        c.standaloneGroup_ = group;
    } else {
        dynamics_->updateSingleAabb(&o);
    }
}

// The step

void PhysicsWorld::PhysicsStep(float dt)
{
    // Written this way round, the test turns away NaN as well as zero and negative steps.
    if (!(dt > 0)) return;
    Prepare();
    // Noted before drag and the solver change it, because ReportContacts works out relative
    // velocities from it.
    for (auto* b : bodies_) b->preVelocity_ = b->inBullet_ ? b->velocity() : Vector3::zero();
    ApplyDrag(dt);
    StepWheels(dt);
    // With zero substeps Bullet makes one step of exactly dt and carries no time over to the next
    // call.
    dynamics_->stepSimulation(dt, 0, dt);
    ++steps_;
    WriteBack();
    ReportContacts();
}

void PhysicsWorld::ApplyDrag(float dt)
{
    for (auto* b : bodies_) {
        if (!b->inBullet_ || b->isKinematic_) continue;
        auto& body = b->body();
        // Dividing by 1 + drag * dt slows a body without ever turning it round, for any drag from
        // zero up. Drag 4 with dt 0.5 leaves a third of the speed, where multiplying by 1 - drag *
        // dt would give -1 times it.
        body.setLinearVelocity(body.getLinearVelocity() * (1.0f / (1.0f + b->drag_ * dt)));
        body.setAngularVelocity(body.getAngularVelocity() * (1.0f / (1.0f + b->angularDrag_ * dt)));
    }
}

namespace {
// Splits a body's mass over wheels at (x, z) about its centre of mass so that the
// shares add up to the mass and balance its moments: the least-norm solution of
// sum m_i = M, sum m_i x_i = 0, sum m_i z_i = 0; negative shares are dropped.
std::vector<float> SprungMasses(float mass, const std::vector<Vector2>& at)
{
    const std::size_t n = at.size();
    std::vector<float> out(n, n ? mass / static_cast<float>(n) : 0.0f);
    // A single wheel carries the whole mass, and no wheels give an empty list.
    if (n < 2) return out;
    double a[3][3] = {};
    double scale = 0;
    for (auto& p : at) {
        // Sums the products of each wheel's row (1, x, z), with z held in the Vector2's y. The
        // shares then have the form y0 + y1 * x + y2 * z.
        double row[3] = {1, p.x, p.y};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) a[r][k] += row[r] * row[k];
        scale += p.x * p.x + p.y * p.y;
    }
    // A line of wheels leaves one moment undetermined: a little regularisation settles it
    // at the even split.
    const double eps = 1e-6 * (1 + scale);
    a[1][1] += eps;
    a[2][2] += eps;
    double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                 a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (std::fabs(det) < 1e-12) return out;
    // y = A^-1 (M, 0, 0): the first column of the inverse times M.
    double y0 = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det * mass;
    double y1 = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]) / det * mass;
    double y2 = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det * mass;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double m = y0 + y1 * at[i].x + y2 * at[i].y;
        // Wheels all on one side of the centre can't balance it. At z = 1 and z = 2 the raw shares
        // are about 2M and -M; the second becomes 0, and the scaling below brings the first back
        // to M.
        out[i] = static_cast<float>(std::max(m, 0.0));
        sum += out[i];
    }
    if (sum <= 0) return std::vector<float>(n, mass / static_cast<float>(n));
    for (auto& m : out) m = static_cast<float>(m * mass / sum);
    return out;
}
}  // namespace

void PhysicsWorld::StepWheels(float dt)
{
    for (auto* c : colliders_) {
        // Only wheels without a body pass this test. They hang free, as do those on kinematic
        // bodies below, since neither has a mass to carry.
        if (c->hasShape_ || c->IsDestroyed() || c->attached_) continue;
        static_cast<WheelCollider*>(c)->Hang(dt);
    }
    for (auto* b : bodies_) {
        if (b->wheels_.empty() || !b->inBullet_ || b->IsDestroyed()) continue;
        if (b->isKinematic_) {
            for (auto* w : b->wheels_) w->Hang(dt);
            continue;
        }
        auto bt = b->transform();
        const Quaternion inv = Quaternion::Inverse(b->rotation());
        const Vector3 com = FromBt(b->body().getCenterOfMassPosition());
        std::vector<Vector2> at;
        std::vector<WheelCollider*> live;
        for (auto* w : b->wheels_) {
            if (w->IsDestroyed()) continue;
            auto wt = w->transform();
            if (!wt) continue;
            // Measured from the centre of mass along the body's own axes, because SprungMasses
            // balances moments about that point.
            Vector3 local = inv * (wt->TransformPoint(w->center) - com);
            at.push_back({local.x, local.z});
            live.push_back(w);
        }
        // The shares depend on all the wheels together, so they are worked out before the first
        // one is simulated. Both lists grew in step, so shares[i] belongs to live[i].
        auto shares = SprungMasses(b->mass_, at);
        for (std::size_t i = 0; i < live.size(); ++i) {
            live[i]->sprungMass_ = shares[i];
            live[i]->Simulate(dt, *b, gravity_);
        }
    }
}

void PhysicsWorld::WriteBack()
{
    for (auto* b : bodies_) {
        if (!b->inBullet_ || b->isKinematic_ || b->IsDestroyed()) continue;
        auto& body = b->body();
        btVector3 w = body.getAngularVelocity();
        float speed = w.length();
        // Scaling the whole vector keeps the axis of spin. At a limit of 7, a spin of 14 is
        // halved.
        if (speed > b->maxAngularVelocity_ && speed > 0) body.setAngularVelocity(w * (b->maxAngularVelocity_ / speed));
        auto t = b->transform();
        if (!t) continue;
        const btTransform& pose = body.getWorldTransform();
        Quaternion r = FromBt(pose.getRotation());
        // Bullet's pose is that of the centre of mass, so the rotated offset is taken off to get
        // the entity's position. With center_ (0, 1, 0), no rotation and a Bullet origin at height
        // 5, the entity is put at height 4.
        t->SetPositionAndRotation(FromBt(pose.getOrigin()) - r * b->center_, r);
        // Looking now takes note of the new pose, so the next Prepare doesn't mistake the
        // simulation's own move for one made from outside.
        b->watch_.Look(t.get(), nullptr);
    }
}

// Queries

Ref<PhysicsBody> RayHit::body() const { return collider ? collider->attachedPhysicsBody() : nullptr; }
Ref<Transform> RayHit::transform() const { return collider ? collider->transform() : nullptr; }

// The user index tells which kind of owner the user pointer holds, so it must be checked before
// the cast. A body gives a collider only for a child index of zero or more that one of its shapes
// has; otherwise the result is null.
Collider* PhysicsWorld::ColliderOf(const btCollisionObject* o, int childIndex)
{
    if (!o) return nullptr;
    if (o->getUserIndex() == kColliderOwner) return static_cast<Collider*>(o->getUserPointer());
    if (o->getUserIndex() == kBodyOwner) {
        auto* b = static_cast<PhysicsBody*>(o->getUserPointer());
        for (auto* c : b->shapes_)
            if (c->childIndex_ == childIndex && childIndex >= 0) return c;
    }
    return nullptr;
}

bool PhysicsWorld::QueryAccepts(const btCollisionObject* o, int childIndex, int layerMask, bool hitTriggers) const
{
    // Before the exact test it isn't known which child the ray meets, so a body's object is let
    // through and asked about again with its child index.
    if (o->getUserIndex() == kBodyOwner && childIndex < 0) return true;  // decided per child
    Collider* c = ColliderOf(o, childIndex);
    if (!c || c->IsDestroyed()) return false;
    if (c->isTrigger_ && !hitTriggers) return false;
    auto go = c->entity();
    // The layer number picks one bit: layer 3 gives 8, which a mask of 10 (8 + 2) lets through and
    // a mask of 6 doesn't.
    return go && (layerMask & (1 << (go->layer() & 31))) != 0;
}

namespace {
struct RayFilter {
    const PhysicsWorld* world;
    int mask;
    bool triggers;
    const btCollisionObject* ignore;
};

// A hit as Bullet reports it. The fraction runs from 0 at the ray's start to 1 at its end, the
// normal is in world space, and child is -1 for objects that don't belong to a body.
struct Hit {
    const btCollisionObject* object;
    int child;
    float fraction;
    btVector3 normal;
};

template <class Accept>
struct RayCallback : btCollisionWorld::RayResultCallback {
    Accept accept;  // (object, child) -> bool
    bool closestOnly = true;
    std::vector<Hit> hits;
    explicit RayCallback(Accept a) : accept(std::move(a))
    {
        // The default ray-versus-convex test loses precision on large shapes (a long
        // road box): wheels resting on one would jitter.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    // Replaces Bullet's own group and mask test, so the query's layers and trigger setting decide
    // alone.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return accept(o, -1);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
    {
        // For a compound Bullet passes the child's index in the triangle field. On a standalone
        // mesh the same field is a real triangle number, so it is reset to -1 for anything but a
        // body.
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        if (r.m_collisionObject->getUserIndex() != kBodyOwner) child = -1;
        // Returning the fraction unchanged leaves the ray at its length, so a rejected collider
        // doesn't hide what lies behind it.
        if (!accept(r.m_collisionObject, child)) return m_closestHitFraction;
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Shortening the ray to each accepted hit makes Bullet pass over anything further away, so
        // the one entry left at the end is the nearest.
        if (closestOnly) {
            hits.assign(1, {r.m_collisionObject, child, r.m_hitFraction, n});
            m_closestHitFraction = r.m_hitFraction;
        } else {
            // The closest fraction is left alone here, so the ray keeps its full length and hits
            // arrive in no set order.
            hits.push_back({r.m_collisionObject, child, r.m_hitFraction, n});
        }
        m_collisionObject = r.m_collisionObject;
        return closestOnly ? r.m_hitFraction : m_closestHitFraction;
    }
};

// Caps the ray so that an infinite maxDistance still gives a finite end point.
constexpr float kMaxRay = 1e5f;
}  // namespace

bool PhysicsWorld::CastRay(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, bool hitTriggers,
                           const btCollisionObject* ignore, RayHit* hit, const btCollisionObject** hitObject)
{
    Vector3 dir = direction.normalized();
    // A zero direction has no ray to follow. The second test is written to refuse NaN as well as
    // negative distances.
    if (dir.sqrMagnitude() == 0 || !(maxDistance >= 0)) return false;
    if (pending_) Prepare();
    float length = std::min(maxDistance, kMaxRay);
    btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    auto accept = [&](const btCollisionObject* o, int child) {
        // When ignore is a body's object, this leaves out all the colliders in its compound at
        // once.
        return o != ignore && QueryAccepts(o, child, layerMask, hitTriggers);
    };
    RayCallback<decltype(accept)> cb(accept);
    dynamics_->rayTest(from, to, cb);
    if (cb.hits.empty()) return false;
    const Hit& h = cb.hits.front();
    if (hit) {
        // The fraction refers to the capped length, not to maxDistance: 0.2 of a 50 unit ray is 10
        // units from the origin.
        hit->distance = h.fraction * length;
        hit->point = origin + dir * hit->distance;
        hit->normal = FromBt(h.normal).normalized();
        Collider* c = ColliderOf(h.object, h.child);
        hit->collider = c ? Ref<Collider>(std::static_pointer_cast<Collider>(c->shared_from_this())) : nullptr;
    }
    if (hitObject) *hitObject = h.object;
    return true;
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, RayHit& hit, float maxDistance, int layerMask,
                           QueryTriggerInteraction triggers)
{
    bool hitTriggers = triggers == QueryTriggerInteraction::UseGlobal ? queriesHitTriggers
                                                                      : triggers == QueryTriggerInteraction::Collide;
    return CastRay(origin, direction, maxDistance, layerMask, hitTriggers, nullptr, &hit, nullptr);
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                           QueryTriggerInteraction triggers)
{
    RayHit hit;
    return Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

// Gives an entry for each hit Bullet reports, nearest first, without merging those on the same
// collider. A zero direction or an invalid distance gives an empty list.
std::vector<RayHit> PhysicsWorld::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                             QueryTriggerInteraction triggers)
{
    std::vector<RayHit> out;
    Vector3 dir = direction.normalized();
    if (dir.sqrMagnitude() == 0 || !(maxDistance >= 0)) return out;
    if (pending_) Prepare();
    bool hitTriggers = triggers == QueryTriggerInteraction::UseGlobal ? queriesHitTriggers
                                                                      : triggers == QueryTriggerInteraction::Collide;
    float length = std::min(maxDistance, kMaxRay);
    auto accept = [&](const btCollisionObject* o, int child) { return QueryAccepts(o, child, layerMask, hitTriggers); };
    RayCallback<decltype(accept)> cb(accept);
    cb.closestOnly = false;
    dynamics_->rayTest(ToBt(origin), ToBt(origin + dir * length), cb);
    std::sort(cb.hits.begin(), cb.hits.end(), [](const Hit& a, const Hit& b) { return a.fraction < b.fraction; });
    for (auto& h : cb.hits) {
        Collider* c = ColliderOf(h.object, h.child);
        // An object that can't be traced to a collider is left out, so each entry returned has
        // one.
        if (!c) continue;
        RayHit r;
        r.distance = h.fraction * length;
        r.point = origin + dir * r.distance;
        r.normal = FromBt(h.normal).normalized();
        r.collider = Ref<Collider>(std::static_pointer_cast<Collider>(c->shared_from_this()));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace engine
