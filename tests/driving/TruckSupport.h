/*
 * Builds the scene the driving tests share and moves it forward in time. A test lays a road, makes
 * a truck, changes what it needs through the returned handles, and then calls Frames. Objects live
 * in the single World, so several trucks made in one test are stepped together and need separate
 * places.
 */
#pragma once
// A truck on a flat road, built the way its template lays it out: the body with its
// rigid body, box, CarMovement and CarProperty; child 0 the visible parts with a Wheel
// per visible wheel; child 1 the four wheel colliders, front left, front right, rear
// left, rear right.
#include <cmath>
#include <vector>

#include "driving/CarMovement.h"
#include "driving/CarProperty.h"
#include "driving/Wheel.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/math/MathUtil.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/WheelCollider.h"

namespace drivingtest {

using namespace engine;

// At the default step, 50 frames are one second.
inline void Frames(int n, float dt = 0.02f)
{
    for (int i = 0; i < n; ++i) World::Instance().Step(dt);
}

// The box is 1 thick and centred at -0.5, which puts the road surface at y = 0.
inline Ref<Entity> Road()
{
    auto g = Entity::Create("road");
    g->transform()->SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->SetSize({2000, 1, 2000});
    return g;
}

// Handles to the parts of one truck. The entries of wheels and visible match by index; both are
// empty without a wheel holder, and property is unset when the option leaves it out.
struct Truck {
    Ref<Entity> root;
    Ref<PhysicsBody> body;
    Ref<CarMovement> movement;
    Ref<CarProperty> property;
    std::vector<Ref<WheelCollider>> wheels;
    std::vector<Ref<Wheel>> visible;

    Vector3 position() const { return root->transform()->position(); }
    Vector3 velocity() const { return body->velocity(); }
    // Signed speed along the truck's nose: negative in reverse, and sideways sliding adds nothing.
    float forwardSpeed() const { return Vector3::Dot(velocity(), root->transform()->forward()); }
    // Heading in degrees from -180 to 180: 0 along +z, and 90 when the nose points along +x, so a
    // right turn is positive.
    float yaw() const
    {
        Vector3 f = root->transform()->forward();
        return std::atan2(f.x, f.z) * MathUtil::Rad2Deg;
    }
};

struct TruckOptions {
    // At most 4, the number of positions MakeTruck has.
    int wheels = 4;
    bool withProperty = true;
    bool withWheelHolder = true;
};

inline Truck MakeTruck(TruckOptions o = {})
{
    Truck t;
    t.root = Entity::Create("truck");
    t.root->transform()->SetPosition({0, 0.6f, 0});
    auto box = t.root->AddComponent<BoxCollider>();
    // Centre 0.6 and height 1.2 put the underside level with the truck's origin, 0.6 above the
    // road at the start.
    box->SetCenter({0, 0.6f, 0});
    box->SetSize({2.2f, 1.2f, 5});
    t.body = t.root->AddComponent<PhysicsBody>();
    t.body->SetMass(1500);

    // Parented before the wheel holder, so that the parts are child 0 and the wheels child 1.
    auto parts = Entity::Create("parts");
    parts->transform()->SetParent(t.root->transform(), false);
    if (o.withWheelHolder) {
        auto holder = Entity::Create("wheels");
        holder->transform()->SetParent(t.root->transform(), false);
        // Left is -x and front is +z. Tests rely on this order: 0 and 1 steer, 2 and 3 are the
        // rear pair.
        const Vector3 at[] = {{-1, 0, 1.8f}, {1, 0, 1.8f}, {-1, 0, -1.8f}, {1, 0, -1.8f}};
        for (int i = 0; i < o.wheels; ++i) {
            auto w = Entity::Create("wheel" + std::to_string(i));
            w->transform()->SetParent(holder->transform(), false);
            w->transform()->SetLocalPosition(at[i]);
            auto wc = w->AddComponent<WheelCollider>();
            wc->radius = 0.5f;
            wc->mass = 50;
            wc->suspensionDistance = 0.3f;
            wc->suspensionSpring = {25000, 2000, 0.2f};
            t.wheels.push_back(wc);

            auto shown = Entity::Create("tyre" + std::to_string(i));
            shown->transform()->SetParent(parts->transform(), false);
            shown->transform()->SetLocalPosition(at[i] - Vector3(0, 0.06f, 0));
            auto vis = shown->AddComponent<Wheel>();
            // Ties each visible wheel to the collider made in the same pass.
            vis->wheelCollider = wc;
            t.visible.push_back(vis);
        }
    }
    // Neither script has started when the truck is returned, so a test can still change the wheels
    // or settings before the first frame.
    t.movement = t.root->AddComponent<CarMovement>();
    if (o.withProperty) t.property = t.root->AddComponent<CarProperty>();
    return t;
}

}  // namespace drivingtest
