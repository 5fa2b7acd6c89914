#pragma once
// The physics world's Bullet objects, and the pairs of colliders that touched in the
// last step, kept to tell enter, stay and exit apart. Internal to the physics module.
#include <algorithm>
#include <vector>

#include "engine/physics/BulletConvert.h"
#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

struct PhysicsWorld::Bullet {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
};

struct PhysicsWorld::Contacts {
    struct Pair {
        Collider* a = nullptr;  // a < b, so each pair has one key
        Collider* b = nullptr;
        bool trigger = false;
        std::vector<ContactPoint> points;  // as seen from a
        Vector3 impulseOnA;
    };
    std::vector<Pair> touching;

    // A collider that leaves the world ends its pairs without an exit call.
    void Purge(const Collider* c)
    {
        std::erase_if(touching, [c](const Pair& p) { return p.a == c || p.b == c; });
    }
};

}  // namespace engine
