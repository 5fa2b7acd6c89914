#include <gtest/gtest.h>

#include <functional>

#include "RenderSupport.h"

using namespace engine;
using namespace rendertest;
using Seq = std::vector<std::string>;

TEST(Visibility, EnteringAndLeavingTheViewCallEachTransitionOnce)
{
    MakeCamera();
    auto box = MakeBox("box", {0, 0, 10});
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:visible", "box:will"}));
    EXPECT_TRUE(box->isVisible());

    Frames(2);  // still in view: only the will-render call, once per frame
    EXPECT_EQ(TakeCalls(), (Seq{"box:will", "box:will"}));

    box->transform()->SetPosition({0, 0, -10});  // behind the camera
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:invisible"}));
    EXPECT_FALSE(box->isVisible());
    Frames(2);
    EXPECT_TRUE(TakeCalls().empty());

    box->transform()->SetPosition({0, 0, 10});
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:visible", "box:will"}));
}

TEST(Visibility, TheBoxIsCulledNotItsCentre)
{
    Screen::SetResolution(100, 100);
    MakeCamera();
    // 60 degrees of vertical view and a square view: 10 units ahead the view reaches 5.77
    // to the side. A long box centred outside still reaches in; a small one beside it, or
    // one past the far plane, does not.
    auto wide = MakeBox("wide", {9, 0, 10});
    wide->SetLocalBounds(Bounds({}, {8, 1, 1}));
    auto aside = MakeBox("aside", {9, 0, 10});
    auto far = MakeBox("far", {0, 0, 1001});
    Frames();
    EXPECT_TRUE(wide->isVisible());
    EXPECT_FALSE(aside->isVisible());
    EXPECT_FALSE(far->isVisible());
    // Turning the object turns its box: the long side now points away from the view.
    wide->transform()->SetEulerAngles({0, 90, 0});
    Frames();
    EXPECT_FALSE(wide->isVisible());
}

TEST(Visibility, WorldBoundsFollowPositionRotationAndScale)
{
    auto r = MakeBox("b", {1, 2, 3}, false);
    r->SetLocalBounds(Bounds({1, 0, 0}, {2, 4, 6}));
    r->transform()->SetLocalScale({2, 1, 1});
    r->transform()->SetEulerAngles({0, 90, 0});
    Bounds b = r->bounds();
    // Scaled along x, then turned a quarter about y (x onto -z): the scaled x extent 2
    // lies along z, the z extent 3 along x, and the scaled centre (2,0,0) turns to (0,0,-2).
    EXPECT_NEAR(b.center.x, 1, 1e-4);
    EXPECT_NEAR(b.center.y, 2, 1e-4);
    EXPECT_NEAR(b.center.z, 1, 1e-4);
    EXPECT_NEAR(b.extents.x, 3, 1e-4);
    EXPECT_NEAR(b.extents.y, 2, 1e-4);
    EXPECT_NEAR(b.extents.z, 2, 1e-4);
}

TEST(Visibility, AnyCameraKeepsItVisibleAndEachCameraAsksToRender)
{
    auto front = MakeCamera("front");
    auto back = MakeCamera("back", {0, 0, 20}, {0, 180, 0});
    auto box = MakeBox("box", {0, 0, 10});
    Frames();
    // Seen by both: visible once, will-render once per camera.
    EXPECT_EQ(TakeCalls(), (Seq{"box:visible", "box:will", "box:will"}));
    EXPECT_EQ(RenderSystem::Instance().DrawsFor(front).size(), 1u);
    EXPECT_EQ(RenderSystem::Instance().DrawsFor(back).size(), 1u);

    back->SetEnabled(false);
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:will"}));  // the other camera still sees it
    box->transform()->SetPosition({0, 0, 30});  // behind the back camera, ahead of the front one
    back->SetEnabled(true);
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:will"}));
    EXPECT_EQ(RenderSystem::Instance().DrawsFor(back).size(), 0u);
    front->entity()->SetActive(false);
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:invisible"}));
}

TEST(Visibility, TheCullingMaskHidesOtherLayers)
{
    auto cam = MakeCamera();
    auto box = MakeBox("box", {0, 0, 10});
    box->entity()->SetLayer(8);
    cam->SetCullingMask(~(1 << 8));
    Frames();
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(TakeCalls().empty());
    cam->SetCullingMask(1 << 8);
    Frames();
    EXPECT_TRUE(box->isVisible());
}

