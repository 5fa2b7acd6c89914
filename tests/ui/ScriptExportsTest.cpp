// The pager and the gizmo lines as the scripts drive them.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/render/Gizmos.h"
#include "engine/ui/ScrollView.h"
#include "engine_ui/UiFixture.h"
#include "lua/exports/Exports.h"
#include "script/LuaState.h"
#include "ui/DrawGizmosBehaviour.h"
#include "ui/PageView.h"
#include "shell/Registration.h"

using namespace engine;
using ScriptExportsTest = uitest::UiTest;

// The view is 200 wide and the row 600, which makes three pages, 0 to 2, at scroll positions 0,
// 0.5 and 1.
TEST_F(ScriptExportsTest, ScriptsPageThePagerAndHearOfPageChanges)
{
    auto view = uitest::MakeImage("Pages", canvasRect, {0, 0}, {200, 100});
    auto scroll = view->entity()->AddComponent<ScrollView>();
    auto row = uitest::MakeImage("Row", view->rectTransform(), {0, 0}, {600, 100});
    // Anchors and pivot on the left edge line the row up with the view's left side, so the pager
    // starts on page 0 with 400 units still to scroll.
    row->rectTransform()->SetAnchorMin({0, 0.5f});
    row->rectTransform()->SetAnchorMax({0, 0.5f});
    row->rectTransform()->SetPivot({0, 0.5f});
    row->rectTransform()->SetAnchoredPosition({0, 0});
    scroll->content = row->rectTransform();
    auto pager = view->entity()->AddComponent<PageView>();

    script::LuaState lua;
    LuaFramework::RegisterAllTypes();
    lua.RegisterClasses();
    lua.SetGlobal("pager", pager);
    // The handler is set before any paging so that it hears the first change. With three pages,
    // page 2 is accepted and page 7 is refused with false.
    lua.DoString(R"(
        changes = {}
        pager.smooting = 2
        pager.sensitivity = 0
        pager.OnPageChanged = function(page) changes[#changes + 1] = page end
        pager:ReDo(3)
        ok = pager:pageTo(2)
        missing = pager:pageTo(7)
    )");
    EXPECT_TRUE(lua.GetGlobal<bool>("ok"));
    EXPECT_FALSE(lua.GetGlobal<bool>("missing"));
    EXPECT_FLOAT_EQ(pager->smooting, 2);
    // The scroll moves over several frames, so it needs time to arrive at the last page, position
    // 1.
    uitest::Frames(40);
    EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 1);

    // No frame runs between the step back and the drag calls. The page number is already 1 while
    // the content still stands at the right end, and that position decides where the drag ends.
    lua.DoString(R"(
        stepped = pager:ChangePageByStep(false)
        current = pager:GetCurrentPage()
        pager:OnBeginDrag()
        pager:OnEndDrag(nil)
    )");
    EXPECT_TRUE(lua.GetGlobal<bool>("stepped"));
    EXPECT_EQ(lua.GetGlobal<int>("current"), 1);
    // The script-called end of a drag at the right end snaps to the last page.
    EXPECT_EQ(pager->GetCurrentPage(), 2);
    // Lua counts from 1. The entries 2, 1, 2 are the jump, the step back and the snap; neither
    // ReDo nor the refused page 7 added one.
    auto changes = lua.GetTable("changes");
    EXPECT_EQ(changes.Get<int>(1), 2);
    EXPECT_EQ(changes.Get<int>(2), 1);
    EXPECT_EQ(changes.Get<int>(3), 2);
}

TEST_F(ScriptExportsTest, ScriptsHandSegmentsToTheGizmoLines)
{
    Application::SetPlatform(Platform::WindowsEditor);
    auto d = Entity::Create("Route")->AddComponent<DrawGizmosBehaviour>();
    script::LuaState lua;
    LuaFramework::RegisterAllTypes();
    lua.RegisterClasses();
    lua.SetGlobal("d", d);
    // "end" is a reserved word in Lua, so that field has to be read with brackets and a string.
    lua.DoString(R"(
        d:AddDraw(Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(0, 5, 0))
        d:AddDraw(Engine.Vector3.New(0, 5, 0), Engine.Vector3.New(1, 5, 0))
        d.height = 2
        count = #d.m_data
        firstEnd = d.m_data[1]["end"]
    )");
    EXPECT_EQ(lua.GetGlobal<int>("count"), 2);
    EXPECT_EQ(lua.GetGlobal<Vector3>("firstEnd"), Vector3(0, 5, 0));
    EXPECT_FLOAT_EQ(d->height, 2);
    // The segments show up as gizmo lines once a frame has run.
    uitest::Frame();
    auto lines = Gizmos::Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Index 1 is the second segment here, unlike in the script. Its end point comes through
    // unchanged although height is 2.
    EXPECT_EQ(lines[1].to, Vector3(1, 5, 0));
    EXPECT_EQ(lines[1].color, Color::red());

    // Another frame is needed before the lines are read, and the empty result also shows that
    // those of the earlier frame don't linger.
    lua.DoString("d:ClearDraw()");
    uitest::Frame();
    EXPECT_TRUE(Gizmos::Lines().empty());
}
