/*
 * Checks how canvas units map to screen pixels, first for an overlay canvas, then through a
 * scaler, then on a plane before a camera, and how an image works out its filled part and native
 * size. The canvas tests change the screen, the scaler or the canvas fields, run a frame so that
 * the layout catches up, and only then read rectangles and convert points. The image test reads
 * its results straight after each change.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UiFixture.h"
#include "engine/render/Camera.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectMath.h"

using namespace engine;
using CanvasLayoutTest = uitest::UiTest;
using uitest::ExpectNear;
using uitest::Frame;

TEST_F(CanvasLayoutTest, OverlayCanvasCoversTheScreenInPixels)
{
    // A rect is measured from its own pivot, here the centre, so it starts at minus half the size;
    // the position counts pixels from the bottom-left of the screen.
    EXPECT_EQ(canvasRect->rect(), Rect(-400, -300, 800, 600));
    ExpectNear(canvasRect->position(), {400, 300, 0});
    auto corner = RectTransform::Create("Corner", canvasRect);
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    corner->SetPivot({1, 1});
    corner->SetSizeDelta({50, 20});
    auto c = corner->GetWorldCorners();
    ExpectNear(c[2], {800, 600, 0});
    ExpectNear(c[0], {750, 580, 0});

    // The layout follows the screen from the next frame on; the corner stays anchored.
    Screen::SetResolution(1024, 768);
    Frame();
    EXPECT_EQ(canvasRect->rect(), Rect(-512, -384, 1024, 768));
    ExpectNear(corner->GetWorldCorners()[2], {1024, 768, 0});
    Vector2 local;
    // The result is relative to the corner's pivot at (1024, 768): 1000 - 1024 = -24 and 760 - 768
    // = -8. No camera is passed because an overlay canvas has pixels as its world units.
    ASSERT_TRUE(RectMath::ScreenToLocalPointOnRect(corner, {1000, 760}, nullptr, local));
    ExpectNear(local, {-24, -8});
}

TEST_F(CanvasLayoutTest, ScalerMatchesWidthOrHeightOnALogScale)
{
    auto scaler = canvas->entity()->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {800, 600};
    struct Case {
        Vector2 screen;
        CanvasScaler::ScreenMatchMode mode;
        float match;
        float factor;
    };
    using M = CanvasScaler::ScreenMatchMode;
    // At 1600 x 600 the width ratio is 2 and the height ratio 1. A match of 0.5 averages their
    // logarithms, giving 2^0.5; at 400 x 1200 the ratios 0.5 and 2 cancel out to 1, where a plain
    // average would give 1.25. Expand takes the smaller ratio, Shrink the larger.
    const Case cases[] = {
        {{1600, 600}, M::MatchWidthOrHeight, 0.0f, 2.0f},
        {{1600, 600}, M::MatchWidthOrHeight, 1.0f, 1.0f},
        {{1600, 600}, M::MatchWidthOrHeight, 0.5f, std::sqrt(2.0f)},
        {{400, 1200}, M::MatchWidthOrHeight, 0.5f, 1.0f},
        {{1600, 600}, M::Expand, 0.0f, 1.0f},
        {{1600, 600}, M::Shrink, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        scaler->screenMatchMode = c.mode;
        scaler->matchWidthOrHeight = c.match;
        EXPECT_NEAR(scaler->ScaleFactorFor(c.screen), c.factor, 1e-5f) << c.screen.x << "x" << c.screen.y;
    }

    Screen::SetResolution(1600, 600);
    scaler->screenMatchMode = M::MatchWidthOrHeight;
    scaler->matchWidthOrHeight = 0;
    Frame();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.0f);
    // Half as many canvas units as pixels, each drawn two pixels wide.
    EXPECT_EQ(canvasRect->rect(), Rect(-400, -150, 800, 300));
    ExpectNear(canvasRect->localScale(), {2, 2, 2});
    Vector2 local;
    ASSERT_TRUE(RectMath::ScreenToLocalPointOnRect(canvasRect, {1600, 600}, nullptr, local));
    ExpectNear(local, {400, 150});
}

TEST_F(CanvasLayoutTest, CameraCanvasFillsTheViewAtItsPlaneDistance)
{
    auto camGo = Entity::Create("UICamera");
    camGo->transform()->SetPosition({0, 5, -20});
    camGo->transform()->SetEulerAngles({0, 90, 0});  // looking along +x
    auto cam = camGo->AddComponent<Camera>();
    cam->SetFieldOfView(60);
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    canvas->planeDistance = 10;
    Frame();

    ExpectNear(canvasRect->position(), {10, 5, -20});
    // Half of the 60 degree view reaches 10 * tan(30) above the axis, so about 11.55 world units
    // hold 600 canvas units, a scale near 0.0192.
    float visibleHeight = 2 * 10 * std::tan(30.0f * MathUtil::Deg2Rad);
    EXPECT_NEAR(canvasRect->localScale().x, visibleHeight / 600.0f, 1e-6f);
    // Screen corners land on the canvas's corners, the centre on its pivot.
    Vector2 local;
    ASSERT_TRUE(RectMath::ScreenToLocalPointOnRect(canvasRect, {400, 300}, cam, local));
    ExpectNear(local, {0, 0}, 1e-2f);
    ASSERT_TRUE(RectMath::ScreenToLocalPointOnRect(canvasRect, {800, 600}, cam, local));
    ExpectNear(local, {400, 300}, 1e-2f);
    ASSERT_TRUE(RectMath::ScreenToLocalPointOnRect(canvasRect, {100, 450}, cam, local));
    ExpectNear(local, {-300, 150}, 1e-2f);
    // And back: a canvas point's world position is seen at the same screen point.
    Vector2 screen = RectMath::WorldToScreenPoint(cam, canvasRect->TransformPoint({-300, 150, 0}));
    ExpectNear(screen, {100, 450}, 1e-2f);

    // A plane seen edge-on is never hit.
    auto edgeOn = RectTransform::Create("EdgeOn");
    edgeOn->transform()->SetPosition({10, 5, -20});
    // Unrotated, its plane is z = -20, which contains both the camera and its line of sight, so
    // the ray through the screen centre has no single crossing point.
    edgeOn->transform()->SetEulerAngles({0, 0, 0});
    Vector3 world;
    EXPECT_FALSE(RectMath::ScreenToWorldPointOnRect(edgeOn, {400, 300}, cam, world));
}

TEST_F(CanvasLayoutTest, ImageFillAndNativeSize)
{
    auto image = uitest::MakeImage("Bar", canvasRect, {0, 0}, {200, 40});
    image->SetFillAmount(1.5f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
    image->SetFillAmount(-0.2f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 0);
    image->type = Image::Type::Filled;
    image->fillMethod = Image::FillMethod::Horizontal;
    image->SetFillAmount(0.25f);
    // A quarter of 200 is 50, laid from the left edge at -100; with the other origin the same 50
    // end at the right edge, 100.
    EXPECT_EQ(image->FilledRect(), Rect(-100, -20, 50, 40));
    image->fillOrigin = 1;  // filled from the right
    EXPECT_EQ(image->FilledRect(), Rect(50, -20, 50, 40));
    image->type = Image::Type::Simple;
    // A simple image ignores the fill amount, which is still 0.25 here.
    EXPECT_EQ(image->FilledRect(), Rect(-100, -20, 200, 40));

    auto tex = Ref<Texture2D>(std::make_shared<Texture2D>(64, 64));
    image->sprite = Sprite::Create(tex, Rect(0, 0, 48, 16), {0.5f, 0.5f}, 100, {4, 0, 4, 0});
    EXPECT_TRUE(image->hasBorder());
    image->SetNativeSize();
    // The size comes from the sprite's 48 x 16 rectangle, not from the 64 x 64 texture.
    EXPECT_EQ(image->rectTransform()->rect().size(), Vector2(48, 16));
}
