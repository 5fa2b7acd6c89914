#pragma once
// The physics world: a Bullet dynamics world stepped once per fixed step, after the
// behaviours' FixedUpdate. Each step it
//   1. picks up colliders and bodies that were added, removed or moved by code since
//      the last step (transforms are compared with what the world last saw),
//   2. applies the bodies' drag and the wheel colliders' suspension and tyre forces,
//   3. advances Bullet by the fixed delta,
//   4. writes the moved bodies' poses back to their transforms, and
//   5. reports contacts and trigger overlaps as enter / stay / exit events.
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/World.h"
#include "engine/math/Vector.h"

class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;

namespace engine {

class Collider;
class PhysicsBody;
class Transform;
class WheelCollider;

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct RayHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Ref<Collider> collider;
    Ref<PhysicsBody> body() const;
    Ref<Transform> transform() const;
};

namespace LayerMask {
inline constexpr int kAll = ~0;
// Every layer but "Ignore Raycast" (layer 2).
inline constexpr int kDefaultRaycastLayers = ~(1 << 2);
}  // namespace LayerMask

class PhysicsWorld : public WorldSystem {
public:
    // The process's physics world, registered with the engine world on first use.
    static PhysicsWorld& Instance();
    ~PhysicsWorld() override;

    Vector3 gravity() const { return gravity_; }
    void SetGravity(Vector3 g);
    // Whether queries hit trigger colliders when they do not say (QueryTriggerInteraction::UseGlobal).
    bool queriesHitTriggers = true;

    // The nearest hit along the ray within maxDistance.
    bool Raycast(Vector3 origin, Vector3 direction, RayHit& hit,
                 float maxDistance = std::numeric_limits<float>::infinity(),
                 int layerMask = LayerMask::kDefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = std::numeric_limits<float>::infinity(),
                 int layerMask = LayerMask::kDefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every hit along the ray, nearest first.
    std::vector<RayHit> RaycastAll(Vector3 origin, Vector3 direction,
                                   float maxDistance = std::numeric_limits<float>::infinity(),
                                   int layerMask = LayerMask::kDefaultRaycastLayers,
                                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Brings Bullet up to date with transforms moved by code, without stepping.
    void SyncTransforms();

    void PhysicsStep(float dt) override;

    // Bullet objects in the world (bodies, static colliders, triggers), for reports.
    int objectCount() const;
    std::int64_t stepCount() const { return steps_; }

    btDiscreteDynamicsWorld& bullet() { return *dynamics_; }

private:
    friend class Collider;
    friend class PhysicsBody;
    friend class WheelCollider;
    PhysicsWorld();
    struct Bullet;
    struct Contacts;

    void Add(Collider* c);
    void Remove(Collider* c);
    void Add(PhysicsBody* b);
    void Remove(PhysicsBody* b);
    // Detaches every collider from a body that leaves the world.
    void Orphan(PhysicsBody* b);

    void Prepare();
    // Keeps a replaced shape alive until Bullet no longer refers to it.
    void Retire(std::unique_ptr<btCollisionShape> shape);
    void PrepareCollider(Collider& c);
    void ApplyDrag(float dt);
    void StepWheels(float dt);
    void WriteBack();
    void ReportContacts();
    bool QueryAccepts(const btCollisionObject* object, int childIndex, int layerMask, bool hitTriggers) const;
    // The collider behind a Bullet object (and child shape, for a body's compound).
    static Collider* ColliderOf(const btCollisionObject* object, int childIndex);
    // The nearest accepted hit; `ignore` is skipped (a wheel's own body).
    bool CastRay(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, bool hitTriggers,
                 const btCollisionObject* ignore, RayHit* hit, const btCollisionObject** hitObject);

    std::unique_ptr<Bullet> bt_;
    btDiscreteDynamicsWorld* dynamics_ = nullptr;
    std::unique_ptr<Contacts> contacts_;
    Vector3 gravity_{0, -9.81f, 0};
    std::vector<Collider*> colliders_;
    std::vector<PhysicsBody*> bodies_;
    // Every component pointing at this world, enabled or not: when the world ends with its
    // engine context before them, they are let go of and point nowhere.
    std::unordered_set<Collider*> knownColliders_;
    std::unordered_set<PhysicsBody*> knownBodies_;
    std::vector<std::unique_ptr<btCollisionShape>> retired_;
    bool resolveAll_ = false;
    bool pending_ = false;
    std::int64_t steps_ = 0;
};

}  // namespace engine
