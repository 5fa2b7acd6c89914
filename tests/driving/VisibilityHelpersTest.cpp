/*
 * Checks two behaviours that depend on what the camera sees, by moving a cube in front of and
 * behind a camera at the origin and reading the captured log. One switches its object off when it
 * leaves the view; the other logs on each update whether its renderer was seen. Updates run before
 * rendering within a frame, so that report trails a move by one frame. Clearing the log between
 * steps keeps each expected list to the frames just run.
 */
#include <gtest/gtest.h>

#include "TruckSupport.h"
#include "driving/IsRenderByCamera.h"
#include "driving/PlayerView.h"
#include "engine/render/Camera.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"

using namespace engine;
using namespace drivingtest;
using Texts = std::vector<std::string>;

namespace {
Ref<Camera> MainCamera()
{
    auto go = Entity::Create("Main Camera");
    go->SetTag("MainCamera");
    return go->AddComponent<Camera>();  // at the origin, looking down +z
}

Ref<MeshRenderer> Cube(Vector3 at)
{
    // No mesh is given, so the bounds are set by hand, as a box centred on the object's own
    // origin.
    auto go = Entity::Create("cube");
    go->transform()->SetPosition(at);
    auto r = go->AddComponent<MeshRenderer>();
    r->SetLocalBounds(Bounds({}, {1, 1, 1}));
    return r;
}
}  // namespace

TEST(PlayerView, SwitchesItsObjectOffWhenNoCameraSeesItAndStaysOff)
{
    auto log = Log::Capture();
    MainCamera();
    auto cube = Cube({0, 0, 10});
    auto go = cube->entity();
    go->AddComponent<PlayerView>();
    Frames(2, 1.0f / 60);
    // Becoming visible is reported once, while the render call repeats in both frames: 1 + 2
    // entries.
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"OnBecameVisible", "OnWillRenderObject", "OnWillRenderObject"}));
    EXPECT_TRUE(go->active());

    log->Clear();
    go->transform()->SetPosition({0, 0, -10});
    Frames(1, 1.0f / 60);
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"OnBecameInvisible"}));
    EXPECT_FALSE(go->active());

    // Back in view, but switched off objects are not drawn: it does not come back by itself.
    log->Clear();
    go->transform()->SetPosition({0, 0, 10});
    Frames(3, 1.0f / 60);
    EXPECT_TRUE(log->Texts(LogLevel::Info).empty());
    EXPECT_FALSE(go->active());

    go->SetActive(true);
    Frames(1, 1.0f / 60);
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"OnBecameVisible", "OnWillRenderObject"}));
    EXPECT_TRUE(go->active());
}

TEST(IsRenderByCamera, ReportsEveryFrameWhetherItsRendererIsSeen)
{
    auto log = Log::Capture();
    auto cam = MainCamera();
    cam->SetUseOcclusionCulling(false);
    auto cube = Cube({0, 0, 10});
    cube->entity()->AddComponent<IsRenderByCamera>();
    // The first frame's update runs before any render pass has seen the cube.
    Frames(3, 1.0f / 60);
    EXPECT_EQ(log->Texts(LogLevel::Error),
              (Texts{"red cube not Visible", "red cube is Visible", "red cube is Visible"}));
    EXPECT_TRUE(log->Texts(LogLevel::Info).empty());

    log->Clear();
    cube->transform()->SetPosition({0, 0, -10});
    cam->SetUseOcclusionCulling(true);
    Frames(2, 1.0f / 60);
    // The first update still reports the pass drawn with the cube at z = 10; the second reports
    // the one at z = -10. The culling setting has no such delay and shows in both frames.
    EXPECT_EQ(log->Texts(LogLevel::Error), (Texts{"red cube is Visible", "red cube not Visible"}));
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"currrent occluson is using", "currrent occluson is using"}));

    // Only the main camera's setting counts.
    log->Clear();
    cam->entity()->SetTag("");
    Frames(1, 1.0f / 60);
    EXPECT_TRUE(log->Texts(LogLevel::Info).empty());
}

TEST(IsRenderByCamera, WithoutARendererItIsNeverVisible)
{
    auto log = Log::Capture();
    MainCamera();
    auto go = Entity::Create("empty");
    go->transform()->SetPosition({0, 0, 10});
    go->AddComponent<IsRenderByCamera>();
    Frames(2, 1.0f / 60);
    // The object stands where the cube stood, yet the second frame does not turn to visible, as
    // there is no renderer to be seen.
    EXPECT_EQ(log->Texts(LogLevel::Error), (Texts{"red cube not Visible", "red cube not Visible"}));
}
