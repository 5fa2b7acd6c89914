// UIBehaviour on a real canvas: its events and lifetime, sprites handed over by name,
// clicks of real buttons (pressed through the event system) routed to Lua functions,
// removed and cleared, and the pointer-over-UI query.
#include "BehaviourFixture.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/RectTransform.h"
#include "lua/behaviours/TexturesBehaviour.h"
#include "lua/behaviours/UIBehaviour.h"

using namespace behaviourtest;
using engine::Entity;
using engine::Input;
using engine::Ref;
using luatest::Frames;

namespace {

struct UIBehaviourTest : BehaviourTest {
    Ref<engine::RectTransform> canvas;
    Ref<UIBehaviour> ui;

    void SetUp() override
    {
        BehaviourTest::SetUp();
        engine::Screen::SetResolution(800, 600);
        auto go = Entity::Create("Canvas");
        canvas = go->AddComponent<engine::RectTransform>();
        go->AddComponent<engine::Canvas>();
        go->AddComponent<engine::UiRaycaster>();
        Entity::Create("EventSystem")->AddComponent<engine::EventSystem>();
        auto panel = engine::RectTransform::Create("MainPanel", canvas);
        panel->SetSizeDelta({800, 600});
        ui = panel->entity()->AddComponent<UIBehaviour>();
        Known("go", panel->entity());
        Known("comp", ui);
        lua().SetGlobal("ui", ui);
    }

    // A button of 200 x 100 on the canvas at pos from the screen's centre (400, 300),
    // known to scripts under its name.
    Ref<engine::Button> MakeButton(const std::string& name, engine::Vector2 pos)
    {
        auto rt = engine::RectTransform::Create(name, canvas);
        rt->SetSizeDelta({200, 100});
        rt->SetAnchoredPosition(pos);
        rt->entity()->AddComponent<engine::Image>();
        lua().SetGlobal(name, rt->entity());
        return rt->entity()->AddComponent<engine::Button>();
    }

    static void Click(engine::Vector2 at)
    {
        Frames(1);
        Input::SetMousePosition({at.x, at.y, 0});
        Input::PressMouseButton(0);
        Frames(1);
        Input::ReleaseMouseButton(0);
        Frames(1);
    }
};

constexpr engine::Vector2 kOk{400, 300};
constexpr engine::Vector2 kCancel{400, 100};

}  // namespace

TEST_F(UIBehaviourTest, PanelEventsAndTheDestroyOrder)
{
    MakeButton("Ok", {0, 0});
    // Contact functions are no events of a panel: they are not even cached.
    Run(R"(T = Recorder({"Awake", "GameOnEnable", "Start", "GameUpdate", "GameLateUpdate", "GameOnDisable",
                         "OnDestroy", "OnExit", "OnCollisionEnter", "AcceptsRaycast"}, "LoginView")
           known.T = T
           ui:AddLuaFunc(T)
           ui:AddClick(Ok, function(go) record("ok", go) end))");
    EXPECT_EQ(ui->mDictFunc.size(), 8u);
    EXPECT_EQ(ui->luaFile, "LoginView");
    Frames(1, 0.01f);  // no fixed step yet
    EXPECT_EQ(Trace(), (Seq{"Awake(T,go,comp)", "Start(T,go)", "GameUpdate(T,go)", "GameLateUpdate(T,go)"}));

    engine::Object::Destroy(ui->entity());
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"GameOnDisable(T,go)", "OnDestroy(T,go)", "OnExit(T,go)"}));
    EXPECT_EQ(ui->buttons.size(), 0u);
    Click(kOk);  // the button outlives the panel; its click went with the panel
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(Texts(engine::LogLevel::Error).empty());
}

TEST_F(UIBehaviourTest, SpritesAreHandedOverByName)
{
    auto texture = std::make_shared<engine::Texture2D>(64, 32);
    auto truck = engine::Sprite::Create(Ref<engine::Texture2D>(texture), {0, 0, 32, 32});
    truck->SetName("icon_truck");
    auto fuel = engine::Sprite::Create(Ref<engine::Texture2D>(texture), {32, 0, 32, 32});
    fuel->SetName("icon_fuel");
    ui->entity()->AddComponent<TexturesBehaviour>()->m_Textures = {truck, nullptr, fuel};
    Known("truck", truck);
    Known("fuel", fuel);
    Run(R"(T = {}
           function T.Awake(self) record("Awake", self.icon_truck, self.icon_fuel, self.icon_truck.pixelsPerUnit) end
           ui:AddLuaFunc(T))");
    EXPECT_EQ(Trace(), (Seq{"Awake(truck,fuel,100)"}));
}

