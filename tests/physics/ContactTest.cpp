/*
 * Drops balls, boxes and meshes into small scenes, steps the world a fixed number of frames and
 * checks which contact and trigger callbacks arrived, in what order and with what data. ContactLog
 * components turn the callbacks into text lines, so a test can compare a whole history at once.
 * The raycast tests question the same physics world directly, and one shows that a moved collider
 * is looked up at its new place after a frame has run. Expected heights follow from collider
 * sizes: a ball of radius 0.5 on a floor at y = 0 rests with its centre at 0.5.
 */
#include <gtest/gtest.h>

#include "PhysicsSupport.h"

using namespace engine;
using namespace physicstest;

// Both sides keep a log, so one landing is seen from the ball and from the ground. The ball's
// underside starts 1.5 above the floor and hits at about sqrt(2 * 9.81 * 1.5) = 5.4 units per
// second, well over the 4 asked for below, then has more than a second left to settle.
TEST(Contacts, BallLandsRestsAndLeavesWithEnterStayExit)
{
    auto ground = Ground();
    auto groundLog = ground->AddComponent<ContactLog>();
    auto rb = Ball({0, 2, 0});
    auto log = rb->entity()->AddComponent<ContactLog>();
    Frames(100);

    EXPECT_NEAR(rb->transform()->position().y, 0.5f, 0.02f);  // resting on the top face
    ASSERT_EQ(log->Count("enter ground"), 1);
    EXPECT_EQ(log->lines.back(), "stay ground");
    EXPECT_EQ(groundLog->Count("enter ball"), 1);
    const Collision& hit = log->enters.front();
    ASSERT_GE(hit.contactCount(), 1);
    EXPECT_GT(hit.GetContact(0).normal.y, 0.99f);  // away from the ground, towards the ball
    EXPECT_NEAR(hit.GetContact(0).point.y, 0, 0.05f);
    EXPECT_GT(hit.relativeVelocity.y, 4.0f);  // the ground seen from the falling ball comes up
    EXPECT_GT(hit.impulse.y, 0);
    // The body field describes the other side: the ground has a collider but no PhysicsBody, so
    // the ball sees null, while the ground's log sees the ball's body.
    EXPECT_TRUE(hit.body == nullptr);
    const Collision& seen = groundLog->enters.front();
    // The same contact with its normal turned round, since a normal points towards the object that
    // receives the callback.
    EXPECT_LT(seen.GetContact(0).normal.y, -0.99f);
    EXPECT_TRUE(seen.body == rb);

    // Moving the transform lifts the ball clear without any bounce; the exit must still reach both
    // logs within two frames.
    rb->transform()->SetPosition({0, 10, 0});
    Frames(2);
    EXPECT_EQ(log->lines.back(), "exit ground");
    EXPECT_EQ(groundLog->lines.back(), "exit ball");
}

TEST(Contacts, TriggerReportsOverlapWithoutStoppingTheBody)
{
    auto zone = Entity::Create("zone");
    zone->transform()->SetPosition({0, 5, 0});
    auto box = zone->AddComponent<BoxCollider>();
    box->SetSize({4, 2, 4});
    box->SetIsTrigger(true);
    auto zoneLog = zone->AddComponent<ContactLog>();
    auto rb = Ball({0, 8, 0}, 0.25f);
    auto log = rb->entity()->AddComponent<ContactLog>();
    // The zone fills y = 4 to 6 and there is no ground. In 1.6 seconds the ball falls about 12.6
    // units from 8, so it enters, crosses and leaves in this one run.
    Frames(80);

    EXPECT_LT(rb->transform()->position().y, 0);  // fell straight through
    // The single stay line stands for several steps, because ContactLog folds repeats.
    EXPECT_EQ(log->lines, (std::vector<std::string>{"trigger-enter zone", "trigger-stay zone", "trigger-exit zone"}));
    EXPECT_EQ(zoneLog->lines,
              (std::vector<std::string>{"trigger-enter ball", "trigger-stay ball", "trigger-exit ball"}));
}

TEST(Contacts, ChildColliderReportsToItsOwnObjectAndItsBodysObject)
{
    Ground();
    auto root = Entity::Create("cart");
    root->transform()->SetPosition({0, 1, 0});
    auto rootLog = root->AddComponent<ContactLog>();
    root->AddComponent<PhysicsBody>();
    auto child = Entity::Create("bumper");
    // With false the child keeps its local pose, so the bumper sits at the cart's own origin. The
    // cart has no collider itself and is held up by the child's box, with its centre half a unit
    // above the floor.
    child->transform()->SetParent(root->transform(), false);
    child->AddComponent<BoxCollider>();
    auto childLog = child->AddComponent<ContactLog>();
    Frames(60);
    EXPECT_EQ(rootLog->Count("enter ground"), 1);
    EXPECT_EQ(childLog->Count("enter ground"), 1);
    EXPECT_NEAR(root->transform()->position().y, 0.5f, 0.02f);
}

TEST(Contacts, CallbackThatDestroysAnObjectDoesNotDisturbTheStep)
{
    struct Breaker : Behaviour {
        // Destroys the very object whose contact is being reported, in the middle of callback
        // delivery.
        void OnCollisionEnter(const Collision& c) override { Object::Destroy(entity().shared()); }
    };
    Ground();
    auto a = Ball({0, 2, 0});
    a->entity()->AddComponent<Breaker>();
    // Three units away, so the balls never touch and b's log shows just its own landing.
    auto b = Ball({3, 2, 0});
    auto log = b->entity()->AddComponent<ContactLog>();
    Frames(100);
    // A Ref to a destroyed object tests false, although a still holds it.
    EXPECT_FALSE(a);
    EXPECT_EQ(log->Count("enter ground"), 1);
    EXPECT_NEAR(b->transform()->position().y, 0.5f, 0.02f);
}

