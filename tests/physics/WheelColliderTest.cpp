/*
 * Exercises wheel suspension, drive, steering and braking on a simulated box car, and the friction
 * curve by direct evaluation. MakeCar builds the car, most car tests put it on a Ground, and
 * Frames then advances the simulation between changes of torque or steering and the checks.
 * Results are read from the body's pose and velocity and from the wheels' hits, poses and rpm. The
 * created objects live in one shared World, so the tests that loop over several cases empty it
 * before each pass.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsSupport.h"

using namespace engine;
using namespace physicstest;

namespace {

struct Car {
    Ref<PhysicsBody> body;
    std::vector<Ref<WheelCollider>> wheels;  // front left, front right, rear left, rear right
    Vector3 position() const { return body->transform()->position(); }
    float speed() const { return body->velocity().magnitude(); }
    void Motor(float torque)
    {
        for (auto& w : wheels) w->motorTorque = torque;
    }
    void Brake(float torque)
    {
        for (auto& w : wheels) w->brakeTorque = torque;
    }
    void Steer(float degrees)
    {
        // Only the first two wheels turn, so this relies on MakeCar adding the front pair first.
        wheels[0]->steerAngle = degrees;
        wheels[1]->steerAngle = degrees;
    }
};

// 1000 kg on four wheels of radius 0.4 whose tops are level with the body's origin: at the
// rest extension (half of 0.3) the body's origin sits 0.55 above the ground.
Car MakeCar(float spring = 35000, float damper = 4500)
{
    Car car;
    auto root = Entity::Create("car");
    // 0.7 is the radius 0.4 plus the full travel 0.3, so over ground at height 0 the wheels start
    // just touching and the car sinks 0.15 to its rest height.
    root->transform()->SetPosition({0, 0.7f, 0});
    root->AddComponent<BoxCollider>()->SetSize({2, 0.5f, 4});
    car.body = root->AddComponent<PhysicsBody>();
    car.body->SetMass(1000);
    const Vector3 at[] = {{-0.9f, 0, 1.5f}, {0.9f, 0, 1.5f}, {-0.9f, 0, -1.5f}, {0.9f, 0, -1.5f}};
    for (auto p : at) {
        auto w = Entity::Create("wheel");
        w->transform()->SetParent(root->transform(), false);
        w->transform()->SetLocalPosition(p);
        auto wc = w->AddComponent<WheelCollider>();
        wc->radius = 0.4f;
        wc->suspensionDistance = 0.3f;
        wc->suspensionSpring = {spring, damper, 0.5f};
        car.wheels.push_back(wc);
    }
    return car;
}

// Heading in degrees: 0 along +z and positive towards +x, so a forward of (1, 0, 0) gives 90. The
// result wraps at 180, which matters if a test lets the car turn further.
float Yaw(const Car& car)
{
    Vector3 f = car.body->transform()->forward();
    return std::atan2(f.x, f.z) * MathUtil::Rad2Deg;
}

}  // namespace

TEST(WheelCollider, CarSettlesAtTheRestExtensionWhateverTheSpring)
{
    for (float spring : {35000.0f, 8000.0f}) {
        for (auto& o : World::Instance().Objects()) Object::DestroyImmediate(o.shared());
        Ground(1000);  // rays against a large box lose precision unless cast with care
        // Each wheel carries about 2450 N. A spring that pushed only in proportion to its
        // compression from full extension would give way 0.07 at 35000 and 0.31 at 8000, more than
        // the travel, yet both cases must rest at the same height.
        Car car = MakeCar(spring, spring / 8);
        Frames(150);
        EXPECT_NEAR(car.position().y, 0.55f, 0.01f) << "spring " << spring;
        EXPECT_LT(car.speed(), 0.01f);
        for (auto& w : car.wheels) {
            EXPECT_TRUE(w->isGrounded());
            EXPECT_NEAR(w->sprungMass(), 250, 1);
            WheelHit hit;
            // Stops the test on failure, because the hit's collider is dereferenced below.
            ASSERT_TRUE(w->GetGroundHit(hit));
            EXPECT_NEAR(hit.force, 250 * 9.81f, 60);
            EXPECT_EQ(hit.collider->entity()->name(), "ground");
            Vector3 pos;
            Quaternion rot;
            w->GetWorldPose(pos, rot);
            EXPECT_NEAR(pos.y, 0.4f, 0.01f);  // the wheel's centre, one radius above the ground
        }
    }
}

TEST(WheelCollider, PositiveMotorTorqueDrivesAlongPlusZAndNegativeBackwards)
{
    Ground(200);
    Car car = MakeCar();
    Frames(50);
    car.Motor(300);
    Frames(150);
    EXPECT_GT(car.position().z, 10);
    EXPECT_NEAR(car.position().x, 0, 0.05f);
    EXPECT_GT(car.body->velocity().z, 5);
    EXPECT_NEAR(Yaw(car), 0, 0.5f);
    WheelHit hit;
    ASSERT_TRUE(car.wheels[2]->GetGroundHit(hit));
    EXPECT_LT(hit.forwardSlip, -0.01f);  // a driven tyre spins a little faster than it rolls
    EXPECT_GT(hit.forwardDir.z, 0.99f);
    // Coasting, the spin matches the ground speed.
    car.Motor(0);
    // Gives the slip left by the motor time to die out before spin and ground speed are compared.
    Frames(10);
    // Speed over radius is radians per second, then converted to turns per minute: 5 m/s gives
    // 12.5 rad/s, about 119 rpm. The tolerance below is a share of this value, so the car must
    // still be rolling forwards.
    const float rollingRpm = car.body->velocity().z / 0.4f * 60 / (2 * MathUtil::PI);
    for (auto& w : car.wheels) EXPECT_NEAR(w->rpm(), rollingRpm, rollingRpm * 0.01f);

    // The car is still moving forwards here, so the reverse torque has to stop it first; hence the
    // longer run.
    car.Motor(-600);
    Frames(300);
    EXPECT_LT(car.body->velocity().z, -3);
    for (auto& w : car.wheels) EXPECT_LT(w->rpm(), 0);
}

TEST(WheelCollider, SteeringRightTurnsRightAndLeftTurnsLeft)
{
    for (float steer : {20.0f, -20.0f}) {
        for (auto& o : World::Instance().Objects()) Object::DestroyImmediate(o.shared());
        Ground(200);
        Car car = MakeCar();
        Frames(20);
        car.Motor(200);
        Frames(100);
        car.Steer(steer);
        Frames(100);
        const float yaw = Yaw(car);
        if (steer > 0) {
            EXPECT_GT(yaw, 20) << "steer " << steer;
            EXPECT_GT(car.position().x, 1);
        } else {
            EXPECT_LT(yaw, -20) << "steer " << steer;
            EXPECT_LT(car.position().x, -1);
        }
        EXPECT_GT(car.body->transform()->up().y, 0.95f);  // still on its wheels
        Vector3 pos;
        Quaternion rot;
        car.wheels[0]->GetWorldPose(pos, rot);
        // The pose's axle is steered against the body's (its spin turns about the axle).
        Vector3 axle = Quaternion::Inverse(car.body->transform()->rotation()) * (rot * Vector3::right());
        // For a right steer of 20 the axle in the body's frame is about (0.94, 0, -0.34), so
        // negating z gives back +20.
        EXPECT_NEAR(std::atan2(-axle.z, axle.x) * MathUtil::Rad2Deg, steer, 0.5f);
    }
}

TEST(WheelCollider, BrakeStopsTheCarAndHoldsIt)
{
    Ground(300);
    Car car = MakeCar();
    Frames(20);
    car.Motor(500);
    while (car.body->velocity().z < 15) Frames(1);
    car.Motor(0);
    car.Brake(1500);
    const float from = car.position().z;
    int steps = 0;
    // The step limit ends the loop if the car never stops, and the check on steps then fails.
    while (car.speed() > 0.05f && steps < 500) {
        Frames(1);
        ++steps;
    }
    EXPECT_LT(steps, 250);
    const float distance = car.position().z - from;
    // From about 15 m/s, these bounds allow an average deceleration between roughly 1.9 and 22.5
    // m/s².
    EXPECT_GT(distance, 5);
    EXPECT_LT(distance, 60);
    const float stoppedAt = car.position().z;
    Frames(100);
    EXPECT_NEAR(car.position().z, stoppedAt, 0.05f);
    // Exactly zero: a braked wheel must be locked, not merely slow.
    for (auto& w : car.wheels) EXPECT_EQ(w->rpm(), 0);
}

TEST(WheelCollider, WheelsInTheAirSpinUpAndHangFullyExtended)
{
    Car car = MakeCar();
    // Without gravity the body stays at its starting height of 0.7, which the pose check at the
    // end depends on.
    car.body->SetUseGravity(false);
    car.Motor(10);
    Frames(10);
    auto& w = car.wheels[0];
    EXPECT_FALSE(w->isGrounded());
    WheelHit hit;
    EXPECT_FALSE(w->GetGroundHit(hit));
    EXPECT_GT(w->rpm(), 10);
    Vector3 pos;
    Quaternion rot;
    w->GetWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, 0.7f - 0.3f, 1e-3);
}

TEST(FrictionCurve, RisesToTheExtremumThenSettlesOnTheAsymptote)
{
    // The peak is 1.0 at slip 0.4 and the tail 0.5 from slip 0.8; the last value, 2, scales both,
    // giving 2.0 and 1.0.
    FrictionCurve c{0.4f, 1.0f, 0.8f, 0.5f, 2.0f};
    EXPECT_EQ(c.Evaluate(0), 0);
    EXPECT_NEAR(c.Evaluate(0.4f), 2.0f, 1e-6);
    EXPECT_NEAR(c.Evaluate(-0.4f), 2.0f, 1e-6);
    EXPECT_GT(c.Evaluate(0.2f), 1.0f);  // past the straight line: the rise is front-loaded
    // Halfway between the two slips the curve is halfway between the two values: 0.75, doubled to
    // 1.5.
    EXPECT_NEAR(c.Evaluate(0.6f), 1.5f, 1e-5);
    EXPECT_NEAR(c.Evaluate(0.8f), 1.0f, 1e-6);
    EXPECT_NEAR(c.Evaluate(5), 1.0f, 1e-6);
}
