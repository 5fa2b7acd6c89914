/*
 * Drives a truck on a flat road through simulated axes and the Fire1 button, then checks the
 * torques, steering angles, friction and motion that result. Input holds its values between
 * frames, so a test sets it once and steps the world with Frames. The cases show one priority: a
 * deflected axis selects driving, and the button counts only with both axes at zero. Tests that
 * look at friction leave CarProperty out, because it rewrites the wheels each frame.
 */
#include <gtest/gtest.h>

#include "TruckSupport.h"
#include "engine/core/Log.h"

using namespace engine;
using namespace drivingtest;

namespace {
// Reads the wheels right after CarMovement's physics step, before anything else changes them.
struct Probe : Behaviour {
    std::vector<Ref<WheelCollider>> wheels;
    std::vector<float> stiffness;
    // Cleared first, so the list holds the latest physics step only, in the order of the truck's
    // wheels.
    void FixedUpdate() override
    {
        stiffness.clear();
        for (auto& w : wheels) stiffness.push_back(w->forwardFriction.stiffness);
    }
};

// Goes on the same entity as CarMovement, and after it, since MakeTruck has already added that
// one.
Ref<Probe> AddProbe(Truck& t)
{
    auto p = t.root->AddComponent<Probe>();
    p->wheels = t.wheels;
    return p;
}

void Axes(float h, float v)
{
    Input::SetAxis("Horizontal", h);
    Input::SetAxis("Vertical", v);
}
}  // namespace

// The computed centre has to be read before the first frame, because the lowering happens in that
// frame.
TEST(CarMovement, StartLowersTheCentreOfMassByTwentyCentimetres)
{
    Road();
    Truck t = MakeTruck();
    const Vector3 computed = t.body->centerOfMass();
    Frames(1);
    EXPECT_TRUE(t.body->centerOfMass() == computed - Vector3(0, 0.2f, 0)) << t.body->centerOfMass();
    Frames(100);
    EXPECT_NEAR(t.position().y, 0.56f, 0.01f);  // sitting on its springs at the rest point
}

TEST(CarMovement, FullThrottleDrivesForwardAndTheDragLevelsTheSpeedOff)
{
    Road();
    Truck t = MakeTruck();
    // With 10 here the drag is expected to be speed / 10, so it grows until it balances the motor.
    t.movement->maxSpeed = 10;
    Frames(20);
    Axes(0, 1);
    Frames(1);
    for (auto& w : t.wheels) {
        EXPECT_EQ(w->motorTorque, 500);
        EXPECT_EQ(w->brakeTorque, 0);
    }
    // Ten seconds of throttle at 0.02 s a frame. The next 250 frames add five more, and the two
    // speeds may differ by 1% at most.
    Frames(500);
    const float at10s = t.forwardSpeed();
    Frames(250);
    const float at15s = t.forwardSpeed();
    EXPECT_GT(t.position().z, 30);
    EXPECT_NEAR(t.position().x, 0, 0.1f);
    EXPECT_GT(at15s, 3);
    EXPECT_NEAR(at15s, at10s, at10s * 0.01f);  // levelled off
    // The drag set in the last physics step follows the speed at that step.
    EXPECT_NEAR(t.body->drag(), t.velocity().magnitude() / 10, 0.01f);

    // Below 1 the setting is ignored: no drag, and the truck keeps gaining speed.
    Truck free = MakeTruck();
    // Set 20 to the side to keep clear of the first truck, which is still on the road. The
    // throttle is still down, so its 750 frames match the first truck's fifteen seconds.
    free.root->transform()->SetPosition({20, 0.6f, 0});
    free.movement->maxSpeed = 0.5f;
    Frames(750);
    EXPECT_EQ(free.body->drag(), 0);
    EXPECT_GT(free.forwardSpeed(), at15s * 2);
}

