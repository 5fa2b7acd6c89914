#include <gtest/gtest.h>

#include <random>

#include "Support.h"
#include "engine/core/Errors.h"
#include "engine/render/Gizmos.h"
#include "streaming/BoundsEx.h"
#include "streaming/CullingGrid.h"
#include "streaming/MatrixEx.h"
#include "streaming/TreeCullingCode.h"

using engine::Bounds;
using engine::Matrix4x4;
using engine::Vector3;
using engine::Vector4;

TEST(MatrixEx, OutCodeBitsAgainstHandComputedClipPoints)
{
    // With w = 2 the clip cube is [-2, 2]; the matrix scales w so the planes are easy to
    // place by hand.
    Matrix4x4 m = Matrix4x4::identity();
    m(3, 3) = 2;
    struct Case {
        Vector4 p;
        int code;
    } cases[] = {
        {{0, 0, 0, 1}, 0},     {{-2.5f, 0, 0, 1}, 1},       {{2.5f, 0, 0, 1}, 2},
        {{0, -2.5f, 0, 1}, 4}, {{0, 2.5f, 0, 1}, 8},        {{0, 0, -2.5f, 1}, 16},
        {{0, 0, 2.5f, 1}, 32}, {{-3, 3, 3, 1}, 1 | 8 | 32}, {{2, -2, 2, 1}, 0},  // exactly on three planes: inside
    };
    for (auto& c : cases) EXPECT_EQ(MatrixEx::ComputeOutCode(c.p, m), c.code) << c.p;

    // The margins move the four side planes outwards; near and far stay.
    Matrix4x4 id = Matrix4x4::identity();
    EXPECT_EQ(MatrixEx::ComputeOutCode({-1.2f, 0, 0, 1}, id), 1);
    EXPECT_EQ(MatrixEx::ComputeOutCodeEx({-1.2f, 0, 0, 1}, id, -0.5f, 0, 0, 0), 0);
    EXPECT_EQ(MatrixEx::ComputeOutCodeEx({-1.6f, 0, 0, 1}, id, -0.5f, 0, 0, 0), 1);
    EXPECT_EQ(MatrixEx::ComputeOutCodeEx({1.2f, 1.2f, 0, 1}, id, 0, 0.3f, 0, 0.1f), 8);
    EXPECT_EQ(MatrixEx::ComputeOutCodeEx({0, -1.2f, 0, 1}, id, 0, 0, -0.25f, 0), 0);
    EXPECT_EQ(MatrixEx::ComputeOutCodeEx({0, 0, 1.5f, 1}, id, -1, 1, -1, 1), 32);
    EXPECT_EQ(MatrixEx::ComputeOutCodeEx({0.5f, 0.5f, 0, 1}, id, 0, 0, 0, 0),
              MatrixEx::ComputeOutCode({0.5f, 0.5f, 0, 1}, id));
}

TEST(MatrixEx, InlineProductIsTheEngineProductBitForBit)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-100, 100);
    for (int i = 0; i < 1000; ++i) {
        Matrix4x4 m;
        for (float& f : m.m) f = u(rng);
        Vector4 p(u(rng), u(rng), u(rng), 1);
        Vector4 a = MatrixEx::Transform(m, p), b = m * p;
        ASSERT_EQ(a.x, b.x);
        ASSERT_EQ(a.y, b.y);
        ASSERT_EQ(a.z, b.z);
        ASSERT_EQ(a.w, b.w);
    }
}

TEST(TreeCullingCode, CulledOnlyWhenAllCornersShareABit)
{
    TreeCullingCode c;
    for (int i = 0; i < 8; ++i) c[i] = 1 | (i % 2 ? 4 : 8);
    EXPECT_TRUE(c.IsCulled());
    c.righttopforward = 2;
    EXPECT_FALSE(c.IsCulled());
    EXPECT_EQ(c[7], 2);
    c[0] = 0;
    EXPECT_EQ(c.leftbottomback, 0);
}