TEST(Contacts, DisablingACollidersObjectEndsItsContactsSilently)
{
    Ground();
    auto rb = Ball({0, 1, 0});
    auto log = rb->entity()->AddComponent<ContactLog>();
    Frames(50);
    ASSERT_EQ(log->Count("enter ground"), 1);
    auto ground = Entity::Find("ground");
    ground->SetActive(false);
    Frames(50);
    // Deactivating the ground removes the contact without an exit callback, so code that pairs
    // enter with exit cannot count on the exit here.
    EXPECT_EQ(log->Count("exit ground"), 0);
    EXPECT_LT(rb->transform()->position().y, -1);  // nothing holds it up any more
    ground->SetActive(true);
}

TEST(Raycast, HitsNearestSolidWithLayerAndTriggerFilters)
{
    auto& physics = PhysicsWorld::Instance();
    Ground();
    auto zone = Entity::Create("zone");
    zone->transform()->SetPosition({0, 3, 0});
    zone->AddComponent<BoxCollider>()->SetIsTrigger(true);
    auto post = Entity::Create("post");
    post->transform()->SetPosition({0, 1, 0});
    post->SetLayer(8);
    post->AddComponent<BoxCollider>();

    RayHit hit;
    // With no layer or trigger arguments the ray also stops at triggers. The zone's top face is at
    // 3 + 0.5, hence the distance 10 - 3.5 = 6.5.
    ASSERT_TRUE(physics.Raycast({0, 10, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider->entity()->name(), "zone");
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3);
    ASSERT_TRUE(
        physics.Raycast({0, 10, 0}, Vector3::down(), hit, 100, LayerMask::kAll, QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider->entity()->name(), "post");
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-3);
    EXPECT_GT(hit.normal.y, 0.999f);
    // ~(1 << 8) allows each layer but 8, the post's, so the ray passes through the post to the
    // ground.
    ASSERT_TRUE(physics.Raycast({0, 10, 0}, Vector3::down(), hit, 100, ~(1 << 8), QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider->entity()->name(), "ground");
    // A length of 5 ends at y = 5, still above the zone's top at 3.5.
    EXPECT_FALSE(physics.Raycast({0, 10, 0}, Vector3::down(), 5.0f));  // too short for anything

    // Along +z: a collider placed ahead on the engine's forward axis is hit ahead.
    auto wall = Entity::Create("wall");
    wall->transform()->SetPosition({0, 0.5f, 20});
    wall->AddComponent<BoxCollider>();
    ASSERT_TRUE(physics.Raycast({0, 0.5f, 0}, Vector3::forward(), hit));
    EXPECT_EQ(hit.collider->entity()->name(), "wall");
    EXPECT_NEAR(hit.point.z, 19.5f, 1e-3);
    EXPECT_LT(hit.normal.z, -0.999f);

    auto all = physics.RaycastAll({0, 10, 0}, Vector3::down(), 100, LayerMask::kAll, QueryTriggerInteraction::Collide);
    // Zone, post and ground lie under the ray; the wall at z = 20 does not. The zone is expected
    // first and the ground last, so the hits run from near to far.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].collider->entity()->name(), "zone");
    EXPECT_EQ(all[2].collider->entity()->name(), "ground");
}

TEST(Raycast, MovedStaticColliderIsFoundWhereItNowIs)
{
    auto& physics = PhysicsWorld::Instance();
    auto post = Entity::Create("post");
    post->AddComponent<BoxCollider>();
    EXPECT_TRUE(physics.Raycast({0, 10, 0}, Vector3::down(), 20));
    post->transform()->SetPosition({10, 0, 0});
    // The query is made after a frame, which gives the physics world the chance to take up the new
    // transform.
    Frames(1);
    EXPECT_FALSE(physics.Raycast({0, 10, 0}, Vector3::down(), 20));
    EXPECT_TRUE(physics.Raycast({10, 10, 0}, Vector3::down(), 20));
}

// The last triangle names vertex 99 although there are four vertices; the floor must still work
// from the two valid triangles. Ball and ray both meet the floor on the diagonal those two share
// (x = z), so a gap along that seam would show up. The floor is at y = 1, which puts the resting
// centre at 1.5.
TEST(MeshCollider, BallRestsOnATriangleFloorAndRaysSeeItsUpperFace)
{
    auto floor = Entity::Create("road");
    floor->transform()->SetPosition({0, 1, 0});
    // Wound clockwise seen from above, the engine's front face winding for an up-facing quad.
    floor->AddComponent<MeshCollider>()->SetMesh({{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}},
                                                 {0, 1, 2, 0, 2, 3, 0, 1, 99});
    auto rb = Ball({2, 3, 2});
    Frames(100);
    EXPECT_NEAR(rb->transform()->position().y, 1.5f, 0.03f);
    RayHit hit;
    ASSERT_TRUE(
        PhysicsWorld::Instance().Raycast({0, 5, 0}, Vector3::down(), hit, 10, ~0, QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider->entity()->name(), "road");
    EXPECT_NEAR(hit.point.y, 1, 1e-3);
    EXPECT_GT(hit.normal.y, 0.999f);
}
