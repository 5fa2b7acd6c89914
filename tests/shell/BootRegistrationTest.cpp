// After the real boot, every component type a script can name is registered: scripts add
// each one by its name and reach its registered fields, and a panel template from a
// packed bundle keeps its button.
#include <filesystem>
#include <fstream>
#include <set>

#include "BootFixture.h"
#include "bundles/ResourceManager.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Button.h"
#include "pipeline/ContentPacker.h"
#include "script/ClassInfo.h"
#include "shell/core/Base.h"
#include "shell/core/Places.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {
using BootRegistration = boottest::Booted;
}  // namespace

// Each exported component class by its script name: added, and every registered field
// read and written back through the class's properties.
TEST_F(BootRegistration, EveryComponentClassScriptsSeeIsAddedByNameWithItsFields)
{
    // Assigning c[f] to itself runs both the getter and the setter of the field. A field that is
    // registered but not exported raises an error, which reaches the C++ caller as a LuaException.
    lua->DoString(R"(
        function AddAndTouch(typeName, fields)
            local c = Engine.Entity.New("probe " .. typeName):AddComponent(typeName)
            for _, f in ipairs(fields) do c[f] = c[f] end
        end
    )");
    auto touch = lua->GetFunction("AddAndTouch");
    // Not added by name: made once by the start-up command and reached through the facade
    // (the managers), made with their scene object (the transform), or only derived from.
    const std::set<std::string> kNotAdded = {"Engine.Component",
                                             "Engine.Behaviour",
                                             "Engine.Transform",
                                             "LuaFramework.Base",
                                             "LuaFramework.View",
                                             "LuaFramework.Manager",
                                             "Tarvo.ABSystem.AssetBundleManager"};
    auto& registry = engine::TypeRegistry::Instance();
    std::set<std::string> checked;
    // Goes through the exported classes themselves and not a written list, so a newly exported
    // component is checked without a change here.
    for (const script::ClassInfo* c : script::ClassInfo::All()) {
        // Classes derived from Manager are left out by their type, which covers managers that the
        // set above does not name.
        if (!c->concreteComponent || kNotAdded.count(c->path) || c->IsA(script::ClassOf<Manager>())) continue;
        const auto* type = registry.Find(c->name());
        // The lookup by script name and the one by C++ type must give the same entry; otherwise
        // AddComponent could make a different type from the one exported. The null test comes
        // first because two failed lookups would also compare equal.
        if (!type || type != registry.Find(c->type)) {
            ADD_FAILURE() << c->path << " is not registered as " << c->name();
            continue;
        }
        std::vector<std::string> fields;
        for (auto& f : type->fields) fields.push_back(f.name);
        try {
            // A failure is recorded and the loop goes on, so one run reports every class with a
            // problem.
            touch.Call(c->name(), fields);
        } catch (const script::LuaException& e) {
            ADD_FAILURE() << c->path << ": " << e.what();
        }
        checked.insert(c->path);
    }
    // Guards against an empty pass: if the filters skipped too much, the loop would check nothing
    // and still succeed. These paths must have been reached.
    for (const char* path : {"PageView", "Engine.AudioSource", "SceneTransformExDetector", "QuadTreeStreamBehaviour",
                             "InjectionBehaviour", "LuaFramework.LuaBehaviour", "Spline", "Limit", "Engine.Animator"})
        EXPECT_TRUE(checked.count(path)) << path;
}