TEST(CarMovement, ReverseThrottleDrivesBackwards)
{
    Road();
    Truck t = MakeTruck();
    Frames(20);
    Axes(0, -1);
    Frames(150);
    EXPECT_LT(t.forwardSpeed(), -3);
    EXPECT_LT(t.position().z, -3);
    for (auto& w : t.wheels) EXPECT_EQ(w->motorTorque, -500);
}

// Runs once for each direction. The world is shared, so the objects of the first pass are
// destroyed before a new road and truck take the same places.
TEST(CarMovement, SteeringLeftAndRightTurnsThatWayAndCentringStraightens)
{
    for (float h : {1.0f, -1.0f}) {
        for (auto& o : World::Instance().Objects()) Object::DestroyImmediate(o.shared());
        Road();
        Truck t = MakeTruck();
        Frames(20);
        Axes(0, 0.6f);
        Frames(100);
        Axes(h, 0.3f);
        Frames(1);
        // Full deflection gives 30 degrees on the front pair only, with the sign of the axis: -1
        // gives -30. The torque scales the same way, 500 * 0.3 = 150.
        EXPECT_EQ(t.wheels[0]->steerAngle, 30 * h);
        EXPECT_EQ(t.wheels[1]->steerAngle, 30 * h);
        EXPECT_EQ(t.wheels[2]->steerAngle, 0);
        EXPECT_EQ(t.wheels[3]->motorTorque, 150);
        Frames(100);
        if (h > 0) {
            EXPECT_GT(t.yaw(), 30);
            EXPECT_GT(t.position().x, 1);
        } else {
            EXPECT_LT(t.yaw(), -30);
            EXPECT_LT(t.position().x, -1);
        }
        // Allows a lean of about 18 degrees, so a truck that tips over in the turn fails.
        EXPECT_GT(t.root->transform()->up().y, 0.95f);
        Axes(0, 0.3f);
        Frames(1);
        EXPECT_EQ(t.wheels[0]->steerAngle, 0);
    }
}

// Zero on both axes is not a command to coast: the torque from 0.5 throttle, 250, stays on the
// wheels.
TEST(CarMovement, TorquesStayWhenNoAxisIsDeflected)
{
    Road();
    Truck t = MakeTruck();
    Frames(20);
    Axes(0, 0.5f);
    Frames(50);
    Axes(0, 0);
    const float before = t.forwardSpeed();
    Frames(50);
    for (auto& w : t.wheels) EXPECT_EQ(w->motorTorque, 250);  // the last throttle received
    EXPECT_GT(t.forwardSpeed(), before + 1);                  // still accelerating
}

// CarProperty is left out, as its copy in each frame would put the friction back before it could
// be checked.
TEST(CarMovement, BrakeStopsWithinABoundedDistanceAndReleaseRestoresTheFriction)
{
    Road();
    Truck t = MakeTruck({.withProperty = false});
    auto probe = AddProbe(t);
    Frames(20);
    Axes(0, 1);
    while (t.forwardSpeed() < 10) Frames(1);
    // Both axes must be back at zero before the press, or the button would be ignored.
    Axes(0, 0);
    Input::PressButton("Fire1");
    Frames(1);
    // The front wheels brake with stiffness 5 and the rear ones with 10.
    EXPECT_EQ(probe->stiffness, (std::vector<float>{5, 5, 10, 10}));
    for (auto& w : t.wheels) {
        EXPECT_EQ(w->motorTorque, 0);
        EXPECT_EQ(w->brakeTorque, 1000);
    }
    const float from = t.position().z;
    // Starts at 1 for the braking frame already run. The cap of 1000 ends the loop if the truck
    // never stops; the limit below, 200 steps, is four seconds.
    int steps = 1;
    while (t.velocity().magnitude() > 0.05f && steps < 1000) {
        Frames(1);
        ++steps;
    }
    EXPECT_LT(steps, 200);
    EXPECT_LT(t.position().z - from, 20);
    const float stopped = t.position().z;
    Frames(50);
    EXPECT_NEAR(t.position().z, stopped, 0.05f);  // held while the button stays down

    Input::ReleaseButton("Fire1");
    Frames(1);
    for (auto& w : t.wheels) {
        EXPECT_EQ(w->brakeTorque, 0);
        // Release clears the brake but does not bring back the torque of 500 from before it.
        EXPECT_EQ(w->motorTorque, 0);
        EXPECT_EQ(w->forwardFriction.stiffness, 1);
        EXPECT_EQ(w->sidewaysFriction.stiffness, 1);  // never touched
    }
}

