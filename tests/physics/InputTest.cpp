/*
 * Feeds buttons, keys, mouse, axes and touches into the static Input class and checks what game
 * code reads before and after a world step. Held state can be read at once, while button edges and
 * new touches appear with the next step and last for one frame. Tests therefore inject an event,
 * run Frame and then look. Input state is shared by the whole process, so a press lasts until
 * something releases it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

using namespace engine;

namespace {
void Frame(float dt = 0.02f) { World::Instance().Step(dt); }

// Records what FixedUpdate and Update see of "Fire1".
struct FireWatch : Behaviour {
    // Counters add the bool results as 0 or 1, so an edge seen in two fixed steps would count
    // twice.
    int fixedDowns = 0, fixedUps = 0, frameDowns = 0, frameUps = 0, fixedHeld = 0;
    void FixedUpdate() override
    {
        fixedDowns += Input::GetButtonDown("Fire1");
        fixedUps += Input::GetButtonUp("Fire1");
        fixedHeld += Input::GetButton("Fire1");
    }
    void Update() override
    {
        frameDowns += Input::GetButtonDown("Fire1");
        frameUps += Input::GetButtonUp("Fire1");
    }
};
}  // namespace

TEST(Input, ButtonEdgesShowInTheNextFrameOnly)
{
    Frame();
    Input::PressButton("Fire1");
    // The held state changes with the call itself; the down edge waits for the next frame, so
    // scripts that run later or earlier in a frame all see it.
    EXPECT_TRUE(Input::GetButton("Fire1"));
    EXPECT_FALSE(Input::GetButtonDown("Fire1"));  // this frame is over
    Frame();
    EXPECT_TRUE(Input::GetButtonDown("Fire1"));
    EXPECT_FALSE(Input::GetButtonUp("Fire1"));
    Frame();
    EXPECT_FALSE(Input::GetButtonDown("Fire1"));
    EXPECT_TRUE(Input::GetButton("Fire1"));
    Input::ReleaseButton("Fire1");
    Frame();
    EXPECT_TRUE(Input::GetButtonUp("Fire1"));
    EXPECT_FALSE(Input::GetButton("Fire1"));
    Frame();
    EXPECT_FALSE(Input::GetButtonUp("Fire1"));
    // An unknown button name reads as not pressed and does not throw.
    EXPECT_FALSE(Input::GetButtonDown("Nope"));
}

// With steps of 0.02 seconds, a 0.05 frame holds two or three of them, and at 0.005 about four
// frames pass per step. An edge must neither repeat in the first case nor get lost in the second.
// Three rounds of press and release must give exactly three of each edge in both callbacks.
TEST(Input, FixedStepsSeeEachEdgeExactlyOnceWhateverTheFrameRate)
{
    // Frames with several fixed steps, and frames with none.
    for (float dt : {0.05f, 0.005f}) {
        auto go = Entity::Create("watch");
        auto w = go->AddComponent<FireWatch>();
        // One frame runs before the first press, so the watcher is already in the world when input
        // starts.
        Frame(dt);
        for (int round = 0; round < 3; ++round) {
            Input::PressButton("Fire1");
            // Twelve frames of 0.005 make 0.06 seconds, long enough for fixed steps to see the
            // button held.
            for (int i = 0; i < 12; ++i) Frame(dt);
            Input::ReleaseButton("Fire1");
            for (int i = 0; i < 12; ++i) Frame(dt);
        }
        EXPECT_EQ(w->fixedDowns, 3) << "dt " << dt;
        EXPECT_EQ(w->fixedUps, 3) << "dt " << dt;
        EXPECT_EQ(w->frameDowns, 3) << "dt " << dt;
        EXPECT_EQ(w->frameUps, 3) << "dt " << dt;
        EXPECT_GT(w->fixedHeld, 0);
        // Removed at once, so that the second frame rate runs with its own watcher alone.
        Object::DestroyImmediate(go.shared());
    }
}

TEST(Input, MappedKeysFeedButtonsAndSmoothedAxes)
{
    Input::PressKey(KeyCode::LeftControl);
    Frame();
    EXPECT_TRUE(Input::GetButton("Fire1"));
    EXPECT_TRUE(Input::GetButtonDown("Fire1"));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::LeftControl));
    Input::ReleaseKey(KeyCode::LeftControl);
    // Fire1 passes from the key to the mouse button between two frames and must still read as
    // held.
    Input::PressMouseButton(0);  // also Fire1
    Frame();
    EXPECT_TRUE(Input::GetButton("Fire1"));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetKey(KeyCode::Mouse0));
    Input::ReleaseMouseButton(0);

    EXPECT_EQ(Input::GetAxis("Horizontal"), 0);
    Input::PressKey(KeyCode::RightArrow);
    // The raw axis follows the key immediately; the smoothed one moves with frame time and is
    // still 0 here.
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 1);
    Frame(0.1f);
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.3f, 1e-4);  // 3 per second
    Frame(0.5f);
    // 0.3 + 0.5 * 3 would be 1.8; the axis is limited to 1.
    EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
    Input::ReleaseKey(KeyCode::RightArrow);
    Input::PressKey(KeyCode::A);  // the other way: snaps through 0
    Frame(0.1f);
    // Starting from 1, a plain slide of 0.3 would leave 0.7. The reversal drops to 0 first and
    // then moves to -0.3.
    EXPECT_NEAR(Input::GetAxis("Horizontal"), -0.3f, 1e-4);
    Input::ReleaseKey(KeyCode::A);
    Frame(0.05f);
    // With no key held the value returns to 0 at the same rate: -0.3 + 0.05 * 3 = -0.15.
    EXPECT_NEAR(Input::GetAxis("Horizontal"), -0.15f, 1e-4);

    // A stick wins when it is further out, and is read as given.
    Input::SetAxis("Horizontal", 0.6f);
    // The 0.6 beats the -0.15 left over from the keys, without smoothing and without a frame in
    // between.
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.6f);
    Input::SetAxis("Vertical", 7);
    // Values from SetAxis are limited too, so 7 reads as 1, and NaN below reads as 0 and does not
    // spread into game code.
    EXPECT_EQ(Input::GetAxisRaw("Vertical"), 1);
    Input::SetAxis("Vertical", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Input::GetAxis("Vertical"), 0);
    Input::DefineButton("Horn", {KeyCode::H});
    Input::PressKey(KeyCode::H);
    EXPECT_TRUE(Input::GetButton("Horn"));
    EXPECT_EQ(Input::GetAxis("NoSuchAxis"), 0);
}

TEST(Input, FingersGoThroughTheirPhasesFrameByFrame)
{
    Input::BeginTouch(3, {100, 200});
    EXPECT_EQ(Input::touchCount(), 0);  // seen from the next frame
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    Frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Input::MoveTouch(3, {110, 200});
    Input::MoveTouch(3, {120, 190});
    Input::BeginTouch(4, {5, 5});
    Frame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Moves within one frame add up: the delta runs from (100, 200) at the last frame to (120,
    // 190), passing over the point between.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(20, -10));
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(120, 190));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
    Input::EndTouch(3);
    Input::CancelTouch(4);
    Frame();
    // Finished touches stay listed for one frame so that scripts can see Ended or Canceled, and
    // are gone in the next.
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Canceled);
    Frame();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_EQ(Input::GetTouch(5).fingerId, 0);  // out of range: a default touch

    Touch given;
    given.fingerId = 9;
    given.phase = TouchPhase::Moved;
    // SetTouches replaces the list at once and keeps the given phases, unlike BeginTouch, which
    // waits for a frame.
    Input::SetTouches({given});
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    Input::SetTouches({});
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST(Input, ScrollLastsOneFrameAndMouseStaysWhereSet)
{
    Input::SetMousePosition({10, 20, 0});
    Input::SetMouseScrollDelta({0, 2});
    Frame();
    // The scroll set before the step is readable after it and cleared by the following one; the
    // position has no such limit.
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 2));
    Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2::zero());
    EXPECT_EQ(Input::mousePosition(), Vector3(10, 20, 0));
}
