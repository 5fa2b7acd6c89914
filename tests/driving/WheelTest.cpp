#include <gtest/gtest.h>

#include "TruckSupport.h"
#include "engine/core/Time.h"

using namespace engine;
using namespace drivingtest;

TEST(Wheel, FollowsItsCollidersSteeringAndSpinButNotItsPosition)
{
    Road();
    Truck t = MakeTruck();
    auto& shown = t.visible[0];
    auto& collider = t.wheels[0];
    const Vector3 local = shown->transform()->localPosition();
    Frames(20);
    Input::SetAxis("Vertical", 1);
    // Each step turns the wheel by the angle gathered so far, then adds the fixed step
    // times (rpm x 360 / 180), with the rpm the collider had at that moment.
    float gathered = 0, used = 0;
    auto run = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            used = gathered;
            gathered += Time::fixedDeltaTime() * (collider->rpm() * 360 / 180);
            Frames(1);
        }
    };
    run(150);
    EXPECT_GT(collider->rpm(), 30);
    EXPECT_GT(used, 360);  // past a whole turn: not wrapped
    auto expectPose = [&](float steer) {
        Quaternion want = collider->transform()->rotation() * Quaternion::Euler(used, steer, 0);
        EXPECT_LT(Quaternion::Angle(shown->transform()->rotation(), want), 1.0f);
    };
    expectPose(0);

    Input::SetAxis("Horizontal", 0.5f);
    run(5);
    EXPECT_EQ(collider->steerAngle, 15);
    expectPose(15);
    EXPECT_TRUE(shown->transform()->localPosition() == local);
}

TEST(Wheel, WithoutAColliderItStaysPut)
{
    auto go = Entity::Create("tyre");
    go->transform()->SetRotation(Quaternion::Euler(0, 45, 0));
    go->AddComponent<Wheel>();
    Frames(5);
    EXPECT_TRUE(go->transform()->rotation() == Quaternion::Euler(0, 45, 0));
}
