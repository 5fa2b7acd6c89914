/*
 * Builds UI panels from bundle assets under one tagged root object and destroys them by name. The
 * root's children are the only record of which panels exist: creating and closing both search them
 * by name, so there is no separate list to keep in step. A missing root, manager or asset ends the
 * creation before anything is added to the scene.
 */
#include "shell/services/PanelManager.h"

#include "bundles/ResourceManager.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "script/Stack.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/services/LuaBehaviour.h"

namespace LuaFramework {

namespace {
constexpr const char* kUiRootTag = "GuiCamera";
// The engine's built-in first layer, "Default".
constexpr int kDefaultLayer = 0;

// Changes only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, pass
// through.
std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

engine::Ref<engine::Transform> PanelManager::Parent()
{
    // Only a found root is kept, so while none is tagged each call searches again and a root that
    // appears later is picked up.
    if (!parent)
        if (auto go = engine::Entity::FindByTag(kUiRootTag)) parent = go->transform();
    return parent;
}

engine::Ref<engine::Entity> PanelManager::Panel(const std::string& assetName)
{
    auto root = Parent();
    if (!root) return nullptr;
    // A direct child by its whole name (a name with "/" is no path here).
    for (int i = 0; i < root->childCount(); ++i) {
        auto child = root->GetChild(i);
        if (child && child->entity()->name() == assetName) return child->entity();
    }
    return nullptr;
}

void PanelManager::CreatePanel(const std::string& name, const script::LuaFunction& func)
{
    // For the name "Login" the asset is "LoginPanel" and the bundle "login.kestra"; only the
    // bundle's name is lower-cased.
    std::string assetName = name + "Panel";
    std::string bundleName = Lower(name) + ".kestra";
    auto root = Parent();
    if (!root) {
        engine::Log::Error("CreatePanel: no scene object is tagged GuiCamera to hold the panel " + assetName);
        return;
    }
    // Checked before the load, so a repeated call loads nothing and does not call func.
    if (Panel(assetName)) return;

    auto resources = AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource);
    if (!resources) return;
    engine::Ref<engine::Entity> panelTemplate;
    try {
        panelTemplate = resources->LoadAsset<engine::Entity>(bundleName, assetName);
    } catch (const engine::Exception& e) {
        engine::Log::Error("CreatePanel: " + std::string(e.what()));
        return;
    }
    if (!panelTemplate) return;

    auto go = engine::Entity::Instantiate(panelTemplate);
    // Panel finds the copy by exactly this name, so without it a second call would build another
    // and ClosePanel would miss it.
    go->SetName(assetName);
    go->SetLayer(kDefaultLayer);
    go->transform()->SetParent(root, true);
    go->transform()->SetLocalScale(engine::Vector3::one());
    go->transform()->SetLocalPosition(engine::Vector3::zero());
    go->AddComponent<LuaBehaviour>();
    // Called last, so the script gets the panel named, placed and with its LuaBehaviour attached.
    if (!func.IsNull()) func.Call(go);
    engine::Log::Warning("CreatePanel::>> " + name + " " + panelTemplate->name() + " (" + panelTemplate->TypeName() +
                         ")");
}

void PanelManager::ClosePanel(const std::string& name)
{
    if (auto panel = Panel(name + "Panel")) engine::Object::Destroy(panel);
}

}  // namespace LuaFramework
