#include <gtest/gtest.h>

#include "Support.h"
#include "streaming/MatrixEx.h"

using engine::Bounds;
using engine::Vector3;
using streamingtest::Frames;

TEST(SceneTransformDetector, DetectsTouchingBoxesAndFollowsItsTransform)
{
    auto d = streamingtest::MakeBoxDetector({0, 0, 0}, {4, 2, 4});
    EXPECT_FALSE(d->UseCameraCulling());
    EXPECT_TRUE(d->IsDetected(Bounds({3, 0, 0}, {2, 2, 2})));  // shares the face x = 2
    EXPECT_FALSE(d->IsDetected(Bounds({3.01f, 0, 0}, {2, 2, 2})));
    EXPECT_TRUE(d->IsDetected(Bounds({3, 2, 3}, {2, 2, 2})));         // shares only a corner
    EXPECT_FALSE(d->IsDetected(Bounds({0, 2.5f, 0}, {1, 0.9f, 1})));  // above

    // The box is rebuilt on every call.
    d->transform()->SetPosition({10, 0, 0});
    EXPECT_FALSE(d->IsDetected(Bounds({3, 0, 0}, {2, 2, 2})));
    EXPECT_TRUE(d->IsDetected(Bounds({8, 0, 0}, {0.1f, 0.1f, 0.1f})));
    EXPECT_TRUE(d->DetectionBounds() == Bounds({10, 0, 0}, {4, 2, 4}));
    EXPECT_TRUE(d->Position() == Vector3(10, 0, 0));
}

TEST(SceneTransformDetector, ChildMasksOfPointsAroundTheBox)
{
    // Detection box x in [-2, 2], y in [-1, 1], z in [-2, 2].
    auto d = streamingtest::MakeBoxDetector({0, 0, 0}, {4, 2, 4});
    struct Case {
        Vector3 p;
        int quad, oct;
    } cases[] = {
        {{0, 0, 0}, 15, 255},                     // inside: every child can meet the box
        {{2, 1, 2}, 15, 255},                     // on the maximum corner: inclusive
        {{3, 0, 0}, 1 | 2, 1 | 2 | 4 | 8},        // beyond max x: only lower-x children
        {{-3, 0, 0}, 4 | 8, 16 | 32 | 64 | 128},  // below min x: only upper-x children
        {{0, 0, 3}, 1 | 4, 1 | 4 | 16 | 64},      // beyond max z: only lower-z children
        {{0, 5, 0}, 15, 1 | 2 | 16 | 32},         // above: only lower-y children (y ignored by the quad mask)
        {{0, -5, 0}, 15, 4 | 8 | 64 | 128},
        {{3, 5, 3}, 1, 1},  // beyond three maxima: the all-lower child only
    };
    for (auto& c : cases) {
        EXPECT_EQ(d->GetDetectedCode(c.p.x, c.p.y, c.p.z, true), c.quad) << c.p;
        EXPECT_EQ(d->GetDetectedCode(c.p.x, c.p.y, c.p.z, false), c.oct) << c.p;
    }
}

