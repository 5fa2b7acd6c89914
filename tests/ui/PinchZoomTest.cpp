#include <gtest/gtest.h>

#include "engine/math/Quaternion.h"
#include "engine/ui/ScrollView.h"
#include "engine_ui/UiFixture.h"
#include "ui/PinchZoom.h"
#include "ui/RectTranformExtension.h"
#include "ui/UiPinchZoom.h"

using namespace engine;
using uitest::ExpectNear;
using uitest::Frame;

namespace {
// The content point under a screen point, from the content's lower-left corner.
Vector2 ContentPointUnder(const Ref<RectTransform>& rt, Vector2 screen)
{
    Vector3 local = rt->InverseTransformPoint({screen.x, screen.y, 0});
    Rect r = rt->rect();
    return {local.x - r.x, local.y - r.y};
}

// A 400 x 300 scroll view in the middle of the screen (x 200..600, y 150..450) over a
// 600 x 450 map shown at 1.2, zoomed by PinchZoom. The wheel does not scroll the view.
class PinchZoomTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        auto view = uitest::MakeImage("Map View", canvasRect, {0, 0}, {400, 300});
        scroll = view->entity()->AddComponent<ScrollView>();
        scroll->scrollSensitivity = 0;
        scroll->inertia = false;
        auto map = uitest::MakeImage("Map", view->rectTransform(), {0, 0}, {600, 450});
        content = map->rectTransform();
        content->SetLocalScale({1.2f, 1.2f, 0.7f});
        scroll->content = content;
        zoom = map->entity()->AddComponent<PinchZoom>();
        zoom->scrollRect = scroll;
        Frame();
    }

    Ref<ScrollView> scroll;
    Ref<RectTransform> content;
    Ref<PinchZoom> zoom;
};
}  // namespace

TEST_F(PinchZoomTest, WheelZoomsAboutThePointerAndKeepsWhatIsUnderIt)
{
    Vector2 mouse{500, 350};
    Input::SetMousePosition({mouse.x, mouse.y, 0});
    Frame();
    Vector2 under = ContentPointUnder(content, mouse);
    ExpectNear(under, {300 + 100 / 1.2f, 225 + 50 / 1.2f});

    Input::SetMouseScrollDelta({0, 1});
    Frame();
    ExpectNear(content->localScale(), {1.25f, 1.25f, 0.7f}, 1e-6f);
    ExpectNear(content->pivot(), {under.x / 600, under.y / 450}, 1e-5f);
    ExpectNear(ContentPointUnder(content, mouse), under, 1e-3f);
    EXPECT_FALSE(scroll->dragging());

    // Scrolling back down stops at the smallest scale.
    Input::SetMouseScrollDelta({0, -10});
    Frame();
    EXPECT_FLOAT_EQ(content->localScale().x, 1.2f);
    ExpectNear(ContentPointUnder(content, mouse), under, 1e-3f);
}

TEST_F(PinchZoomTest, PinchZoomsAboutTheFingersAndItsDragsStayOffTheScrollView)
{
    Input::BeginTouch(0, {450, 320});
    Input::BeginTouch(1, {550, 320});
    Frame();
    Vector2 under = ContentPointUnder(content, {500, 320});
    Input::MoveTouch(0, {430, 320});
    Input::MoveTouch(1, {570, 320});
    Frame();
    // 40 pixels further apart.
    EXPECT_NEAR(content->localScale().x, 1.2f + 40 * 0.001f, 1e-5f);
    EXPECT_NEAR(content->localScale().y, content->localScale().x, 1e-6f);
    ExpectNear(ContentPointUnder(content, {500, 320}), under, 1e-3f);
    EXPECT_FALSE(scroll->dragging());
    // No movement, no zoom.
    float scale = content->localScale().x;
    Frame();
    EXPECT_EQ(content->localScale().x, scale);
    Input::EndTouch(0);
    Input::EndTouch(1);
    Frame();

    // One finger drags the scroll view.
    Vector2 before = content->anchoredPosition();
    Swipe(0, {400, 300}, {360, 300});
    EXPECT_NEAR(content->anchoredPosition().x, before.x - 30, 1e-3f);
}

TEST_F(PinchZoomTest, TheWheelOverridesAPinchInTheSameFrame)
{
    Input::BeginTouch(0, {450, 320});
    Input::BeginTouch(1, {550, 320});
    Frame();
    Input::SetMousePosition({300, 200, 0});
    Vector2 under = ContentPointUnder(content, {300, 200});
    Input::MoveTouch(0, {400, 320});
    Input::MoveTouch(1, {600, 320});
    Input::SetMouseScrollDelta({0, 3});
    Frame();
    // The wheel's 0.15, not the pinch's 0.1.
    EXPECT_NEAR(content->localScale().x, 1.35f, 1e-5f);
    ExpectNear(ContentPointUnder(content, {300, 200}), under, 1e-3f);
}

TEST_F(PinchZoomTest, ContentNoLargerThanTheViewZoomsAboutItsCentre)
{
    scroll->movementType = ScrollView::MovementType::Unrestricted;
    content->SetSizeDelta({300, 200});  // 360 x 240 on screen
    content->SetPivot({0, 0});
    content->SetAnchoredPosition({-180, -120});
    auto corners = content->GetWorldCorners();
    Vector3 centre = (corners[0] + corners[2]) * 0.5f;
    ExpectNear(centre, {400, 300, 0});

    Input::SetMousePosition({250, 180, 0});
    Input::SetMouseScrollDelta({0, 4});
    Frame();
    EXPECT_NEAR(content->localScale().x, 1.4f, 1e-5f);
    ExpectNear(content->pivot(), {0.5f, 0.5f});
    corners = content->GetWorldCorners();
    ExpectNear((corners[0] + corners[2]) * 0.5f, centre, 1e-3f);
    EXPECT_NEAR(corners[2].x - corners[0].x, 300 * 1.4f, 1e-3f);
}

