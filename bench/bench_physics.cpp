// Fixed steps per second of the truck on a road mesh lined with 1,000 static roadside
// colliders. "ours" is one engine frame of one fixed step: the truck's behaviours read
// full throttle and set the wheels, the physics world picks up moved transforms, runs
// the wheel colliders, steps Bullet, writes poses back and reports contacts. The peer is
// a plain Bullet world holding the same road, roadside shapes and truck body, stepped
// with the same delta and no wheel layer (its truck slides along at the same speed).
// The peer is tuned as the engine's world is (static boxes not recomputed every step), and
// the sides take turns going first. "ratio" is ours / peer in time per step. A second pair
// times the physics world's step alone, without the engine frame around it.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "driving/CarMovement.h"
#include "driving/CarProperty.h"
#include "driving/Wheel.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/WheelCollider.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr float kRoadLength = 2000, kRoadHalfWidth = 12, kSegment = 10;
constexpr int kRoadside = 1000;

struct RoadMesh {
    std::vector<Vector3> vertices;
    std::vector<int> triangles;
};

RoadMesh MakeRoad()
{
    RoadMesh m;
    const int n = static_cast<int>(kRoadLength / kSegment);
    for (int i = 0; i <= n; ++i) {
        float z = i * kSegment;
        m.vertices.push_back({-kRoadHalfWidth, 0, z});
        m.vertices.push_back({kRoadHalfWidth, 0, z});
    }
    for (int i = 0; i < n; ++i) {
        int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        m.triangles.insert(m.triangles.end(), {a, c, d, a, d, b});
    }
    return m;
}

// Where roadside object k stands: both sides, every 4 m.
Vector3 RoadsideAt(int k) { return {(k % 2 ? 1.0f : -1.0f) * (kRoadHalfWidth + 3), 1, 2.0f + (k / 2) * 4.0f}; }

struct Ours {
    Ref<Entity> truck;
    Ref<PhysicsBody> body;

    Ours()
    {
        auto road = Entity::Create("road");
        RoadMesh mesh = MakeRoad();
        road->AddComponent<MeshCollider>()->SetMesh(mesh.vertices, mesh.triangles);
        for (int k = 0; k < kRoadside; ++k) {
            auto post = Entity::Create("post");
            post->transform()->SetPosition(RoadsideAt(k));
            if (k % 3 == 0)
                post->AddComponent<SphereCollider>();
            else
                post->AddComponent<BoxCollider>()->SetSize({1, 2, 1});
        }
        truck = Entity::Create("truck");
        truck->transform()->SetPosition({0, 0.6f, 5});
        auto box = truck->AddComponent<BoxCollider>();
        box->SetCenter({0, 0.6f, 0});
        box->SetSize({2.2f, 1.2f, 5});
        body = truck->AddComponent<PhysicsBody>();
        body->SetMass(1500);
        auto parts = Entity::Create("parts");
        parts->transform()->SetParent(truck->transform(), false);
        auto holder = Entity::Create("wheels");
        holder->transform()->SetParent(truck->transform(), false);
        const Vector3 at[] = {{-1, 0, 1.8f}, {1, 0, 1.8f}, {-1, 0, -1.8f}, {1, 0, -1.8f}};
        for (auto p : at) {
            auto w = Entity::Create("wheel");
            w->transform()->SetParent(holder->transform(), false);
            w->transform()->SetLocalPosition(p);
            auto wc = w->AddComponent<WheelCollider>();
            wc->suspensionSpring = {25000, 2000, 0.2f};
            auto shown = Entity::Create("tyre");
            shown->transform()->SetParent(parts->transform(), false);
            shown->AddComponent<Wheel>()->wheelCollider = wc;
        }
        truck->AddComponent<CarMovement>()->maxSpeed = 10;
        truck->AddComponent<CarProperty>();
        Input::SetAxis("Vertical", 1);
        for (int i = 0; i < 300; ++i) World::Instance().Step(0.02f);  // up to speed
    }
    void Step()
    {
        World::Instance().Step(0.02f);
        if (truck->transform()->position().z > kRoadLength - 100)
            truck->transform()->SetPosition({0, 0.6f, 5});  // keeps its speed
    }
};

struct Peer {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::unique_ptr<btTriangleMesh> roadMesh;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::unique_ptr<btRigidBody> truck;
    float speed;

