// Panels: the LuaBehaviour that forwards a panel's creation, start and clicks to the Lua
// module named like the panel; panels built once from a real bundle under the UI root and
// closed; LuaHelper's managers, classes and relays.
#include "BehaviourFixture.h"
#include "bundles/ResourceManager.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiTypes.h"
#include "lua/behaviours/BaseBehaviour.h"
#include "pipeline/BundleWriter.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"
#include "shell/services/LuaBehaviour.h"
#include "shell/services/PanelManager.h"
#include "shell/Registration.h"

using namespace behaviourtest;
using engine::Entity;
using engine::Ref;
using LuaFramework::AppFacade;
using LuaFramework::LuaBehaviour;
using LuaFramework::PanelManager;
using luatest::Frames;

namespace {

// The functions take "..." so that the journal shows exactly what was passed: "Start()" proves
// that no argument came along, which named parameters would hide.
constexpr const char* kLoginModule = R"lua(
    LoginPanel = {}
    function LoginPanel.Awake(...) record("Awake", ...) end
    function LoginPanel.Start(...) record("Start", ...) end
    function LoginPanel.OnClick(...) record("OnClick", ...) end
)lua";

// The tests that load a panel call WriteLoginBundle before they initialize the ResourceManager, so
// the files are in place by then. The login module is loaded for every test, so any LuaBehaviour
// on an object called "LoginPanel" has functions to call.
struct PanelTest : BehaviourTest {
    void SetUp() override
    {
        // The base set-up comes first because Run needs the Lua state.
        BehaviourTest::SetUp();
        LuaFramework::RegisterAllTypes();
        Run(kLoginModule);
    }

    // "login.kestra" with the template "LoginPanel" (a root and its button), and the
    // manifest bundle that lists it, in the data directory.
    void WriteLoginBundle()
    {
        engine::TemplateDesc desc;
        engine::TemplateNode root;
        root.name = "LoginPanel";
        // Layer, position and scale are deliberately not the defaults. The panel test expects 0,
        // zero and one after creation, which can hold only if the manager resets them.
        root.layer = 5;
        root.position = {3, 4, 5};
        root.scale = {2, 2, 2};
        root.components.push_back({"BaseBehaviour", true, {}});
        engine::TemplateNode ok;
        ok.name = "OkButton";
        // The parent is an index into desc.nodes, so the root has to stay the first element of
        // that list.
        ok.parent = 0;
        ok.components.push_back({"Button", true, {}});
        desc.nodes = {root, ok};
        pipeline::BundleWriter panel;
        panel.AddTemplate("LoginPanel", desc);
        panel.WriteFile(LuaFramework::Places::DataDirectory() + "login.kestra");

        pipeline::BundleWriter manifest;
        manifest.AddManifest("AssetBundleManifest",
                             *engine::AssetBundleManifest::Build({{"login.kestra", false, {}, {}}}));
        manifest.WriteFile(LuaFramework::Places::DataDirectory() + "StreamingAssets");
    }
};

}  // namespace

TEST_F(PanelTest, LuaBehaviourForwardsToTheModuleNamedLikeItsObject)
{
    auto panel = Entity::Create("LoginPanel");
    Known("panel", panel);
    auto lb = panel->AddComponent<LuaBehaviour>();
    // Adding the component calls Awake with the object before any frame runs, while Start waits
    // for the first frame and gets no argument.
    EXPECT_EQ(Trace(), (Seq{"Awake(panel)"}));  // at once
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"Start()"}));

    auto button = Entity::Create("Ok");
    auto ok = button->AddComponent<engine::Button>();
    // Both calls end in the same Lua function, first without an argument and then with the clicked
    // object. The button was never given to Known, so the journal prints it as "go:Ok".
    lb->OnClick();
    lb->OnClickEvent(button);
    lua().SetGlobal("lb", lb);
    lua().SetGlobal("Ok", button);
    Run(R"(lb:AddClick(Ok, function(go) record("clicked", go) end))");
    ok->onClick.Invoke();
    EXPECT_EQ(Trace(), (Seq{"OnClick()", "OnClick(go:Ok)", "clicked(go:Ok)"}));
    // After removal the button's event is still invoked, but the Lua function must no longer hear
    // it.
    Run("lb:RemoveClick(Ok)");
    ok->onClick.Invoke();
    EXPECT_TRUE(Trace().empty());

    Run(R"(lb:AddClick(Ok, function(go) record("clicked", go) end))");
    // The click was added again just before, so that the panel has something to clear. The button
    // is not a child of the panel and survives it; a listener left behind would still answer the
    // Invoke below.
    engine::Object::Destroy(panel);
    Frames(1);
    EXPECT_TRUE(log->Contains("~LoginPanel was destroy!"));
    ok->onClick.Invoke();  // cleared with the panel
    EXPECT_TRUE(Trace().empty());
}