TEST(BoundsEx, BoxAgainstCameraFrustum)
{
    // Looking along +z from the origin; 90 degrees wide, so at z = 10 the view spans
    // x in [-10 * aspect, 10 * aspect].
    auto d = streamingtest::MakeCameraDetector({0, 0, 0}, {0, 0, 0}, 90, 100);
    auto cam = d->camera();
    cam->SetAspect(1);
    EXPECT_TRUE(BoundsEx::IsBoundsInCamera(Bounds({0, 0, 10}, {2, 2, 2}), cam.get()));
    EXPECT_FALSE(BoundsEx::IsBoundsInCamera(Bounds({-30, 0, 10}, {2, 2, 2}), cam.get()));
    EXPECT_FALSE(BoundsEx::IsBoundsInCamera(Bounds({0, 0, -10}, {2, 2, 2}), cam.get()));

    // Wholly left: bit 0 in all eight corner codes.
    Bounds left({-30, 0, 10}, {2, 2, 2});
    TreeCullingCode code = streaming::CornerCodes(*d, left.min(), left.max());
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(code[i] & 1);
    EXPECT_TRUE(code.IsCulled());

    // Rolled by 45 degrees the view is a diamond; a box beyond its right vertex has its
    // upper corners beyond one side plane and its lower corners beyond the other, never
    // all beyond the same plane, so it counts as visible although no point of it is in
    // the frustum.
    auto rolled = streamingtest::MakeCameraDetector({0, 0, 0}, {0, 0, 45}, 90, 100);
    rolled->camera()->SetAspect(1);
    Bounds beyond({15.5f, 0, 10}, {1, 6, 0.2f});
    EXPECT_TRUE(BoundsEx::IsBoundsInCamera(beyond, rolled->camera().get()));
    for (float fx : {0.0f, 0.5f, 1.0f})
        for (float fy : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            Vector3 p = beyond.min() + Vector3::Scale(beyond.size(), {fx, fy, 0.5f});
            EXPECT_NE(rolled->GetDetectedCode(p.x, p.y, p.z, true), 0) << p;
        }

    // The widened frustum takes in what lies just beyond the left plane.
    Bounds justLeft({-11.5f, 0, 10}, {1, 1, 1});
    EXPECT_FALSE(BoundsEx::IsBoundsInCamera(justLeft, cam.get()));
    EXPECT_TRUE(BoundsEx::IsBoundsInCameraEx(justLeft, cam.get(), -0.5f, 0, 0, 0));
    EXPECT_FALSE(BoundsEx::IsBoundsInCameraEx(justLeft, cam.get(), 0, 0.5f, -0.5f, 0.5f));

    EXPECT_THROW(BoundsEx::IsBoundsInCamera(left, nullptr), engine::NullReferenceException);
}

TEST(BoundsEx, ContainsAnotherBoundsIsInclusive)
{
    Bounds outer({0, 0, 0}, {4, 4, 4});
    EXPECT_TRUE(BoundsEx::IsBoundsContainsAnotherBounds(outer, outer));
    EXPECT_TRUE(BoundsEx::IsBoundsContainsAnotherBounds(outer, Bounds({1, 1, 1}, {2, 2, 2})));  // touches three faces
    EXPECT_FALSE(BoundsEx::IsBoundsContainsAnotherBounds(outer, Bounds({1, 1, 1}, {2.01f, 2, 2})));
    EXPECT_FALSE(BoundsEx::IsBoundsContainsAnotherBounds(outer, Bounds({0, -1.5f, 0}, {1, 1.01f, 1})));
    EXPECT_FALSE(BoundsEx::IsBoundsContainsAnotherBounds(Bounds({1, 1, 1}, {2, 2, 2}), outer));
}

TEST(BoundsEx, DrawBoundsRecordsAWireBoxInTheColour)
{
    engine::Gizmos::Clear();
    BoundsEx::DrawBounds(Bounds({1, 2, 3}, {2, 2, 2}), engine::Color::green());
    auto lines = engine::Gizmos::Lines();
    ASSERT_EQ(lines.size(), 12u);
    for (auto& l : lines) {
        EXPECT_TRUE(l.color == engine::Color::green());
        EXPECT_TRUE(Bounds({1, 2, 3}, {2.001f, 2.001f, 2.001f}).Contains(l.from));
    }
    EXPECT_TRUE(engine::Gizmos::color() == engine::Color::green());
}
