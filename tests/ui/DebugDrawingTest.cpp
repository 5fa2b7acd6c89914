/*
 * Checks three debug drawing aids through what they leave behind: the line list and current colour
 * in Gizmos, and the labels of the last GUI frame. Script components are driven by Frame() and
 * read back afterwards, while the frustum helpers are called directly. The Gizmos list and colour
 * are shared by all callers, so each check first sets or clears what it depends on.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Gui.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Gizmos.h"
#include "engine_ui/UiFixture.h"
#include "ui/DrawGizmosBehaviour.h"
#include "ui/FPSCounter.h"
#include "ui/GizmosEx.h"

using namespace engine;
using uitest::Frame;

namespace {

// End points may be off by up to 0.001 in distance, but direction and colour must match: a segment
// drawn from its far end fails.
void ExpectLine(const GizmoLine& l, Vector3 from, Vector3 to, Color c)
{
    EXPECT_NEAR(Vector3::Distance(l.from, from), 0, 1e-3f) << l.from << " vs " << from;
    EXPECT_NEAR(Vector3::Distance(l.to, to), 0, 1e-3f) << l.to << " vs " << to;
    EXPECT_EQ(l.color, c);
}

// A camera at the origin looking along +z with a 90-degree square view from 1 to 10.
Ref<Camera> SquareCamera()
{
    auto cam = Entity::Create("Camera")->AddComponent<Camera>();
    // Half of 90 degrees has a tangent of 1, so the view's half-size at any distance equals that
    // distance.
    cam->SetFieldOfView(90);
    cam->SetAspect(1);
    cam->SetNearClipPlane(1);
    cam->SetFarClipPlane(10);
    return cam;
}
}  // namespace

TEST(DrawGizmosBehaviour, DrawsTheScriptsSegmentsInRedInTheEditorOnly)
{
    Application::SetPlatform(Platform::LinuxEditor);
    auto d = Entity::Create("Route")->AddComponent<DrawGizmosBehaviour>();
    EXPECT_FLOAT_EQ(d->Lenght, 1);
    EXPECT_FLOAT_EQ(d->height, 0.3f);
    EXPECT_EQ(d->m_size, Vector3(0.2338145f, 0.1854672f, 0.6287727f));
    d->AddDraw({0, 0, 0}, {1, 0, 0});
    d->AddDraw({1, 0, 0}, {1, 2, 3});
    // Green is neither the red expected on the lines nor the white expected afterwards, so both
    // must come from the draw pass.
    Gizmos::SetColor(Color::green());
    Frame();
    auto lines = Gizmos::Lines();
    ASSERT_EQ(lines.size(), 2u);
    ExpectLine(lines[0], {0, 0, 0}, {1, 0, 0}, Color::red());
    ExpectLine(lines[1], {1, 0, 0}, {1, 2, 3}, Color::red());
    EXPECT_EQ(Gizmos::color(), Color::white());

    // With no segments nothing is drawn and the colour stays as it was.
    d->ClearDraw();
    Gizmos::SetColor(Color::green());
    Frame();
    EXPECT_TRUE(Gizmos::Lines().empty());
    EXPECT_EQ(Gizmos::color(), Color::green());

    // A device build has no gizmo pass.
    d->AddDraw({0, 0, 0}, {0, 1, 0});
    // A segment is waiting when the platform changes, so an empty list can only come from the
    // platform.
    Application::SetPlatform(Platform::Android);
    Frame();
    EXPECT_TRUE(Gizmos::Lines().empty());
}

TEST(GizmosEx, FrustumCornersAndEdgesMatchTheCameraView)
{
    auto cam = SquareCamera();
    Gizmos::Clear();
    GizmosEx::DrawViewFrustum(cam, Color::yellow());
    auto lines = Gizmos::Lines();
    ASSERT_EQ(lines.size(), 12u);
    // Near face corners at distance 1 (half-size 1), far ones at 10 (half-size 10).
    const Vector3 p[8] = {{-1, -1, 1}, {1, -1, 1}, {10, -10, 10}, {-10, -10, 10},
                          {-1, 1, 1},  {1, 1, 1},  {10, 10, 10},  {-10, 10, 10}};
    // Bottom face loop, top face loop, then the four edges joining them; lines are compared by
    // index, so the drawing order counts too.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (int i = 0; i < 12; ++i) ExpectLine(lines[i], p[edges[i][0]], p[edges[i][1]], Color::yellow());

    Gizmos::Clear();
    GizmosEx::DrawViewFrustumEx(cam, 0, 0, 0, 0, Color::yellow());
    auto same = Gizmos::Lines();
    ASSERT_EQ(same.size(), 12u);
    for (int i = 0; i < 12; ++i) ExpectLine(same[i], lines[i].from, lines[i].to, lines[i].color);

    // Widened by one unit to the left and half a unit up.
    Gizmos::Clear();
    GizmosEx::DrawViewFrustumEx(cam, 1, 0, 0, 0.5f, Color::blue());
    auto wide = Gizmos::Lines();
    // The margins grow with distance: at the near plane the left edge moves from -1 to -2, at the
    // far plane from -10 to -20 and the top from 10 to 15.
    ExpectLine(wide[0], {-2, -1, 1}, {1, -1, 1}, Color::blue());
    ExpectLine(wide[6], {10, 15, 10}, {-20, 15, 10}, Color::blue());
}

TEST(FPSCounter, RateIsTheMeanOfPerFrameRatesOverEachInterval)
{
    float now = 5.0f;
    auto log = Log::Capture();
    auto counter = Entity::Create("FPS")->AddComponent<FPSCounter>();
    // The counter reads this clock by reference, so only changes to now count as elapsed time,
    // whatever step Frame() uses.
    counter->realtime = [&] { return now; };
    Frame();  // starts the counter
    EXPECT_FLOAT_EQ(counter->timeleft, 1.0f);
    auto gui = GUI::LastFrame();
    ASSERT_EQ(gui.size(), 1u);
    // No interval has finished yet, so this is the starting value, not a measurement.
    EXPECT_EQ(gui[0].text, "FPS:15.00");
    EXPECT_EQ(gui[0].rect, Rect(0, 40, 400, 200));
    EXPECT_EQ(gui[0].style.fontSize, 50);
    EXPECT_TRUE(gui[0].style.stretchWidth);
    EXPECT_TRUE(gui[0].style.stretchHeight);

    // The first three steps add up to 0.8 s, and the fourth passes the one-second interval and
    // closes it.
    for (float dt : {0.1f, 0.2f, 0.5f, 0.25f}) {
        now += dt;
        Frame();
    }
    // (10 + 5 + 2 + 4) / 4, where four frames in 1.05 s would say 3.81.
    EXPECT_NEAR(counter->fps, 5.25f, 1e-4f);
    EXPECT_FLOAT_EQ(counter->gotIntervals, 1);
    EXPECT_FLOAT_EQ(counter->frames, 0);
    EXPECT_EQ(GUI::LastFrame()[0].text, "FPS:5.25");
    EXPECT_EQ(log->Texts(LogLevel::Info).back(), "fps = 5.25");

    // A frame that took no measurable time is not counted.
    Frame();
    // The clock stands still here, so a rate of one over the elapsed time would divide by zero.
    EXPECT_FLOAT_EQ(counter->frames, 0);
    EXPECT_FLOAT_EQ(counter->accum, 0);
}
