/*
 * Checks the list of draws that the render system records on each pass: renderers and submitted
 * requests, culled per camera and ordered by camera depth. Each test builds cameras and objects,
 * runs frames and then reads the list back. The list is rebuilt on every pass and a submitted
 * request serves one pass, so what a test submits or destroys shows after its next call to Frames.
 */
#include <gtest/gtest.h>

#include "RenderSupport.h"

using namespace engine;
using namespace rendertest;

TEST(DrawList, RecordsEachDrawnRendererPerCameraInDepthOrder)
{
    // The camera that draws last is created first, so creation order alone would give the wrong
    // sequence.
    auto late = MakeCamera("late");
    late->SetDepth(5);
    auto early = MakeCamera("early");
    early->SetDepth(-1);
    auto a = MakeBox("a", {0, 0, 10}, false);
    auto b = MakeBox("b", {1, 0, 20}, false);
    b->meshName = "Wheel";
    b->materialName = "Rubber";
    b->entity()->SetLayer(3);
    // Lies behind both cameras, so it must add nothing to the counts below.
    MakeBox("hidden", {0, 0, -10}, false);
    Frames();

    auto& draws = RenderSystem::Instance().draws();
    // Two cameras times two visible boxes. The assertion stops the test here, before the indexing
    // below could run past the end.
    ASSERT_EQ(draws.size(), 4u);
    const Ref<Camera> order[] = {early, early, late, late};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(draws[i].camera == order[i]);
        EXPECT_EQ(draws[i].kind, DrawKind::Renderer);
    }
    EXPECT_TRUE(draws[0].renderer == Ref<Renderer>(a));
    EXPECT_EQ(draws[0].mesh, "Cube");
    EXPECT_EQ(draws[0].material, "Red");
    EXPECT_EQ(draws[1].mesh, "Wheel");
    EXPECT_EQ(draws[1].material, "Rubber");
    EXPECT_EQ(draws[1].layer, 3);
    EXPECT_EQ(draws[1].bounds.center, Vector3(1, 0, 20));
    // Counts the visible renderers, not the draws: two boxes, though they were drawn four times.
    EXPECT_EQ(RenderSystem::Instance().visibleCount(), 2);

    // Every pass records afresh.
    Object::Destroy(b->entity());
    Frames();
    EXPECT_EQ(RenderSystem::Instance().draws().size(), 2u);
}

TEST(DrawList, SubmittedDrawsAreCulledPerCameraAndLastOneFrame)
{
    auto front = MakeCamera("front");
    auto back = MakeCamera("back", {0, 0, 0}, {0, 180, 0});
    auto mesh = Entity::Create("mesh asset stand-in");

    // No camera is set, so the request is offered to each camera and culled by its bounds.
    DrawRequest scenery;
    scenery.kind = DrawKind::MeshInstancedIndirect;
    scenery.mesh = "Tree";
    scenery.material = "TreeInstanced";
    scenery.subMesh = 1;
    scenery.instanceCount = 1200;
    scenery.bounds = Bounds({0, 0, 50}, {100, 10, 60});  // ahead of the front camera only
    scenery.meshObject = mesh;
    DrawRequest behind = scenery;
    behind.bounds = Bounds({0, 0, -50}, {10, 10, 10});
    behind.instanceCount = 3;
    // Has the bounds that the back camera can see but is tied to the front one, so neither camera
    // may draw it.
    DrawRequest onlyBack = behind;
    onlyBack.camera = front;  // behind the front camera, and only for it: culled
    auto& rs = RenderSystem::Instance();
    rs.Submit(scenery);
    rs.Submit(behind);
    rs.Submit(onlyBack);
    Frames();

    auto forFront = rs.DrawsFor(front);
    ASSERT_EQ(forFront.size(), 1u);
    EXPECT_EQ(forFront[0].kind, DrawKind::MeshInstancedIndirect);
    EXPECT_EQ(forFront[0].mesh, "Tree");
    EXPECT_EQ(forFront[0].material, "TreeInstanced");
    EXPECT_EQ(forFront[0].subMesh, 1);
    EXPECT_EQ(forFront[0].instanceCount, 1200u);
    EXPECT_TRUE(forFront[0].meshObject == Ref<Object>(mesh));
    // A second entry here would mean that the request tied to the front camera had leaked into
    // this one.
    auto forBack = rs.DrawsFor(back);
    ASSERT_EQ(forBack.size(), 1u);
    EXPECT_EQ(forBack[0].instanceCount, 3u);

    Frames();  // nothing submitted again: nothing drawn
    EXPECT_TRUE(rs.draws().empty());
}

TEST(DrawList, DrawsSubmittedDuringThePassWaitForTheNext)
{
    struct Submitter : Behaviour {
        // Runs while the pass is under way, so each pass submits one more draw.
        void OnWillRenderObject() override
        {
            DrawRequest d;
            d.mesh = "Spark";
            d.bounds = Bounds({0, 0, 10}, {1, 1, 1});
            RenderSystem::Instance().Submit(d);
        }
    };
    MakeCamera();
    auto box = MakeBox("box", {0, 0, 10}, false);
    box->entity()->AddComponent<Submitter>();
    Frames();
    // Just the box: the spark submitted in this pass is held back.
    EXPECT_EQ(RenderSystem::Instance().draws().size(), 1u);
    Frames();
    auto& draws = RenderSystem::Instance().draws();
    // The box and the spark from the previous pass; the spark submitted in this one waits again.
    ASSERT_EQ(draws.size(), 2u);
    // The request left kind unset, so this is its default.
    EXPECT_EQ(draws[1].kind, DrawKind::Mesh);
    EXPECT_EQ(draws[1].mesh, "Spark");
}
