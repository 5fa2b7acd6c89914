#pragma once
// Manager: builds UI panels from their bundles under the UI root (the object tagged
// "GuiCamera") and gives each a LuaBehaviour, so the Lua module named like the panel
// receives its creation, start and clicks.
#include <string>

#include "engine/core/Transform.h"
#include "script/LuaRef.h"
#include "shell/core/Base.h"

namespace LuaFramework {

class PanelManager : public Manager {
public:
    // The UI root's transform, found by the tag "GuiCamera" on first use; empty when no
    // scene object has that tag.
    engine::Ref<engine::Transform> Parent();

    // The panel name + "Panel" from the bundle lower-cased name + ".kestra", once: a panel
    // already under the root is not made again. func, when set, is called with the panel.
    void CreatePanel(const std::string& name, const script::LuaFunction& func = {});
    // Destroys the panel name + "Panel" under the root, when there is one.
    void ClosePanel(const std::string& name);

private:
    engine::Ref<engine::Entity> Panel(const std::string& assetName);

    engine::Ref<engine::Transform> parent;
};

}  // namespace LuaFramework
