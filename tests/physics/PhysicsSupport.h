/*
 * Builds the floor and balls the physics tests start from, steps the world, and records collision
 * and trigger callbacks as text. A test normally creates the objects, adds a ContactLog to those
 * it watches, calls Frames and then reads the log or the transforms. Everything lives in the one
 * World instance that Frames advances.
 */
#pragma once
// Scene pieces shared by the physics tests.
#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/WheelCollider.h"

namespace physicstest {

// The default dt equals the fixed step the tests reckon with, so n frames stand for n physics
// steps: 50 make one second.
inline void Frames(int n, float dt = 0.02f)
{
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(dt);
}

// A static box whose top face is at y = 0.
inline engine::Ref<engine::Entity> Ground(float halfSize = 50)
{
    // It gets no PhysicsBody, which is what keeps it static. The box is 1 high and centred at
    // -0.5, so its top lies at 0.
    auto g = engine::Entity::Create("ground");
    g->transform()->SetPosition({0, -0.5f, 0});
    g->AddComponent<engine::BoxCollider>()->SetSize({halfSize * 2, 1, halfSize * 2});
    return g;
}

// Returns the body, not the entity; callers reach the object through entity() to add logs or
// switch it off.
inline engine::Ref<engine::PhysicsBody> Ball(engine::Vector3 at, float radius = 0.5f, float mass = 1)
{
    auto b = engine::Entity::Create("ball");
    b->transform()->SetPosition(at);
    b->AddComponent<engine::SphereCollider>()->SetRadius(radius);
    auto rb = b->AddComponent<engine::PhysicsBody>();
    rb->SetMass(mass);
    return rb;
}

// Writes "<phase> <other object>" for every contact and trigger call it hears.
class ContactLog : public engine::Behaviour {
public:
    std::vector<std::string> lines;
    // Keeps copies of the enter events, so contact points, normals and impulse can be checked
    // after the step is over.
    std::vector<engine::Collision> enters;
    void OnCollisionEnter(const engine::Collision& c) override
    {
        lines.push_back("enter " + c.entity->name());
        enters.push_back(c);
    }
    void OnCollisionStay(const engine::Collision& c) override { Note("stay ", c.entity->name()); }
    void OnCollisionExit(const engine::Collision& c) override { lines.push_back("exit " + c.entity->name()); }
    void OnTriggerEnter(const engine::Ref<engine::Collider>& o) override
    {
        lines.push_back("trigger-enter " + o->entity()->name());
    }
    void OnTriggerStay(const engine::Ref<engine::Collider>& o) override { Note("trigger-stay ", o->entity()->name()); }
    void OnTriggerExit(const engine::Ref<engine::Collider>& o) override
    {
        lines.push_back("trigger-exit " + o->entity()->name());
    }
    // Matches whole lines, so "enter ground" does not count "trigger-enter ground".
    int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

private:
    // Stays repeat every step: keep one line per run of them.
    void Note(const std::string& phase, const std::string& name)
    {
        std::string line = phase + name;
        // Compares with the last line alone: a stay that resumes after some other line is written
        // again, which keeps the order of events visible.
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
};

}  // namespace physicstest