    explicit Peer(float truckSpeed) : speed(truckSpeed)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        // Tuned as the engine tunes its world: the boxes of static objects, which never move
        // here, are not recomputed every step.
        world.setForceUpdateAllAabbs(false);
        RoadMesh mesh = MakeRoad();
        roadMesh = std::make_unique<btTriangleMesh>();
        for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
            auto v = [&](int i) {
                Vector3 p = mesh.vertices[static_cast<std::size_t>(i)];
                return btVector3(p.x, p.y, -p.z);
            };
            roadMesh->addTriangle(v(mesh.triangles[t]), v(mesh.triangles[t + 2]), v(mesh.triangles[t + 1]));
        }
        AddStatic(std::make_unique<btBvhTriangleMeshShape>(roadMesh.get(), true), btVector3(0, 0, 0));
        for (int k = 0; k < kRoadside; ++k) {
            Vector3 p = RoadsideAt(k);
            if (k % 3 == 0)
                AddStatic(std::make_unique<btSphereShape>(0.5f), btVector3(p.x, p.y, -p.z));
            else
                AddStatic(std::make_unique<btBoxShape>(btVector3(0.5f, 1, 0.5f)), btVector3(p.x, p.y, -p.z));
        }
        auto box = std::make_unique<btCompoundShape>();
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(1.1f, 0.6f, 2.5f)));
        box->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.2f, 0)), shapes.back().get());
        btVector3 inertia;
        box->calculateLocalInertia(1500, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1500, nullptr, box.get(), inertia);
        info.m_startWorldTransform.setOrigin(btVector3(0, 0.6f, -5));
        shapes.push_back(std::move(box));
        truck = std::make_unique<btRigidBody>(info);
        truck->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(truck.get());
        for (int i = 0; i < 300; ++i) Step();
    }
    void AddStatic(std::unique_ptr<btCollisionShape> shape, btVector3 at)
    {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape.get());
        o->getWorldTransform().setOrigin(at);
        o->forceActivationState(ISLAND_SLEEPING);
        world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(o));
    }
    void Step()
    {
        btVector3 v = truck->getLinearVelocity();
        truck->setLinearVelocity(btVector3(v.x(), v.y(), -speed));
        world.stepSimulation(0.02f, 0, 0.02f);
        if (-truck->getWorldTransform().getOrigin().z() > kRoadLength - 100)
            truck->getWorldTransform().setOrigin(btVector3(0, 0.6f, -5));
    }
};

Ours& TheOurs()
{
    static Ours ours;
    return ours;
}
Peer& ThePeer()
{
    static Peer peer(TheOurs().body->velocity().magnitude());
    return peer;
}

// Times one step of each side, the first side changing every call, and adds the times up.
template <class A, class B>
void Alternate(bool& oursFirst, double& oursSeconds, double& peerSeconds, A ours, B peer)
{
    auto timed = [](auto& step) {
        auto t0 = Clock::now();
        step();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    if (oursFirst) {
        oursSeconds += timed(ours);
        peerSeconds += timed(peer);
    } else {
        peerSeconds += timed(peer);
        oursSeconds += timed(ours);
    }
    oursFirst = !oursFirst;
}

void BM_TruckFixedSteps(benchmark::State& state)
{
    Ours& ours = TheOurs();
    Peer& peer = ThePeer();
    double oursSeconds = 0, peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        Alternate(
            oursFirst, oursSeconds, peerSeconds, [&] { ours.Step(); }, [&] { peer.Step(); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_steps_per_s"] = n / oursSeconds;
    state.counters["peer_steps_per_s"] = n / peerSeconds;
    state.counters["ratio"] = oursSeconds / peerSeconds;
    state.counters["truck_speed"] = ours.body->velocity().magnitude();
}
BENCHMARK(BM_TruckFixedSteps)->MinTime(2.0);

// The physics world's step alone (transform sync, wheels, Bullet, write-back, contact
// events) against the same peer: what the engine frame loop around it costs is left out.
// The truck's torques stay as its behaviours last set them.
void BM_PhysicsWorldStep(benchmark::State& state)
{
    Ours& ours = TheOurs();
    Peer& peer = ThePeer();
    auto& physics = PhysicsWorld::Instance();
    double oursSeconds = 0, peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        Alternate(
            oursFirst, oursSeconds, peerSeconds, [&] { physics.PhysicsStep(0.02f); }, [&] { peer.Step(); });
        if (ours.truck->transform()->position().z > kRoadLength - 100)
            ours.truck->transform()->SetPosition({0, 0.6f, 5});
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_steps_per_s"] = n / oursSeconds;
    state.counters["peer_steps_per_s"] = n / peerSeconds;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}
BENCHMARK(BM_PhysicsWorldStep)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
