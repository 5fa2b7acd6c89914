#include <gtest/gtest.h>

#include "TruckSupport.h"
#include "driving/Follow.h"
#include "engine/render/Camera.h"
#include "engine/math/Quaternion.h"

using namespace engine;
using namespace drivingtest;

namespace {
const Vector3 kOffset(0, 0.388f, -0.716f);

Ref<Entity> Car(Vector3 at = {}, Vector3 euler = {}, Vector3 scale = {1, 1, 1})
{
    auto car = Entity::Create("car object");
    car->SetTag("car");
    car->transform()->SetPosition(at);
    car->transform()->SetEulerAngles(euler);
    car->transform()->SetLocalScale(scale);
    return car;
}

Ref<Transform> ChaseCamera(Vector3 at)
{
    auto cam = Entity::Create("Main Camera");
    cam->transform()->SetPosition(at);
    cam->AddComponent<Camera>();
    cam->AddComponent<Follow>();
    return cam->transform();
}

void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(Follow, ClosesThreeTimesTheFrameTimeOfTheGapEachFrame)
{
    Car({10, 0, 0});
    const Vector3 start(0, 5, -10);
    auto cam = ChaseCamera(start);
    const Vector3 target = Vector3(10, 0, 0) + kOffset;
    Frames(1, 1.0f / 60);  // starts and follows in the same frame
    ExpectNear(cam->position(), start + (target - start) * 0.05f);
    Frames(9, 1.0f / 60);
    const float left = std::pow(0.95f, 10.0f);
    ExpectNear(cam->position(), target + (start - target) * left, 1e-3f);
}

TEST(Follow, AFrameOfAThirdOfASecondOrMoreLandsOnTheTarget)
{
    for (float dt : {1.0f / 3, 0.5f, 2.0f}) {
        SCOPED_TRACE(dt);
        auto car = Car({3, 1, 7}, {0, 90, 0});
        auto cam = ChaseCamera({50, 50, 50});
        Frames(1, dt);
        // The offset is in the truck's axes: turned a quarter, "behind" is -x.
        ExpectNear(cam->position(), Vector3(3 - 0.716f, 1.388f, 7));
        Object::DestroyImmediate(car);
        Object::DestroyImmediate(cam->entity());
    }
}

TEST(Follow, ATruckScaledByTwoDoublesTheDistance)
{
    auto car = Car({0, 0, 0}, {0, 0, 0}, {2, 2, 2});
    auto cam = ChaseCamera({0, 0, 0});
    Frames(1, 0.5f);
    ExpectNear(cam->position(), kOffset * 2.0f);
    EXPECT_NEAR((cam->position() - car->transform()->position()).magnitude(), 2 * kOffset.magnitude(), 1e-4f);
}

TEST(Follow, LooksAboveTheTruckAlongItsUpWhileRollingWithWorldUp)
{
    // A truck on a slope, banked as well: its up is not the world's.
    auto car = Car({0, 2, 20}, {-15, 30, 10});
    auto cam = ChaseCamera({5, 6, 0});
    Frames(1, 1.0f / 60);
    auto t = car->transform();
    const Vector3 aim = t->position() + t->up() * 0.5f;
    ExpectNear(cam->forward(), (aim - cam->position()).normalized());
    // Aiming at the truck's own up, not the world's.
    const Vector3 worldAim = t->position() + Vector3(0, 0.5f, 0);
    EXPECT_GT((cam->forward() - (worldAim - cam->position()).normalized()).magnitude(), 1e-3f);
    // No roll: the camera's right axis stays level.
    EXPECT_NEAR(cam->right().y, 0, 1e-5f);
    EXPECT_GT(cam->up().y, 0);
}

TEST(Follow, WithoutATruckTheCameraStaysAndAGoneTruckStopsIt)
{
    auto cam = ChaseCamera({1, 2, 3});
    Frames(3);
    ExpectNear(cam->position(), {1, 2, 3});

    // A truck tagged after the camera started is not looked for again.
    auto car = Car({10, 0, 0});
    Frames(3);
    ExpectNear(cam->position(), {1, 2, 3});

    Object::DestroyImmediate(cam->entity());
    auto second = ChaseCamera({0, 0, 0});
    Frames(1);
    const Vector3 moved = second->position();
    EXPECT_GT(moved.magnitude(), 0);
    Object::Destroy(car);
    Frames(3);
    ExpectNear(second->position(), moved);
}

TEST(Follow, ChasesADrivingTruckFromBehind)
{
    Road();
    Truck t = MakeTruck();
    t.root->SetTag("car");
    auto cam = ChaseCamera({0, 3, -8});
    Input::SetAxis("Vertical", 1);
    Frames(250);  // five seconds of full throttle
    const Vector3 truck = t.position();
    ASSERT_GT(truck.z, 10);
    const Vector3 rel = t.root->transform()->InverseTransformPoint(cam->position());
    EXPECT_LT(rel.z, 0);  // behind the truck
    EXPECT_GT(rel.y, 0);  // and above its origin
    EXPECT_LT((cam->position() - truck).magnitude(), 15);
    EXPECT_GT(Vector3::Dot(cam->forward(), (truck - cam->position()).normalized()), 0.95f);
}