TEST_F(PanelTest, PanelsAreCreatedOnceFromTheirBundleAndClosed)
{
    WriteLoginBundle();
    auto& facade = AppFacade::Instance();
    facade.AddManager<LuaFramework::ResourceManager>(LuaFramework::ManagerName::Resource)->Initialize();
    auto panels = facade.AddManager<PanelManager>(LuaFramework::ManagerName::Panel);
    auto ui = Entity::Create("UIRoot");
    // The panel manager finds its parent by this tag; without such an object it makes no panel, as
    // a later test shows. The offset of 100 makes the zero local position checked below differ
    // from a zero world position.
    ui->SetTag("GuiCamera");
    ui->transform()->SetPosition({100, 0, 0});

    Run(R"(
        panels = LuaFramework.LuaHelper.GetPanelManager()
        made = 0
        local function created(go) made = made + 1; record("created", go) end
        panels:CreatePanel("Login", created)
        panels:CreatePanel("Login", created)  -- there already: nothing
    )");
    // Both lines are there without a frame having run, and Awake precedes the callback. The second
    // request adds neither line. "Login" has become the object "LoginPanel", loaded from
    // "login.kestra".
    EXPECT_EQ(Trace(), (Seq{"Awake(go:LoginPanel)", "created(go:LoginPanel)"}));
    ASSERT_EQ(ui->transform()->childCount(), 1);
    auto panel = ui->transform()->GetChild(0)->entity();
    EXPECT_EQ(panel->name(), "LoginPanel");
    EXPECT_EQ(panel->layer(), 0);  // "Default"
    EXPECT_EQ(panel->transform()->localPosition(), engine::Vector3::zero());
    EXPECT_EQ(panel->transform()->localScale(), engine::Vector3::one());
    // The template lists only BaseBehaviour, so this component was added by the manager, and it is
    // what forwarded Awake to the module.
    EXPECT_TRUE(panel->GetComponent<LuaBehaviour>());
    EXPECT_TRUE(panel->GetComponent<BaseBehaviour>());
    auto button = panel->transform()->Find("OkButton");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->entity()->GetComponent<engine::Button>());
    EXPECT_TRUE(log->Contains("CreatePanel::>> Login LoginPanel (Entity)"));
    EXPECT_TRUE(panels->Parent() == ui->transform());
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"Start()"}));

    // The second close finds no panel and must pass without harm. The reference is already empty
    // right after closing, while the child count is read only after a frame.
    Run(R"(panels:ClosePanel("Login")
           panels:ClosePanel("Login"))");
    EXPECT_FALSE(panel);
    Frames(1);
    EXPECT_EQ(ui->transform()->childCount(), 0);
    EXPECT_TRUE(log->Contains("~LoginPanel was destroy!"));

    // A panel without a bundle makes nothing and calls nothing.
    Run(R"(panels:CreatePanel("Shop", function(go) record("created", go) end))");
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(ui->transform()->childCount(), 0);
}

TEST_F(PanelTest, WithoutAUiRootNoPanelIsMade)
{
    // The bundle is valid here, so the missing root alone accounts for the absent panel.
    // CreatePanel is also called without a callback, and ClosePanel for a panel that never came to
    // be.
    WriteLoginBundle();
    auto& facade = AppFacade::Instance();
    facade.AddManager<LuaFramework::ResourceManager>(LuaFramework::ManagerName::Resource)->Initialize();
    auto panels = facade.AddManager<PanelManager>(LuaFramework::ManagerName::Panel);
    panels->CreatePanel("Login");
    panels->ClosePanel("Login");
    EXPECT_TRUE(Trace().empty());
    EXPECT_FALSE(Entity::Find("LoginPanel"));
    EXPECT_TRUE(Logged("GuiCamera"));
}

TEST_F(PanelTest, LuaHelperFindsManagersAndClassesAndRelaysData)
{
    // Only the panel manager is registered, so the sound and resource getters must return nil and
    // not raise an error.
    auto panels = AppFacade::Instance().AddManager<PanelManager>(LuaFramework::ManagerName::Panel);
    lua().SetGlobal("panels", panels);
    Run(R"(
        local H = LuaFramework.LuaHelper
        found = H.GetPanelManager() == panels and H.GetSoundManager() == nil and H.GetResManager() == nil
        util = H.GetType("LuaFramework.Util") == LuaFramework.Util and H.GetType("LuaFramework.Nothing") == nil
        H.OnCallLuaFunc("hello", function(data) record("bytes", data) end)
        H.OnCallLuaFunc("abc", nil)
        H.OnJsonCallFunc('{"name":"é😀"}', function(data) record("json", data) end)
    )");
    EXPECT_TRUE(lua().GetGlobal<bool>("found"));
    EXPECT_TRUE(lua().GetGlobal<bool>("util"));
    EXPECT_EQ(Trace(), (Seq{"bytes(hello)", "json({\"name\":\"é😀\"})"}));
    // The nil callback is allowed: its length, 3, is logged and nothing is called. The JSON length
    // counts UTF-16 units: 11 ASCII characters, 1 for "é" and 2 for the emoji make 14, whereas the
    // UTF-8 text has 17 bytes.
    EXPECT_EQ(Texts(engine::LogLevel::Warning), (Seq{"OnCallLuaFunc length:>>5", "OnCallLuaFunc length:>>3",
                                                     "OnJsonCallback data:>>{\"name\":\"é😀\"} lenght:>>14"}));
}