// Adds the types from Lua first, then looks at the same entities from C++. The two halves are
// joined by the entity name, "ui " followed by the type name.
TEST_F(BootRegistration, ScriptsAddTheUiTypesAndWidgetsByName)
{
    const std::vector<std::string> kNames = {"RectTransform",
                                             "Canvas",
                                             "CanvasScaler",
                                             "Image",
                                             "Text",
                                             "Button",
                                             "ScrollView",
                                             "EventSystem",
                                             "PageView",
                                             "PinchZoom",
                                             "UiPinchZoom",
                                             "CircleRaycastMask",
                                             "IrregularRaycastMask",
                                             "PhotoStick",
                                             "SaveRenderTexture",
                                             "DrawGizmosBehaviour",
                                             "FPSCounter",
                                             "AudioSource"};
    // The vector crosses as a Lua array, so the script and the C++ loop below work from the same
    // list.
    lua->SetGlobal("names", kNames);
    lua->DoString(R"(
        missing = {}
        for _, name in ipairs(names) do
            local ok = pcall(function() Engine.Entity.New("ui " .. name):AddComponent(name) end)
            if not ok then missing[#missing + 1] = name end
        end
    )");
    // Each name ran in its own pcall, so all the failing ones are collected, and comparing with an
    // empty list prints them.
    EXPECT_EQ(lua->GetGlobal<std::vector<std::string>>("missing"), std::vector<std::string>{});
    auto& registry = engine::TypeRegistry::Instance();
    for (auto& name : kNames) {
        auto go = engine::Entity::Find("ui " + name);
        ASSERT_TRUE(go) << name;
        bool found = false;
        // An entity can carry other components too, so all are searched for one whose registered
        // name matches. Components without a registry entry are passed over.
        for (auto& c : go->components()) found = found || (registry.Of(*c) && registry.Of(*c)->name == name);
        EXPECT_TRUE(found) << name;
    }
}

// Follows a template the whole way: described in JSON, packed into a bundle, copied to where the
// game reads its data, and opened as a panel by a script.
TEST_F(BootRegistration, APackedPanelTemplateKeepsItsButton)
{
    auto content = root / "content";
    fs::create_directories(content);
    // The parent value 0 is the place of LoginPanel in the objects list. The stream is a
    // temporary, so the file is written out and closed at the end of this statement, before Pack
    // reads it.
    std::ofstream(content / "content.json") << R"({"plainBundles": [{"name": "login", "assets": [
        {"name": "LoginPanel", "kind": "template", "objects": [
          {"name": "LoginPanel"},
          {"name": "OkButton", "parent": 0,
           "components": [{"type": "Image"}, {"type": "Button", "fields": {"interactable": false}}]}]}]}]})";
    pipeline::PackOptions options;
    options.outDir = (root / "out").string();
    pipeline::ContentPacker::Pack((content / "content.json").string(), options);
    fs::create_directories(Places::DataDirectory());
    // The path is joined without a separator, so DataDirectory has to end with one. Overwriting is
    // allowed because copy_file would otherwise throw if the file is already there.
    for (auto* file : {"login.kestra", "StreamingAssets"})
        fs::copy_file(root / "out" / file, Places::DataDirectory() + file, fs::copy_options::overwrite_existing);
    // Comes after the copying, so the bundle and the StreamingAssets file are in place when the
    // resource manager initializes.
    AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource)->Initialize();
    engine::Entity::Create("UIRoot")->SetTag("GuiCamera");

    lua->DoString(R"(LuaFramework.LuaHelper.GetPanelManager():CreatePanel("Login"))");
    // The script asked for "Login" and the entity is called "LoginPanel". No frame is stepped in
    // between, so the panel must exist as soon as CreatePanel returns.
    auto panel = engine::Entity::Find("LoginPanel");
    ASSERT_TRUE(panel);
    auto ok = panel->transform()->Find("OkButton");
    ASSERT_TRUE(ok);
    auto button = ok->entity()->GetComponent<engine::Button>();
    ASSERT_TRUE(button);
    // The false value comes from the JSON, so this shows that the field's content survived packing
    // and loading, not just the component.
    EXPECT_FALSE(button->interactable);
    // The log has been captured since SetUp, so a warning about this template raised at any point
    // of the loading would be found here.
    for (auto& warning : log->Texts(engine::LogLevel::Warning))
        EXPECT_EQ(warning.find("Template 'LoginPanel'"), std::string::npos) << warning;
}
