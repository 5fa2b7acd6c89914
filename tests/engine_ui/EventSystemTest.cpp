/*
 * Feeds simulated touches and mouse input to the event system and checks which elements receive
 * which pointer events, and in what order. Handler components on the images append to one shared
 * journal, and most tests compare the whole list, so a missing, extra or misplaced event fails.
 * Input set between frames is only acted on by the next frame, which is why each step of a gesture
 * is followed by one. The journal is cleared before each gesture that is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "engine/core/Context.h"
#include "engine/render/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectMath.h"

using namespace engine;
using EventSystemTest = uitest::UiTest;
using uitest::Frame;

namespace {
std::vector<std::string>& Journal()
{
    // Per engine context: each test case starts with an empty list.
    struct Lines {
        std::vector<std::string> lines;
    };
    // Returned by reference, so a test clears the very list the handlers append to.
    return engine::Context::Current().Get<Lines>().lines;
}

// Writes every pointer event it receives to the journal as "<name>:<event>".
class Listener : public Behaviour,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler,
                 public IDropHandler,
                 public IScrollHandler {
public:
    void OnPointerDown(PointerEvent&) override { Note("down"); }
    void OnPointerUp(PointerEvent&) override { Note("up"); }
    void OnPointerClick(PointerEvent&) override { Note("click"); }
    void OnBeginDrag(PointerEvent& e) override
    {
        Note("begin");
        beginPosition = e.position;
    }
    void OnDrag(PointerEvent& e) override
    {
        Note("drag");
        // Summed over the drag events, so a test can check the total travel; nothing resets it,
        // while beginPosition and scroll just keep the latest value.
        dragDelta += e.delta;
    }
    void OnEndDrag(PointerEvent&) override { Note("end"); }
    void OnDrop(PointerEvent&) override { Note("drop"); }
    void OnScroll(PointerEvent& e) override
    {
        Note("scroll");
        scroll = e.scrollDelta;
    }
    void Note(const std::string& what) { Journal().push_back(name() + ":" + what); }
    Vector2 beginPosition, dragDelta, scroll;
};

// Takes presses and clicks but no drags, like a button.
class Pressable : public Behaviour, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    // Uses the same "<name>:<event>" form as Listener, so both kinds can appear in one expected
    // list.
    void OnPointerDown(PointerEvent&) override { Journal().push_back(name() + ":down"); }
    void OnPointerUp(PointerEvent&) override { Journal().push_back(name() + ":up"); }
    void OnPointerClick(PointerEvent&) override { Journal().push_back(name() + ":click"); }
};

// Lets pointers through only on the left half of its element.
class LeftHalfFilter : public Behaviour, public IRaycastFilter {
public:
    // The limit is an absolute screen x, so it marks the middle only for an element centred on the
    // 800 pixel wide screen.
    bool AcceptsRaycast(Vector2 sp, const Ref<Camera>&) override { return sp.x < 400; }
};

using Events = std::vector<std::string>;
}  // namespace

TEST_F(EventSystemTest, TapClicksTheButtonUnderTheFingerOnly)
{
    auto image = uitest::MakeImage("Button", canvasRect, {0, 0}, {200, 100});  // screen 300..500 x 250..350
    auto button = image->entity()->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });

    Tap(0, {400, 300});
    EXPECT_EQ(clicks, 1);
    // 20 pixels beyond the button's right edge at 500.
    Tap(0, {520, 300});
    EXPECT_EQ(clicks, 1);
    // A finger that is lifted away from the button does not click.
    Swipe(1, {350, 300}, {600, 300});
    // The press at 350 was on the button but the release at 600 was not, and a click needs both.
    EXPECT_EQ(clicks, 1);
    button->interactable = false;
    Tap(0, {400, 300});
    EXPECT_EQ(clicks, 1);
    // Touch 0 has been lifted, so it is over nothing, even though it ended on the button.
    EXPECT_FALSE(eventSystem->IsPointerOverEntity(0));
}

TEST_F(EventSystemTest, ThePressGoesToTheTopmostHitThatTargetsRaycastsAndPassesItsFilters)
{
    auto below = uitest::MakeImage("Below", canvasRect, {0, 0}, {400, 400});
    below->entity()->AddComponent<Listener>();
    // Same place and size as the first image, but created later under the same parent, so it is
    // drawn on top and is hit first.
    auto above = uitest::MakeImage("Above", canvasRect, {0, 0}, {400, 400});
    above->entity()->AddComponent<Listener>();

    Journal().clear();
    Tap(0, {400, 300});
    EXPECT_EQ(Journal(), (Events{"Above:down", "Above:up", "Above:click"}));

    // With this off the image is still drawn, but pointers pass through to what lies below.
    above->raycastTarget = false;
    Journal().clear();
    Tap(0, {400, 300});
    EXPECT_EQ(Journal(), (Events{"Below:down", "Below:up", "Below:click"}));

    above->raycastTarget = true;
    above->entity()->AddComponent<LeftHalfFilter>();
    Journal().clear();
    Tap(0, {450, 300});  // refused by the filter: the image below takes it
    Tap(0, {350, 300});
    EXPECT_EQ(Journal(), (Events{"Below:down", "Below:up", "Below:click", "Above:down", "Above:up", "Above:click"}));

    // An inactive element is not drawn and not hit.
    above->entity()->SetActive(false);
    Journal().clear();
    // The filter would accept x = 350, so only the inactive state can send this tap to the image
    // below.
    Tap(0, {350, 300});
    EXPECT_EQ(Journal(), (Events{"Below:down", "Below:up", "Below:click"}));
}

TEST_F(EventSystemTest, DragBeginsPastTheThresholdAndReachesTheNearestDragHandlerAbove)
{
    auto panel = uitest::MakeImage("Panel", canvasRect, {0, 0}, {600, 400});
    auto listener = panel->entity()->AddComponent<Listener>();
    auto child = uitest::MakeImage("Child", panel->rectTransform(), {0, 0}, {100, 100});
    // The child takes the press but handles no drags, so the search for a drag handler has to
    // climb to the panel.
    child->entity()->AddComponent<Pressable>();

    Journal().clear();
    Input::BeginTouch(3, {400, 300});
    Frame();
    Input::MoveTouch(3, {406, 300});  // within the threshold: no drag yet
    Frame();
    EXPECT_EQ(Journal(), (Events{"Child:down"}));
    // Now 12 pixels from the press, which is past the threshold that 6 pixels did not reach.
    Input::MoveTouch(3, {412, 300});
    Frame();
    Input::MoveTouch(3, {450, 320});
    Frame();
    Input::EndTouch(3);
    Frame();
    // Once the panel drags, the child's press ends at once and will not click; the
    // release drops on what is under the finger.
    EXPECT_EQ(Journal(),
              (Events{"Child:down", "Panel:begin", "Child:up", "Panel:drag", "Panel:drag", "Panel:drop", "Panel:end"}));
    // The drag begins where the threshold was passed, not at the press point (400, 300).
    uitest::ExpectNear(listener->beginPosition, {412, 300});
    // The first drag event comes in the same frame as the begin and carries that frame's movement,
    // 412 - 406 = 6. The second adds 38, making 44; the 6 pixels moved below the threshold are not
    // made up.
    uitest::ExpectNear(listener->dragDelta, {44, 20});
}

TEST_F(EventSystemTest, FingersArePointersOfTheirOwn)
{
    // On screen the images span x 50..350 and 450..750, which leaves a gap around x = 400.
    auto left = uitest::MakeImage("Left", canvasRect, {-200, 0}, {300, 300});
    left->entity()->AddComponent<Listener>();
    auto right = uitest::MakeImage("Right", canvasRect, {200, 0}, {300, 300});
    right->entity()->AddComponent<Listener>();

    Journal().clear();
    Input::BeginTouch(0, {200, 300});
    Input::BeginTouch(1, {600, 300});
    Frame();
    Input::MoveTouch(0, {400, 300});  // off both images
    Frame();
    Input::EndTouch(0);
    Input::EndTouch(1);
    Frame();
    // Left handles both the press and the drag, so its press is not cut short at the begin as a
    // child's would be: the up waits for the release. It gets no click, having been left, and
    // there is no drop, as nothing lies under x = 400. The right finger never moved, so it clicks.
    EXPECT_EQ(Journal(), (Events{"Left:down", "Right:down", "Left:begin", "Left:drag", "Left:up", "Left:end",
                                 "Right:up", "Right:click"}));
}

TEST_F(EventSystemTest, MouseClicksAndWheelScrolls)
{
    auto image = uitest::MakeImage("Target", canvasRect, {0, 0}, {200, 200});
    auto listener = image->entity()->AddComponent<Listener>();
    Journal().clear();
    Input::SetMousePosition({400, 300, 0});
    Input::PressMouseButton(0);
    Frame();
    Input::ReleaseMouseButton(0);
    Frame();
    Input::SetMouseScrollDelta({0, -2});
    Frame();
    // A second frame with no new wheel input shows that one scroll delta is delivered once, not
    // again on each frame.
    Frame();
    EXPECT_EQ(Journal(), (Events{"Target:down", "Target:up", "Target:click", "Target:scroll"}));
    uitest::ExpectNear(listener->scroll, {0, -2});
    // The mouse is pointer -1 here. Unlike a lifted finger it keeps its position, so it is still
    // over the image after the button is released.
    EXPECT_TRUE(eventSystem->IsPointerOverEntity(-1));
    // The right button's click reaches the handlers, but a button answers the left only.
    auto button = image->entity()->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    Journal().clear();
    Input::PressMouseButton(1);
    Frame();
    Input::ReleaseMouseButton(1);
    Frame();
    EXPECT_EQ(Journal(), (Events{"Target:down", "Target:up", "Target:click"}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(EventSystemTest, TouchesReachImagesOfACameraCanvasWhereTheCameraShowsThem)
{
    auto camGo = Entity::Create("UICamera");
    camGo->transform()->SetPosition({0, 0, -50});
    auto cam = camGo->AddComponent<Camera>();
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    canvas->planeDistance = 30;
    auto image = uitest::MakeImage("Corner", canvasRect, {300, 200}, {100, 100});  // screen 650..750 x 450..550
    image->entity()->AddComponent<Listener>();
    // Places the canvas before the camera; the taps below depend on that placement.
    Frame();

    Journal().clear();
    // 10 pixels left of the image's edge at 650, so this tap must leave no trace in the journal.
    Tap(0, {640, 500});
    Tap(0, {700, 500});
    EXPECT_EQ(Journal(), (Events{"Corner:down", "Corner:up", "Corner:click"}));
    auto hits = std::vector<RaycastResult>();
    PointerEvent at;
    at.position = {700, 500};
    eventSystem->RaycastAll(at, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].entity, image->entity());
    // The canvas plane lies 30 in front of the camera at z = -50, so at z = -20.
    EXPECT_NEAR(hits[0].worldPosition.z, -20, 1e-3f);
    uitest::ExpectNear(RectMath::WorldToScreenPoint(cam, hits[0].worldPosition), {700, 500}, 1e-2f);
    // Only a lower bound, set just under the plane distance of 30.
    EXPECT_GT(hits[0].distance, 29.7f);
}
