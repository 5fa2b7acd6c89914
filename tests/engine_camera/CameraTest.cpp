/*
 * Checks the camera's matrices, point conversions and registry, then the frustum, plane, bounds
 * and gizmo helpers, against values worked out by hand. MakeCamera builds a posed camera on its
 * own entity; the tests set its lens and compare results through ExpectNear. World space has the
 * camera looking along +z at zero rotation, while camera space looks down -z, so signs change
 * between the two. The culling matrix joins both steps and is also the input for the frustum
 * planes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Application.h"
#include "engine/render/Camera.h"
#include "engine/core/Entity.h"
#include "engine/math/FrustumMath.h"
#include "engine/render/Gizmos.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

using namespace engine;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, eps) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, eps) << a << " vs " << b;
}

// Without a tag argument the camera gets an empty tag and so is no candidate for Camera::main.
Ref<Camera> MakeCamera(Vector3 position, Vector3 euler, std::string tag = "")
{
    auto go = Entity::Create("Camera");
    go->SetTag(std::move(tag));
    go->transform()->SetPosition(position);
    go->transform()->SetEulerAngles(euler);
    return go->AddComponent<Camera>();
}

}  // namespace

TEST(Camera, PerspectiveProjectionMatchesHandComputedMatrix)
{
    auto cam = MakeCamera({0, 0, 0}, {0, 0, 0});
    cam->SetFieldOfView(90);
    cam->SetAspect(2);
    cam->SetNearClipPlane(1);
    cam->SetFarClipPlane(101);
    Matrix4x4 p = cam->projectionMatrix();
    // cot(45 deg) = 1: x scaled by 1 / aspect, depth maps [-1, -101] onto [-1, 1].
    EXPECT_NEAR(p(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(p(1, 1), 1.0f, 1e-6f);
    // With near 1 and far 101: -(101 + 1) / (101 - 1) = -1.02, and in the last column -2 * 101 * 1
    // / 100 = -2.02.
    EXPECT_NEAR(p(2, 2), -1.02f, 1e-6f);
    EXPECT_NEAR(p(2, 3), -2.02f, 1e-6f);
    // The bottom row puts -z, the distance ahead, into w, which gives the perspective divide.
    EXPECT_EQ(p(3, 2), -1.0f);
    EXPECT_EQ(p(3, 3), 0.0f);
    EXPECT_EQ(p(0, 1), 0.0f);
    EXPECT_EQ(p(0, 2), 0.0f);
}

TEST(Camera, WorldToCameraLooksDownMinusZAndIgnoresScale)
{
    // Yaw 90: the camera looks along world +x; its right is world -z.
    auto cam = MakeCamera({1, 2, 3}, {0, 90, 0});
    // If the scale entered the matrix, the point ten ahead would come out at -10 / 3 instead of
    // -10.
    cam->transform()->SetLocalScale({3, 3, 3});
    Matrix4x4 v = cam->worldToCameraMatrix();
    ExpectNear(v.MultiplyPoint3x4({11, 2, 3}), {0, 0, -10});  // ten ahead
    ExpectNear(v.MultiplyPoint3x4({1, 2, -2}), {5, 0, 0});    // five to the right
    ExpectNear(v.MultiplyPoint3x4({1, 6, 3}), {0, 4, 0});     // four up
    ExpectNear(cam->cameraToWorldMatrix().MultiplyPoint3x4({0, 0, -10}), {11, 2, 3});
}

TEST(Camera, CullingMatrixIsProjectionTimesWorldToCameraAndFollowsChanges)
{
    auto cam = MakeCamera({0, 0, -5}, {0, 0, 0});
    cam->SetAspect(1.5f);
    EXPECT_TRUE(cam->cullingMatrix() == cam->projectionMatrix() * cam->worldToCameraMatrix());

    // A point straight ahead at distance d lands on the axis with the depth of d.
    float n = cam->nearClipPlane(), f = cam->farClipPlane(), d = 25;
    Vector3 ndc = cam->cullingMatrix().MultiplyPoint({0, 0, -5 + d});
    // The expected depth is -1 at d = n and 1 at d = f. MultiplyPoint has already divided by w,
    // which is d here.
    ExpectNear(ndc, {0, 0, ((f + n) * d - 2 * f * n) / ((f - n) * d)});

    // The matrix is read before each change, so a result kept from that read and not renewed would
    // fail the comparison after it.
    Matrix4x4 before = cam->cullingMatrix();
    cam->transform()->SetPosition({0, 0, -6});
    EXPECT_FALSE(cam->cullingMatrix() == before);
    ExpectNear(cam->cullingMatrix().MultiplyPoint({0, 0, -6 + d}), ndc);
    Matrix4x4 moved = cam->cullingMatrix();
    cam->SetFieldOfView(30);
    EXPECT_FALSE(cam->cullingMatrix() == moved);
    EXPECT_TRUE(cam->cullingMatrix() == cam->projectionMatrix() * cam->worldToCameraMatrix());

    // A parent's motion moves the camera too.
    auto parent = Entity::Create("Rig");
    cam->transform()->SetParent(parent->transform());
    Matrix4x4 parented = cam->cullingMatrix();
    // The parent stood at the origin, so lifting it by 10 takes the camera to (0, 10, -6).
    parent->transform()->SetPosition({0, 10, 0});
    EXPECT_FALSE(cam->cullingMatrix() == parented);
    ExpectNear(cam->cullingMatrix().MultiplyPoint({0, 10, -6 + d}), {0, 0, ndc.z});
}

TEST(Camera, OrthographicProjectionAndCustomMatrices)
{
    auto cam = MakeCamera({0, 0, 0}, {0, 0, 0});
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(10);
    cam->SetAspect(2);
    cam->SetNearClipPlane(0);
    cam->SetFarClipPlane(100);
    // Half height 10, half width 20; depth 0..100 onto -1..1.
    ExpectNear(cam->cullingMatrix().MultiplyPoint({20, 10, 50}), {1, 1, 0});
    ExpectNear(cam->cullingMatrix().MultiplyPoint({-20, -10, 0}), {-1, -1, -1});

    Matrix4x4 custom = Matrix4x4::Scale({2, 2, 2});
    cam->SetProjectionMatrix(custom);
    EXPECT_TRUE(cam->projectionMatrix() == custom);
    // The reset goes back to the matrix computed from the orthographic settings, which the custom
    // one must not have altered.
    cam->ResetProjectionMatrix();
    ExpectNear(cam->cullingMatrix().MultiplyPoint({20, 10, 50}), {1, 1, 0});
}

TEST(Camera, ViewportAndScreenPointsRoundTrip)
{
    Screen::SetResolution(800, 600);
    auto cam = MakeCamera({0, 1, 0}, {0, 0, 0});
    EXPECT_FLOAT_EQ(cam->aspect(), 800.0f / 600.0f);  // follows the screen until set
    // The third component is the distance ahead in world units, not a depth in -1..1.
    ExpectNear(cam->WorldToViewportPoint({0, 1, 10}), {0.5f, 0.5f, 10});
    ExpectNear(cam->WorldToScreenPoint({0, 1, 10}), {400, 300, 10});

    for (Vector3 vp : {Vector3(0, 0, 5), Vector3(1, 1, 50), Vector3(0.25f, 0.75f, 12)}) {
        Vector3 world = cam->ViewportToWorldPoint(vp);
        ExpectNear(cam->WorldToViewportPoint(world), vp, 1e-3f);
        EXPECT_NEAR(world.z, vp.z, 1e-3f);  // the camera looks along +z from z = 0
    }
    // Pixel (800, 0) is the lower right corner, so the point lies right of the camera and below
    // its height of 1.
    Vector3 world = cam->ScreenToWorldPoint({800, 0, 20});
    ExpectNear(cam->WorldToScreenPoint(world), {800, 0, 20}, 1e-2f);
    EXPECT_GT(world.x, 0);
    EXPECT_LT(world.y, 1);

    cam->SetRect(Rect(0.5f, 0, 0.5f, 1));  // right half of the screen
    EXPECT_EQ(cam->pixelWidth(), 400);
    EXPECT_FLOAT_EQ(cam->aspect(), 400.0f / 600.0f);
    // The view now starts at pixel 400 and is 400 wide, so its middle is 400 + 200 = 600.
    ExpectNear(cam->WorldToScreenPoint({0, 1, 10}), {600, 300, 10});
}

TEST(Camera, MainIsTheFirstEnabledCameraTaggedMainCamera)
{
    // Needs a start without any main camera, so nothing may be left over from an earlier test.
    EXPECT_FALSE(Camera::main());
    auto other = MakeCamera({}, {}, "");
    auto first = MakeCamera({}, {}, "MainCamera");
    auto second = MakeCamera({}, {}, "MainCamera");
    EXPECT_EQ(Camera::allCamerasCount(), 3);
    EXPECT_TRUE(Camera::main() == first);

    first->SetEnabled(false);
    EXPECT_TRUE(Camera::main() == second);
    first->SetEnabled(true);  // re-enabled cameras go to the back
    EXPECT_TRUE(Camera::main() == second);

    Destroy(second);  // tests as gone at once
    EXPECT_TRUE(Camera::main() == first);
    first->entity()->SetActive(false);
    EXPECT_FALSE(Camera::main());
    World::Instance().Step(0.02f);
    // One destroyed camera and one on an inactive entity have dropped out, which leaves the
    // untagged one.
    EXPECT_EQ(Camera::allCamerasCount(), 1);
    EXPECT_TRUE(Camera::allCameras()[0] == other);
}

TEST(FrustumMath, FrustumPlanesFaceInwardsInEngineOrder)
{
    auto cam = MakeCamera({0, 0, 0}, {0, 0, 0});
    cam->SetFieldOfView(90);
    cam->SetAspect(1);
    cam->SetNearClipPlane(1);
    cam->SetFarClipPlane(100);
    auto planes = FrustumMath::FrustumPlanes(cam->cullingMatrix());
    // A 90 degree view with aspect 1 has its side planes at 45 degrees, so both parts of their
    // unit normals are sqrt(0.5), about 0.707.
    const float r = std::sqrt(0.5f);
    ExpectNear(planes[0].normal, {r, 0, r});   // left
    ExpectNear(planes[1].normal, {-r, 0, r});  // right
    ExpectNear(planes[2].normal, {0, r, r});   // bottom
    ExpectNear(planes[3].normal, {0, -r, r});  // top
    ExpectNear(planes[4].normal, {0, 0, 1});   // near
    // A plane holds normal . p + distance = 0: z = 1 facing +z gives -1, and z = 100 facing -z
    // gives 100.
    EXPECT_NEAR(planes[4].distance, -1, 1e-4f);
    ExpectNear(planes[5].normal, {0, 0, -1});  // far
    EXPECT_NEAR(planes[5].distance, 100, 1e-3f);
    for (auto& p : planes) EXPECT_GT(p.GetDistanceToPoint({0, 0, 10}), 0);

    // The straddling box has its centre outside: (-10.4 + 10) * 0.707 is about -0.28. It counts as
    // visible because part of it reaches across the plane, so testing centres alone would fail.
    struct Case {
        Bounds box;
        bool visible;
    } cases[] = {
        {Bounds({0, 0, 10}, {1, 1, 1}), true},
        {Bounds({0, 0, -10}, {1, 1, 1}), false},            // behind
        {Bounds({-30, 0, 10}, {1, 1, 1}), false},           // far to the left
        {Bounds({0, 0, 150}, {1, 1, 1}), false},            // beyond the far plane
        {Bounds({-10.4f, 0, 10}, {1, 1, 1}), true},         // straddles the left plane
        {Bounds({0, 0, 0.5f}, {0.2f, 0.2f, 0.2f}), false},  // before the near plane
    };
    for (auto& c : cases) EXPECT_EQ(FrustumMath::PlanesOverlapBox(planes, c.box), c.visible) << c.box.center;
}

TEST(FrustumMath, PlaneAndBoundsHelpers)
{
    // Built from a normal of any length and a point on the plane. (0, 2, 0) is normalised to (0,
    // 1, 0), and the point at y = 5 gives the distance -5.
    Plane p(Vector3(0, 2, 0), Vector3(0, 5, 0));
    ExpectNear(p.normal, {0, 1, 0});
    EXPECT_FLOAT_EQ(p.distance, -5);
    EXPECT_FLOAT_EQ(p.GetDistanceToPoint({3, 7, 1}), 2);
    EXPECT_TRUE(p.GetSide({0, 6, 0}));
    EXPECT_FALSE(p.SameSide({0, 6, 0}, {0, 4, 0}));
    ExpectNear(p.ClosestPointOnPlane({3, 9, 1}), {3, 5, 1});
    ExpectNear(p.flipped().normal, {0, -1, 0});

    Vector3 pts[] = {{1, 1, 1}, {-1, 2, 0}, {0, 0, 3}};
    // The points span -1..1, 0..2 and 0..3; the matrix is applied first, which shifts x to 9..11.
    Bounds b = FrustumMath::CalculateBounds(pts, Matrix4x4::Translate({10, 0, 0}));
    ExpectNear(b.min(), {9, 0, 0});
    ExpectNear(b.max(), {11, 2, 3});
}

TEST(Gizmos, WireCubeRecordsItsTwelveEdgesInTheCurrentColour)
{
    // The recorded lines are shared through static calls, so the list is emptied before the test
    // and again after it.
    Gizmos::Clear();
    Gizmos::SetColor(Color::green());
    Gizmos::DrawWireCube({0, 0, 0}, {2, 4, 6});
    auto lines = Gizmos::Lines();
    ASSERT_EQ(lines.size(), 12u);
    float total = 0;
    for (auto& l : lines) {
        EXPECT_TRUE(l.color == Color::green());
        total += Vector3::Distance(l.from, l.to);
        // Size (2, 4, 6) puts the corners at plus or minus 1, 2 and 3. Absolute values fold the
        // eight corners into one expected point.
        for (Vector3 p : {l.from, l.to}) ExpectNear({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}, {1, 2, 3});
    }
    // Four edges run along each axis: 4 * (2 + 4 + 6) = 48.
    EXPECT_FLOAT_EQ(total, 4 * (2 + 4 + 6));
    Gizmos::Clear();
    EXPECT_TRUE(Gizmos::Lines().empty());
}