TEST(CarMovement, Fire1IsIgnoredWhileAnAxisIsDeflected)
{
    Road();
    Truck t = MakeTruck({.withProperty = false});
    Frames(20);
    Axes(0, 1);
    Input::PressButton("Fire1");
    Frames(100);
    for (auto& w : t.wheels) {
        EXPECT_EQ(w->brakeTorque, 0);
        EXPECT_EQ(w->motorTorque, 500);
        EXPECT_EQ(w->forwardFriction.stiffness, 1);
    }
    EXPECT_GT(t.forwardSpeed(), 4);

    // Braking, then letting go of the button while steering: the braking friction stays.
    Axes(0, 0);
    // Fire1 is still down from the first half, so braking begins as soon as the axes are centred.
    Frames(5);
    EXPECT_EQ(t.wheels[2]->forwardFriction.stiffness, 10);
    // The axis is deflected before the button is let go, so the release falls in a driving frame
    // and the friction is not restored.
    Axes(0.5f, 0);
    Input::ReleaseButton("Fire1");
    Frames(20);
    EXPECT_EQ(t.wheels[0]->forwardFriction.stiffness, 5);
    EXPECT_EQ(t.wheels[2]->forwardFriction.stiffness, 10);
    for (auto& w : t.wheels) EXPECT_EQ(w->brakeTorque, 0);  // the drive step cleared the brake

    // Only a press and release with no axis deflected restores it.
    Axes(0, 0);
    Input::PressButton("Fire1");
    Frames(2);
    Input::ReleaseButton("Fire1");
    Frames(1);
    EXPECT_EQ(t.wheels[2]->forwardFriction.stiffness, 1);
}

// Unlike centring both axes, steering alone still runs the drive step, which writes the zero
// throttle to the motors.
TEST(CarMovement, SteeringAloneLetsTheTruckRollFreely)
{
    Road();
    Truck t = MakeTruck();
    Frames(20);
    Axes(0, 1);
    Frames(100);
    Axes(0.2f, 0);
    Frames(1);
    for (auto& w : t.wheels) {
        EXPECT_EQ(w->motorTorque, 0);
        EXPECT_EQ(w->brakeTorque, 0);
    }
    const float before = t.velocity().magnitude();
    Frames(50);
    const float after = t.velocity().magnitude();
    EXPECT_LT(after, before);
    // After one second at least 70% of the speed must be left: from 10, more than 7.
    EXPECT_GT(after, before * 0.7f);  // rolling, not braking
}

TEST(CarMovement, FewerThanTwoWheelsCannotSteerButStillDrive)
{
    Road();
    Truck one = MakeTruck({.wheels = 1});
    // This truck has no wheel holder at all, while the other has a holder with a single wheel. It
    // stands 10 to the side so that the two don't touch.
    Truck none = MakeTruck({.withWheelHolder = false});
    none.root->transform()->SetPosition({10, 2, 0});
    Frames(5);
    Axes(1, 1);
    Frames(5);
    // Full steering is applied, yet the lone wheel stays straight while it still gets the full
    // torque.
    EXPECT_EQ(one.wheels[0]->steerAngle, 0);
    EXPECT_EQ(one.wheels[0]->motorTorque, 500);
    EXPECT_TRUE(none.root->activeInTree());  // a truck without wheels just sits there
}
