/*
 * Steps the world by hand and drives touches through it, so a test decides how many frames pass
 * and what the input is in each. The fixture builds its scene before every test and runs one
 * frame; the test then adds elements under the canvas rect and sends touches. Each touch change is
 * followed by one step, which gives every phase a frame of its own.
 */
#pragma once
// A screen with an overlay canvas and an event system, and the input helpers the UI
// tests drive it with.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/RectTransform.h"

namespace uitest {

inline void Frame(float dt = 1.0f / 60.0f) { engine::World::Instance().Step(dt); }
inline void Frames(int n, float dt = 1.0f / 60.0f)
{
    // A count of zero or less steps nothing.
    for (int i = 0; i < n; ++i) Frame(dt);
}

// The tolerance holds per axis, not for the distance: with the default, a difference of (0.0009,
// 0.0009) passes although its length is about 0.0013.
inline void ExpectNear(engine::Vector2 a, engine::Vector2 b, float eps = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, eps) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, eps) << a << " vs " << b;
}
inline void ExpectNear(engine::Vector3 a, engine::Vector3 b, float eps = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, eps) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, eps) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, eps) << a << " vs " << b;
}

// An element with an image, centred anchors, at `pos` from its parent's centre.
inline engine::Ref<engine::Image> MakeImage(const std::string& name, const engine::Ref<engine::RectTransform>& parent,
                                            engine::Vector2 pos, engine::Vector2 size)
{
    auto rt = engine::RectTransform::Create(name, parent);
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(pos);
    return rt->entity()->AddComponent<engine::Image>();
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::Screen::SetResolution(800, 600);
        auto go = engine::Entity::Create("Canvas");
        canvasRect = go->AddComponent<engine::RectTransform>();
        canvas = go->AddComponent<engine::Canvas>();
        raycaster = go->AddComponent<engine::UiRaycaster>();
        eventSystem = engine::Entity::Create("EventSystem")->AddComponent<engine::EventSystem>();
        // One step with the whole scene in place, before the test body adds to it.
        Frame();
    }

    // One finger: down, moved in `steps` frames to `to`, lifted.
    void Swipe(int finger, engine::Vector2 from, engine::Vector2 to, int steps = 4)
    {
        engine::Input::BeginTouch(finger, from);
        Frame();
        for (int i = 1; i <= steps; ++i) {
            // The cast keeps the fraction from being an integer division, which would give 0 until
            // the last step. From x 0 to 100 in 4 steps the finger is at 25, 50, 75 and 100, and
            // the swipe takes 6 frames.
            engine::Input::MoveTouch(finger, from + (to - from) * (static_cast<float>(i) / steps));
            Frame();
        }
        engine::Input::EndTouch(finger);
        Frame();
    }
    // Takes two frames, with no move between press and lift.
    void Tap(int finger, engine::Vector2 at)
    {
        engine::Input::BeginTouch(finger, at);
        Frame();
        engine::Input::EndTouch(finger);
        Frame();
    }

    engine::Ref<engine::RectTransform> canvasRect;
    engine::Ref<engine::Canvas> canvas;
    engine::Ref<engine::UiRaycaster> raycaster;
    engine::Ref<engine::EventSystem> eventSystem;
};

}  // namespace uitest
