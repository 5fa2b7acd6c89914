/*
 * Checks how CarProperty and the wheel colliders pass settings to each other. In the first frame
 * its fields are filled from wheel 0; from then on the fields are the source and each frame writes
 * them to the wheels. Changes to wheel 0 must therefore come before the first Frames call to be
 * picked up.
 */
#include <gtest/gtest.h>

#include "TruckSupport.h"

using namespace engine;
using namespace drivingtest;

TEST(CarProperty, StartCopiesTheFirstWheelAndEveryFrameWritesAllWheels)
{
    Road();
    Truck t = MakeTruck();
    auto& w0 = t.wheels[0];
    // Only wheel 0 is changed, to values unlike those MakeTruck gives, so finding them on the
    // others proves the copy.
    w0->mass = 80;
    w0->wheelDampingRate = 0.5f;
    w0->center = {0, 0.1f, 0};
    w0->suspensionSpring = {30000, 2500, 0.3f};
    // The order is extremum slip and value, asymptote slip and value, then stiffness.
    w0->forwardFriction = {0.3f, 1.2f, 0.9f, 0.6f, 1.5f};
    w0->sidewaysFriction = {0.25f, 1.1f, 0.6f, 0.7f, 0.8f};
    Frames(1);

    auto& p = *t.property;
    EXPECT_EQ(p.mass, 80);
    EXPECT_EQ(p.wheel_damping_rate, 0.5f);
    // This 0.3 is the distance MakeTruck set; the target position of 0.3 below comes from the
    // spring above.
    EXPECT_EQ(p.suspension_distance, 0.3f);
    EXPECT_EQ(p.center, Vector3(0, 0.1f, 0));
    EXPECT_EQ(p.spring, 30000);
    EXPECT_EQ(p.damper, 2500);
    EXPECT_EQ(p.target_position, 0.3f);
    EXPECT_EQ(p.forward_extremum_slip, 0.3f);
    EXPECT_EQ(p.forward_asymptote_value, 0.6f);
    EXPECT_EQ(p.forward_stiffness, 1.5f);
    EXPECT_EQ(p.sideway_extremum_value, 1.1f);
    EXPECT_EQ(p.sideway_asymptote_slip, 0.6f);
    EXPECT_EQ(p.sideway_stiffness, 0.8f);
    for (auto& w : t.wheels) {  // all wheels now carry the first wheel's settings
        EXPECT_EQ(w->mass, 80);
        EXPECT_EQ(w->suspensionSpring.spring, 30000);
        EXPECT_EQ(w->forwardFriction.extremumValue, 1.2f);
        EXPECT_EQ(w->sidewaysFriction.stiffness, 0.8f);
        EXPECT_EQ(w->center, Vector3(0, 0.1f, 0));
    }

    // Edits to a field reach every wheel in the next frame; edits to a wheel are undone.
    p.spring = 40000;
    p.sideway_stiffness = 2;
    // Damping returns to 0.5 and the slip to 0.9, the values taken from wheel 0 in the first
    // frame.
    t.wheels[3]->wheelDampingRate = 9;
    t.wheels[3]->forwardFriction.asymptoteSlip = 3;
    Frames(1);
    for (auto& w : t.wheels) {
        EXPECT_EQ(w->suspensionSpring.spring, 40000);
        EXPECT_EQ(w->sidewaysFriction.stiffness, 2);
        EXPECT_EQ(w->wheelDampingRate, 0.5f);
        EXPECT_EQ(w->forwardFriction.asymptoteSlip, 0.9f);
    }
}

TEST(CarProperty, PerFrameCopyOverwritesTheBrakingStiffness)
{
    Road();
    Truck t = MakeTruck();
    Frames(20);
    Input::PressButton("Fire1");
    Frames(3);
    // CarMovement raised it during the physics step; the frame's copy put it back.
    for (auto& w : t.wheels) EXPECT_EQ(w->forwardFriction.stiffness, 1);
    // The brake torque is not part of the copy, so it shows that braking was really on.
    EXPECT_EQ(t.wheels[0]->brakeTorque, 1000);
}

// The entity has no children, so there is no wheel to read from and the fields keep their own
// defaults.
TEST(CarProperty, NoWheelsNothingHappens)
{
    auto go = Entity::Create("bare");
    auto p = go->AddComponent<CarProperty>();
    Frames(3);
    EXPECT_EQ(p->mass, 50);  // the seeds stay
    EXPECT_EQ(p->spring, 25000);
}