TEST(Visibility, ARendererNoLongerDrawnBecomesInvisible)
{
    MakeCamera();
    struct Case {
        const char* what;
        std::function<void(const Ref<MeshRenderer>&)> stop, restart;
    };
    const Case cases[] = {
        {"disabled", [](auto& r) { r->SetEnabled(false); }, [](auto& r) { r->SetEnabled(true); }},
        {"deactivated", [](auto& r) { r->entity()->SetActive(false); }, [](auto& r) { r->entity()->SetActive(true); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto box = MakeBox("box", {0, 0, 10});
        Frames();
        TakeCalls();
        c.stop(box);
        Frames();
        EXPECT_EQ(TakeCalls(), (Seq{"box:invisible"}));
        EXPECT_FALSE(box->isVisible());
        Frames(2);
        EXPECT_TRUE(TakeCalls().empty());
        c.restart(box);
        Frames();
        EXPECT_EQ(TakeCalls(), (Seq{"box:visible", "box:will"}));
        Object::DestroyImmediate(box->entity());
        Frames();
    }
    // A renderer destroyed while seen: the object's other behaviours hear it go.
    auto box = MakeBox("box", {0, 0, 10});
    Frames();
    TakeCalls();
    Object::Destroy(box);
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:invisible"}));
    Frames();
    EXPECT_EQ(RenderSystem::Instance().rendererCount(), 0u);
}

TEST(Visibility, IsVisibleReadInUpdateIsTheLastPass)
{
    struct Reader : Behaviour {
        Ref<Renderer> r;
        std::vector<bool> seen;
        void Update() override { seen.push_back(r->isVisible()); }
    };
    MakeCamera();
    auto box = MakeBox("box", {0, 0, 10}, false);
    auto reader = box->entity()->AddComponent<Reader>();
    reader->r = box;
    Frames(2);
    box->transform()->SetPosition({0, 0, -10});
    Frames(2);
    EXPECT_EQ(reader->seen, (std::vector<bool>{false, true, true, false}));
}

TEST(Visibility, ACallbackThatSwitchesItsObjectOffStopsTheDraw)
{
    struct Hider : Behaviour {
        void OnBecameVisible() override { entity()->SetActive(false); }
    };
    MakeCamera();
    MakeCamera("second");
    auto box = MakeBox("box", {0, 0, 10});
    box->entity()->AddComponent<Hider>();
    Frames();
    // The recorder comes first on the object and still hears the visible call; no camera
    // draws the object, and the next pass finds it gone.
    EXPECT_EQ(TakeCalls(), (Seq{"box:visible"}));
    EXPECT_TRUE(RenderSystem::Instance().draws().empty());
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box:invisible"}));
    EXPECT_FALSE(box->isVisible());
}

// The pass keeps each renderer's box and flags and looks at a renderer again only when its
// object tells of a change: changes made above the object, or to the object's components
// and layer, must all reach it.
TEST(Visibility, ChangesAboveTheObjectOrToItsComponentsReachTheNextPass)
{
    auto cam = MakeCamera();
    cam->SetCullingMask(~(1 << 3));
    auto top = Entity::Create("top");
    auto middle = Entity::Create("middle");
    middle->transform()->SetParent(top->transform(), false);
    auto box = MakeBox("box", {}, false);
    box->transform()->SetParent(middle->transform(), false);
    box->transform()->SetLocalPosition({0, 0, 10});
    auto off = Entity::Create("off");
    off->SetActive(false);
    Frames();
    ASSERT_TRUE(box->isVisible());

    struct Step {
        const char* what;
        std::function<void()> apply;
        bool visible;
    };
    Ref<Recorder> listener;
    const Step steps[] = {
        {"the top turns away",
         [&] {
             top->transform()->SetEulerAngles({0, 180, 0});
         },
         false},
        {"the top turns back",
         [&] {
             top->transform()->SetEulerAngles({0, 0, 0});
         },
         true},
        {"the middle moves under an inactive object", [&] { middle->transform()->SetParent(off->transform()); }, false},
        {"that object is activated", [&] { off->SetActive(true); }, true},
        {"the box's own box moves aside",
         [&] {
             box->SetLocalBounds(Bounds({100, 0, 0}, {1, 1, 1}));
         },
         false},
        {"and back",
         [&] {
             box->SetLocalBounds(Bounds({}, {1, 1, 1}));
         },
         true},
        {"the box goes to a layer the camera skips", [&] { box->entity()->SetLayer(3); }, false},
        {"the camera takes that layer", [&] { cam->SetCullingMask(1 << 3); }, true},
        {"a listener joins", [&] { listener = box->entity()->AddComponent<Recorder>(); }, true},
        {"its new root is deactivated", [&] { off->SetActive(false); }, false},
        {"the listener goes, the root comes back",
         [&] {
             Object::DestroyImmediate(listener);
             off->SetActive(true);
         },
         true},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply();
        Frames();
        EXPECT_EQ(box->isVisible(), s.visible);
        EXPECT_EQ(RenderSystem::Instance().draws().size(), s.visible ? 1u : 0u);
        if (s.visible) {
            EXPECT_EQ(RenderSystem::Instance().draws()[0].bounds.center.z, box->bounds().center.z);
        }
    }
    // Only the listener's stay on the object was heard: joined while seen, it was told of
    // each draw, then of the pass that no longer saw the object.
    EXPECT_EQ(TakeCalls(), (Seq{"box:will", "box:invisible"}));
}

// Renderers let go leave gaps that are closed later; the ones after a gap must still hear
// of their own changes, not of a neighbour's.
TEST(Visibility, RenderersBehindLetGoOnesKeepTheirOwnState)
{
    MakeCamera();
    std::vector<Ref<MeshRenderer>> boxes;
    for (int i = 0; i < 12; ++i) boxes.push_back(MakeBox("box" + std::to_string(i), {float(i), 0, 10}));
    Frames();
    TakeCalls();
    for (int i = 0; i < 10; ++i) Object::Destroy(boxes[static_cast<std::size_t>(i)]->entity());
    Frames(2);
    TakeCalls();
    EXPECT_EQ(RenderSystem::Instance().rendererCount(), 2u);
    boxes[10]->transform()->SetPosition({0, 0, -10});
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box11:will", "box10:invisible"}));
    boxes[10]->transform()->SetPosition({0, 0, 10});
    boxes[11]->SetEnabled(false);
    Frames();
    EXPECT_EQ(TakeCalls(), (Seq{"box10:visible", "box10:will", "box11:invisible"}));
}