TEST_F(UIBehaviourTest, ClicksAreRoutedRemovedAndCleared)
{
    auto ok = MakeButton("Ok", {0, 0});
    MakeButton("Cancel", {0, -200});
    int own = 0;
    ok->onClick.AddListener([&] { ++own; });  // a listener of the program's own
    Run(R"(ui:AddLuaFunc({})
           ui:AddClick(Ok, function(go) record("ok", go) end)
           ui:AddClick(Cancel, function(go) record("cancel", go) end))");
    Click(kOk);
    Click(kCancel);
    EXPECT_EQ(Trace(), (Seq{"ok(go:Ok)", "cancel(go:Cancel)"}));
    EXPECT_EQ(own, 1);

    // The map is keyed by name: a second "Ok" is refused and the first keeps its function.
    auto twin = engine::RectTransform::Create("Ok", canvas);
    twin->entity()->AddComponent<engine::Button>();
    lua().SetGlobal("Twin", twin->entity());
    Run(R"(local ok, err = pcall(ui.AddClick, ui, Twin, function() record("twin") end)
           refused = not ok and tostring(err)
           noButton = not pcall(ui.AddClick, ui, Engine.Entity.New("Label"), function() end)
           ui:AddClick(Engine.Entity.New("Nothing"), nil)  -- no function: nothing registered
           ui:RemoveClick(Engine.Entity.New("Stranger"))   -- never added: nothing happens)");
    EXPECT_NE(lua().GetGlobal<std::string>("refused").find("same key"), std::string::npos);
    EXPECT_TRUE(lua().GetGlobal<bool>("noButton"));  // an object without a button is refused too
    EXPECT_EQ(ui->buttons.Names(), (std::vector<std::string>{"Cancel", "Ok"}));
    Click(kOk);
    EXPECT_EQ(Trace(), (Seq{"ok(go:Ok)"}));

    Run("ui:RemoveClick(Ok)");
    Click(kOk);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(own, 3);  // only the Lua listener was taken off

    Run("ui:ClearClick()");
    Click(kCancel);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(ui->buttons.size(), 0u);

    // A cleared name can be routed again.
    Run(R"(ui:AddClick(Ok, function(go) record("again", go) end))");
    Click(kOk);
    EXPECT_EQ(Trace(), (Seq{"again(go:Ok)"}));
}

TEST_F(UIBehaviourTest, TheClickFunctionsErrorIsLoggedAndTheButtonKeepsWorking)
{
    MakeButton("Ok", {0, 0});
    Run(R"(n = 0
           ui:AddClick(Ok, function() n = n + 1; if n == 1 then error("bad click") end end))");
    Click(kOk);
    Click(kOk);
    EXPECT_EQ(lua().GetGlobal<int>("n"), 2);
    EXPECT_TRUE(Logged("bad click"));
}

TEST_F(UIBehaviourTest, ThePointerOverUIIsTheMouseOrTheFirstTouch)
{
    MakeButton("Ok", {0, 0});
    auto touched = [&] {
        Run("touched = ui:IsTouchedUI(); valid = ui:AcceptsRaycast(Engine.Vector2.New(1, 1), nil)");
        EXPECT_TRUE(lua().GetGlobal<bool>("valid"));
        return lua().GetGlobal<bool>("touched");
    };
    Input::SetMousePosition({kOk.x, kOk.y, 0});
    Frames(1);
    EXPECT_TRUE(touched());
    Input::SetMousePosition({20, 580, 0});
    Frames(1);
    EXPECT_FALSE(touched());

    engine::Application::SetPlatform(engine::Platform::Android);
    Input::SetMousePosition({kOk.x, kOk.y, 0});
    Frames(1);
    EXPECT_FALSE(touched());  // on a phone only fingers count
    Input::BeginTouch(3, kOk);
    Frames(1);
    EXPECT_TRUE(touched());
    Input::MoveTouch(3, {20, 580});
    Frames(1);
    EXPECT_FALSE(touched());
}
