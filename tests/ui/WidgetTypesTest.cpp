/*
 * Checks that widgets survive being copied and being made by name. The first test clones a pager,
 * compares the clone's layout and references, then swipes over both and expects only the clone to
 * move. The second goes through the type registry, creating components from strings and setting
 * their fields by name. Both register the types first.
 */
#include <gtest/gtest.h>

#include "engine/core/TypeRegistry.h"
#include "engine/ui/ScrollView.h"
#include "engine_ui/UiFixture.h"
#include "ui/IrregularRaycastMask.h"
#include "ui/PageView.h"
#include "ui/PhotoStick.h"
#include "ui/UiWidgetTypes.h"
#include "shell/Registration.h"

using namespace engine;
using uitest::Frame;
using WidgetTypesTest = uitest::UiTest;

TEST_F(WidgetTypesTest, ACopiedPagerKeepsItsLayoutAndWorksOnItsOwnContent)
{
    LuaFramework::RegisterAllTypes();
    // A pager laid out from the canvas's lower-left corner.
    auto view = uitest::MakeImage("Pager", canvasRect, {0, 0}, {200, 100});
    // With both anchors in the corner, the anchored position equals the screen position, so the
    // pager covers x 50 to 250 and y 50 to 150 and the touches below can be given in screen units.
    view->rectTransform()->SetAnchorMin({0, 0});
    view->rectTransform()->SetAnchorMax({0, 0});
    view->rectTransform()->SetAnchoredPosition({150, 100});  // centre at screen (150, 100)
    auto scroll = view->entity()->AddComponent<ScrollView>();
    auto row = uitest::MakeImage("Row", view->rectTransform(), {0, 0}, {600, 100});
    row->rectTransform()->SetAnchorMin({0, 0.5f});
    row->rectTransform()->SetAnchorMax({0, 0.5f});
    row->rectTransform()->SetPivot({0, 0.5f});
    row->rectTransform()->SetAnchoredPosition({0, 0});
    scroll->content = row->rectTransform();
    // This flag and the pager's smooting value are set here to be looked for on the copy.
    scroll->vertical = false;
    auto pager = view->entity()->AddComponent<PageView>();
    pager->smooting = 4;

    auto copy = Entity::Instantiate(view->entity(), canvasRect->transform());
    auto copyRect = copy->GetComponent<RectTransform>();
    ASSERT_TRUE(copyRect);
    EXPECT_EQ(copyRect->anchorMin(), Vector2(0, 0));
    uitest::ExpectNear(copyRect->anchoredPosition(), {150, 100});
    // The rectangle is measured from the pivot at the centre, hence -100 and -50 for a size of 200
    // by 100.
    EXPECT_EQ(copyRect->rect(), Rect(-100, -50, 200, 100));
    auto copyScroll = copy->GetComponent<ScrollView>();
    ASSERT_TRUE(copyScroll && copyScroll->content);
    // The content reference must lead to the copy's own row; if it still led to the original's,
    // swiping the copy would scroll the original.
    EXPECT_EQ(copyScroll->content->entity()->transform()->parent(), copy->transform());
    EXPECT_FALSE(copyScroll->vertical);
    auto copyPager = copy->GetComponent<PageView>();
    ASSERT_TRUE(copyPager);
    EXPECT_FLOAT_EQ(copyPager->smooting, 4);

    // The copy lies on top: a swipe pages it and leaves the original alone.
    copyPager->ReDo(3);
    // The original gets three pages as well, so its staying on page 0 means that it wasn't swiped,
    // not that it had nowhere to go.
    pager->ReDo(3);
    Frame();
    // The finger travels 130 to the left in two moves. Of the 400 the row can scroll that is about
    // 0.33, nearer to page 1 at 0.5 than to page 0.
    Input::BeginTouch(0, {230, 100});
    Frame();
    Input::MoveTouch(0, {210, 100});
    Frame();
    Input::MoveTouch(0, {100, 100});
    Frame();
    Input::EndTouch(0);
    // The snap after the release is spread over frames, so the position is read only once it has
    // settled.
    uitest::Frames(30);
    EXPECT_EQ(copyPager->GetCurrentPage(), 1);
    EXPECT_FLOAT_EQ(copyScroll->horizontalNormalizedPosition(), 0.5f);
    EXPECT_EQ(pager->GetCurrentPage(), 0);
    EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0);
}

TEST(WidgetTypes, TemplatesCreateWidgetsByNameWithTheirFields)
{
    LuaFramework::RegisterAllTypes();
    LuaFramework::RegisterAllTypes();  // again: nothing changes
    auto& registry = TypeRegistry::Instance();
    // The registry hands back a general pointer; the cast gives null if the name is unknown or
    // made another type, which the next line catches.
    auto mask = std::dynamic_pointer_cast<IrregularRaycastMask>(registry.Create("IrregularRaycastMask"));
    ASSERT_TRUE(mask);
    EXPECT_FLOAT_EQ(mask->alpahThreshold, 0.5f);

    auto post = Entity::Create("Post");
    auto stick = std::dynamic_pointer_cast<PhotoStick>(registry.Create("PhotoStick"));
    post->Attach(stick);
    auto cameraPost = Entity::Create("Camera Post");
    // The field is registered as "template", a C++ keyword, while the member is template_. The
    // entity is passed as a general object reference and must arrive in the member as the same
    // entity.
    registry.Of(*stick)->FindField("template")->set(*stick, Ref<Object>(cameraPost));
    registry.Of(*stick)->FindField("probability")->set(*stick, 80);
    EXPECT_EQ(stick->template_, cameraPost);
    EXPECT_EQ(stick->probability, 80);
    // Widgets and engine components are created by the same call; the name is printed on failure
    // to tell which one is missing.
    for (const char* name : {"PageView", "PinchZoom", "UiPinchZoom", "CircleRaycastMask", "SaveRenderTexture",
                             "DrawGizmosBehaviour", "FPSCounter", "Canvas", "Image", "ScrollView", "EventSystem"})
        EXPECT_TRUE(registry.Create(name)) << name;
}