TEST_F(PinchZoomTest, AFocusOutsideTheContentPutsThePivotOnItsEdge)
{
    // The map spans x 40..760 and y 30..570 at 1.2; the pointer is left of it, level
    // with its top quarter.
    Input::SetMousePosition({10, 435, 0});
    Input::SetMouseScrollDelta({0, 1});
    Frame();
    EXPECT_FLOAT_EQ(content->pivot().x, 0);
    EXPECT_NEAR(content->pivot().y, 0.75f, 1e-5f);
    zoom->type = 0;  // switched off: the wheel does nothing
    Input::SetMouseScrollDelta({0, 1});
    Frame();
    EXPECT_NEAR(content->localScale().x, 1.25f, 1e-6f);
}

TEST(RectTranformExtension, SetPivotKeepsTheElementInPlace)
{
    struct Case {
        const char* name;
        Vector3 parentEuler;
        Vector3 scale;
        Vector3 euler;
        Vector2 pivot;
    };
    const Case cases[] = {
        {"plain", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0}},
        {"scaled and turned", {0, 0, 0}, {2, 0.5f, 1}, {0, 0, 30}, {1, 0.25f}},
        {"under a turned parent", {0, 0, 45}, {1.5f, 1.5f, 1}, {0, 0, -20}, {0.9f, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = RectTransform::Create("Parent");
        parent->SetLocalRotation(Quaternion::Euler(c.parentEuler));
        auto rt = RectTransform::Create("Element", parent);
        rt->SetSizeDelta({120, 80});
        rt->SetAnchoredPosition({30, -10});
        rt->SetLocalScale(c.scale);
        rt->SetLocalRotation(Quaternion::Euler(c.euler));
        auto before = rt->GetWorldCorners();
        RectTranformExtension::SetPivot(rt, c.pivot);
        EXPECT_EQ(rt->pivot(), c.pivot);
        auto after = rt->GetWorldCorners();
        for (int i = 0; i < 4; ++i) ExpectNear(after[i], before[i], 1e-3f);
    }
    // The pivot it already has changes nothing.
    auto rt = RectTransform::Create("Same");
    rt->SetAnchoredPosition({5, 6});
    RectTranformExtension::SetPivot(rt, rt->pivot());
    ExpectNear(rt->anchoredPosition(), {5, 6});
    ExpectNear(rt->pivot(), {0.5f, 0.5f});
}

namespace {
// A 400 x 300 map at the centre of the screen, zoomed and panned by UiPinchZoom.
class UiPinchZoomTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        map = RectTransform::Create("Map", canvasRect);
        map->SetSizeDelta({400, 300});
        zoom = map->entity()->AddComponent<UiPinchZoom>();
        Frame();
    }
    Ref<RectTransform> map;
    Ref<UiPinchZoom> zoom;
};
}  // namespace

TEST_F(UiPinchZoomTest, ScaleFollowsTheFingerDistanceAndTheContentStaysUnderThem)
{
    Input::BeginTouch(0, {450, 350});
    Input::BeginTouch(1, {550, 350});
    Frame();
    // The first frame of the pinch brings the scale into its range.
    EXPECT_FLOAT_EQ(map->localScale().x, 1.2f);
    Vector2 under = ContentPointUnder(map, {500, 350});

    Input::MoveTouch(0, {400, 350});
    Input::MoveTouch(1, {600, 350});
    Frame();
    // Twice the distance of the pinch's start, taken against the scale it began with.
    EXPECT_FLOAT_EQ(map->localScale().x, 2.0f);
    EXPECT_FLOAT_EQ(map->localScale().z, 1.0f);
    ExpectNear(ContentPointUnder(map, {500, 350}), under, 1e-2f);

    // Both fingers move together: the map pans with them.
    Vector2 at = map->anchoredPosition();
    Input::MoveTouch(0, {430, 330});
    Input::MoveTouch(1, {630, 330});
    Frame();
    ExpectNear(map->anchoredPosition(), at + Vector2(30, -20), 1e-2f);
    ExpectNear(ContentPointUnder(map, {530, 330}), under, 1e-2f);

    Input::MoveTouch(0, {0, 350});
    Input::MoveTouch(1, {800, 350});
    Frame();
    EXPECT_FLOAT_EQ(map->localScale().x, 3.0f);
}

TEST_F(UiPinchZoomTest, AThirdFingerEndsThePinchAndTheNextOneStartsAfresh)
{
    Input::BeginTouch(0, {450, 350});
    Input::BeginTouch(1, {550, 350});
    Frame();
    Input::MoveTouch(0, {425, 350});
    Input::MoveTouch(1, {575, 350});
    Frame();
    EXPECT_FLOAT_EQ(map->localScale().x, 1.5f);

    Input::BeginTouch(2, {100, 100});
    Input::MoveTouch(0, {300, 350});
    Frame();
    EXPECT_FLOAT_EQ(map->localScale().x, 1.5f);  // three fingers: nothing moves
    Input::EndTouch(2);
    Frame();
    Frame();
    // Back to two: the scale of now and the distance of now are the new reference.
    EXPECT_FLOAT_EQ(map->localScale().x, 1.5f);
    Input::MoveTouch(1, {700, 350});
    Frame();
    EXPECT_FLOAT_EQ(map->localScale().x, 1.5f * 400.0f / 275.0f);

    // A single finger moves nothing.
    Input::EndTouch(1);
    Frame();
    Frame();
    Vector2 at = map->anchoredPosition();
    Input::MoveTouch(0, {200, 200});
    Frame();
    ExpectNear(map->anchoredPosition(), at);
}
