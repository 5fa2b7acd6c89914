/*
 * Checks how a PhysicsBody moves: free fall, forces, spin, mass centre, drag, teleports, and being
 * switched off and on. Bodies are set up through their setters, the world is stepped in frames of
 * 0.02 seconds, and the results are compared with values worked out by hand from the integration
 * rule. Several tests turn gravity off, for the world or for one body, so that a single effect is
 * left to measure. Transform and body act on each other: steps move the transform, and a transform
 * set by code moves the body.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsSupport.h"
#include "engine/core/Time.h"

using namespace engine;
using namespace physicstest;

TEST(PhysicsBody, FallsDownTheYAxisUnderGravity)
{
    auto rb = Ball({1, 10, 2});
    Frames(50);  // one second of fixed steps
    Vector3 p = rb->transform()->position();
    // The fall comes to 9.81 * 0.0004 * 1275 = 5.003, so y ends near 4.997. The exact parabola
    // would give 5.095, outside the tolerance, so another integration scheme fails here.
    EXPECT_NEAR(p.x, 1, 1e-4);
    EXPECT_NEAR(p.z, 2, 1e-4);
    // Semi-implicit Euler: 10 - g dt^2 n (n + 1) / 2.
    EXPECT_NEAR(p.y, 10 - 9.81f * 0.02f * 0.02f * 50 * 51 / 2, 1e-3);
    EXPECT_NEAR(rb->velocity().y, -9.81f, 1e-3);
    EXPECT_NEAR(rb->velocity().z, 0, 1e-5);
}

TEST(PhysicsBody, ForwardForceMovesAlongPlusZAndTurnsTheLeftHandedWay)
{
    PhysicsWorld::Instance().SetGravity(Vector3::zero());
    auto go = Entity::Create("crate");
    go->AddComponent<BoxCollider>()->SetSize({2, 1, 4});
    auto rb = go->AddComponent<PhysicsBody>();
    // Without this, drag would slow the spin, and the half second at 1 rad per second would no
    // longer turn by 0.5 rad.
    rb->SetAngularDrag(0);
    // VelocityChange sets the speed independently of mass: 10 units per second over 5 steps of
    // 0.02 is about 1 unit.
    rb->AddForce({0, 0, 10}, ForceMode::VelocityChange);
    Frames(5);
    EXPECT_NEAR(rb->velocity().z, 10, 1e-4);
    EXPECT_GT(go->transform()->position().z, 0.9f);

    // Spinning about +y turns forward towards +x, as Quaternion::Euler(0, +angle, 0) does.
    rb->SetAngularVelocity({0, 1, 0});
    Frames(25);  // half a second: about 0.5 rad
    Vector3 f = go->transform()->forward();
    EXPECT_GT(f.x, 0.4f);
    EXPECT_NEAR(go->transform()->eulerAngles().y, 0.5f * MathUtil::Rad2Deg, 1.0f);
    EXPECT_NEAR(rb->angularVelocity().y, 1, 1e-4);

    // Pushing the right side forwards turns the nose left (negative yaw rate).
    rb->SetAngularVelocity(Vector3::zero());
    rb->AddForceAtPosition(go->transform()->forward() * 100, rb->worldCenterOfMass() + go->transform()->right(),
                           ForceMode::Impulse);
    // Read with no frame in between: an impulse changes the angular velocity at once.
    EXPECT_LT(rb->angularVelocity().y, -0.1f);
}

// Both child boxes count towards the root's mass centre, weighted by volume: 1 at z = 2 and 3 at z
// = 0 give (1 * 2 + 3 * 0) / 4 = 0.5. The result is right before any step has run.
TEST(PhysicsBody, CentreOfMassComesFromTheCollidersAndCanBeMoved)
{
    auto root = Entity::Create("body");
    root->transform()->SetPosition({0, 5, 0});
    root->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    auto rb = root->AddComponent<PhysicsBody>();
    rb->SetUseGravity(false);
    auto part = Entity::Create("part");
    part->transform()->SetParent(root->transform(), false);
    part->transform()->SetLocalPosition({0, 0, 2});
    part->AddComponent<BoxCollider>();
    auto heavy = Entity::Create("heavy");
    heavy->transform()->SetParent(root->transform(), false);
    heavy->AddComponent<BoxCollider>()->SetSize({3, 1, 1});  // three times the volume at the origin

    EXPECT_EQ(rb->centerOfMass(), Vector3(0, 0, 0.5f));
    // Local +z is world +x after the turn.
    EXPECT_TRUE(rb->worldCenterOfMass() == Vector3(0.5f, 5, 0)) << rb->worldCenterOfMass();

    rb->SetCenterOfMass(rb->centerOfMass() - Vector3(0, 0.2f, 0));
    EXPECT_EQ(rb->centerOfMass(), Vector3(0, -0.2f, 0.5f));
    // Moving the mass centre must not shift the object itself, even after steps have written the
    // pose back to the transform.
    Frames(3);
    EXPECT_TRUE(root->transform()->position() == Vector3(0, 5, 0)) << root->transform()->position();
    EXPECT_TRUE(rb->worldCenterOfMass() == Vector3(0.5f, 4.8f, 0)) << rb->worldCenterOfMass();
}

TEST(PhysicsBody, DragShrinksVelocityEveryStep)
{
    PhysicsWorld::Instance().SetGravity(Vector3::zero());
    auto rb = Ball({0, 0, 0});
    rb->SetVelocity({0, 0, 10});
    rb->SetDrag(5);
    Frames(10);
    // Each step divides the velocity by 1 + 5 * 0.02 = 1.1, so ten steps leave 10 / 1.1^10, about
    // 3.86.
    EXPECT_NEAR(rb->velocity().z, 10 * std::pow(1 / (1 + 5 * 0.02f), 10), 1e-3);
}

TEST(PhysicsBody, TeleportKeepsVelocityAndKinematicBodyFollowsItsTransform)
{
    auto rb = Ball({0, 10, 0});
    rb->SetUseGravity(false);
    rb->SetVelocity({1, 0, 0});
    Frames(1);
    rb->transform()->SetPosition({0, 20, 0});
    Frames(1);
    EXPECT_NEAR(rb->transform()->position().y, 20, 1e-4);
    EXPECT_NEAR(rb->velocity().x, 1, 1e-4);

    rb->SetIsKinematic(true);
    rb->transform()->SetPosition({5, 5, 5});
    // Its earlier velocity of 1 along x would have carried it 0.2 units in this time; a kinematic
    // body stays where its transform was put.
    Frames(10);
    EXPECT_TRUE(rb->transform()->position() == Vector3(5, 5, 5)) << rb->transform()->position();
}

TEST(PhysicsBody, DisabledBodyStopsAndReEnabledBodyGoesOn)
{
    auto rb = Ball({0, 10, 0});
    Frames(10);
    rb->entity()->SetActive(false);
    float y = rb->transform()->position().y;
    Frames(10);
    // Exact equality is meant: an inactive body is not stepped at all.
    EXPECT_EQ(rb->transform()->position().y, y);
    rb->entity()->SetActive(true);
    Frames(10);
    // Ten steps from rest already fall about 0.22, so this holds whether or not the old velocity
    // survived the pause.
    EXPECT_LT(rb->transform()->position().y, y - 0.1f);
}