TEST(SceneTransformExDetector, GrowsTowardsTheLastFrameMotionOnly)
{
    auto go = engine::Entity::Create("Ex");
    auto d = go->AddComponent<SceneTransformExDetector>();
    d->detectorSize = {10, 2, 10};
    d->leftExtDis = 4;
    d->rightExtDis = 6;
    d->topExtDis = 8;
    d->bottomExtDis = 2;
    Frames(1, 0.02f);  // Start, then a frame without motion
    EXPECT_TRUE(d->SizeEx() == Vector3::zero());

    struct Step {
        Vector3 move;
        Vector3 offset, sizeEx;
    } steps[] = {
        {{-0.001f, 0, 0}, {-2, 0, 0}, {4, 0, 0}},  // any motion towards -x: left side grows
        {{3, 0, 0}, {3, 0, 0}, {6, 0, 0}},        {{0, 5, 0}, {0, 0, 0}, {0, 0, 0}},  // y is ignored
        {{1, 0, 1}, {3, 0, 4}, {6, 0, 8}},                                            // diagonal: both
        {{0, 0, -1}, {0, 0, -1}, {0, 0, 2}},      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (auto& s : steps) {
        go->transform()->SetPosition(go->transform()->position() + s.move);
        Frames(1, 0.02f);
        EXPECT_TRUE(d->PosOffset() == s.offset) << s.move << " offset " << d->PosOffset();
        EXPECT_TRUE(d->SizeEx() == s.sizeEx) << s.move << " size " << d->SizeEx();
    }

    // Moving towards -x grows the box by leftExtDis on the -x side only.
    go->transform()->SetPosition({0, 0, 0});
    Frames(1, 0.02f);
    go->transform()->SetPosition({-1, 0, 0});
    Frames(1, 0.02f);
    d->IsDetected(Bounds());
    Bounds box = d->DetectionBounds();
    EXPECT_FLOAT_EQ(box.min().x, -1 - 5 - 4);
    EXPECT_FLOAT_EQ(box.max().x, -1 + 5);
    EXPECT_FLOAT_EQ(box.center.x, -1 - 2);
    EXPECT_FLOAT_EQ(box.min().z, -5);
    EXPECT_FLOAT_EQ(box.max().z, 5);
    EXPECT_TRUE(d->IsDetected(Bounds({-9.5f, 0, 0}, {0.5f, 0.5f, 0.5f})));
}

TEST(SceneCameraDetector, OutCodesUseTheCameraCullingMatrix)
{
    auto d = streamingtest::MakeCameraDetector({0, 5, -10}, {10, 30, 0});
    EXPECT_TRUE(d->UseCameraCulling());
    auto m = d->camera()->cullingMatrix();
    for (Vector3 p : {Vector3(0, 5, 0), Vector3(100, 0, 0), Vector3(-50, 20, 40), Vector3(0, 5, -20)})
        EXPECT_EQ(d->GetDetectedCode(p.x, p.y, p.z, false), MatrixEx::ComputeOutCode({p, 1}, m)) << p;
    Vector3 ahead = d->transform()->position() + d->transform()->forward() * 20;
    EXPECT_EQ(d->GetDetectedCode(ahead.x, ahead.y, ahead.z, true), 0);
    EXPECT_TRUE(d->IsDetected(Bounds(ahead, {1, 1, 1})));
    Vector3 behind = d->transform()->position() - d->transform()->forward() * 20;
    EXPECT_FALSE(d->IsDetected(Bounds(behind, {1, 1, 1})));
}

TEST(SceneCameraDetector, WithoutACameraDetectsNothing)
{
    auto go = engine::Entity::Create("NoCamera");
    auto d = go->AddComponent<SceneCameraDetector>();
    Frames(1, 0.02f);
    EXPECT_FALSE(d->IsDetected(Bounds({0, 0, 0}, {1000, 1000, 1000})));
    EXPECT_EQ(d->GetDetectedCode(0, 0, 5, true), 0);

    // A camera destroyed later counts as missing too.
    auto withCam = streamingtest::MakeCameraDetector({0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(withCam->IsDetected(Bounds({0, 0, 10}, {1, 1, 1})));
    engine::Destroy(withCam->camera());
    EXPECT_FALSE(withCam->IsDetected(Bounds({0, 0, 10}, {1, 1, 1})));
    EXPECT_EQ(withCam->GetDetectedCode(0, 0, 1000, true), 0);
}

TEST(SceneCameraExDetector, MarginsFollowTheLastFrameMotionInItsOwnAxes)
{
    auto d = streamingtest::MakeCameraDetector<SceneCameraExDetector>({0, 0, 0}, {0, 0, 0});
    d->horizontalExtDis = 0.5f;
    d->topExtDis = 0.25f;
    d->bottomExtDis = 0.75f;
    auto plain = d->entity()->AddComponent<SceneCameraDetector>();
    plain->Start();
    auto t = d->transform();
    streamingtest::Frames(1, 0.02f);

    struct Step {
        Vector3 move;
        float left, right, up, down;
    } steps[] = {
        {{0, 0, 0}, 0, 0, 0, 0},
        {{1, 1, 0}, 0, 0.5f, 0.25f, 0},      // up and to the right at once
        {{-1, -1, 0}, -0.5f, 0, 0, -0.75f},  // down and to the left
        {{0, 0, 5}, 0, 0, 0, 0},             // along the view axis: no margins
        {{0, 0, -2}, 0, 0, 0, 0},
        {{0, 0, 0}, 0, 0, 0, 0},
    };
    for (auto& s : steps) {
        t->SetPosition(t->position() + s.move);
        Frames(1, 0.02f);
        EXPECT_FLOAT_EQ(d->LeftEx(), s.left) << s.move;
        EXPECT_FLOAT_EQ(d->RightEx(), s.right) << s.move;
        EXPECT_FLOAT_EQ(d->UpEx(), s.up) << s.move;
        EXPECT_FLOAT_EQ(d->DownEx(), s.down) << s.move;
    }

    // Standing still it answers exactly like the plain camera detector.
    std::mt19937 rng(7);
    for (auto& box : streamingtest::RandomBoxes(rng, 200, {-50, -50, -50}, {50, 50, 250}, 20)) {
        EXPECT_EQ(d->IsDetected(box), plain->IsDetected(box));
        Vector3 c = box.center;
        EXPECT_EQ(d->GetDetectedCode(c.x, c.y, c.z, true), plain->GetDetectedCode(c.x, c.y, c.z, true));
    }

    // The sides are the detector's own: yawed 90 degrees its right is world -z.
    t->SetEulerAngles({0, 90, 0});
    Frames(1, 0.02f);
    Vector3 pos = t->position();
    t->SetPosition(pos + Vector3(0, 0, -1));
    Frames(1, 0.02f);
    EXPECT_FLOAT_EQ(d->RightEx(), 0.5f);
    EXPECT_FLOAT_EQ(d->LeftEx(), 0);

    // Moving to its right widens the right side: a box just beyond the right edge is seen.
    auto cam = d->camera();
    Vector3 edge = cam->ViewportToWorldPoint({1.15f, 0.5f, 50});
    Bounds justRight(edge, {0.5f, 0.5f, 0.5f});
    EXPECT_TRUE(d->IsDetected(justRight));
    EXPECT_FALSE(plain->IsDetected(justRight));
    EXPECT_EQ(d->GetDetectedCode(edge.x, edge.y, edge.z, true), 0);
    EXPECT_EQ(plain->GetDetectedCode(edge.x, edge.y, edge.z, true), 2);
    t->SetPosition(t->position() + Vector3(0, 0, 1));  // back to the left: the right side closes
    Frames(1, 0.02f);
    EXPECT_FALSE(d->IsDetected(justRight));
}
