#pragma once
// The component a panel gets from the panel manager: it forwards the panel's creation,
// start and clicks to the Lua module whose global name is the panel object's name
// (module."Awake"(object), module."Start"(), module."OnClick"(...)), through the script call
// by name, and routes button clicks to Lua functions.
#include <string>

#include "lua/behaviours/LuaClickMap.h"
#include "shell/core/Base.h"

namespace LuaFramework {

class LuaBehaviour : public View {
public:
    // Kept for the scripts; the component does not use it.
    std::string data;
    LuaClickMap buttons;

    void Awake() override;
    void Start() override;
    void OnClick();
    void OnClickEvent(const engine::Ref<engine::Entity>& go);

    void AddClick(const engine::Ref<engine::Entity>& go, const script::LuaFunction& luafunc)
    {
        buttons.Add(go, luafunc);
    }
    void RemoveClick(const engine::Ref<engine::Entity>& go) { buttons.Remove(go); }
    void ClearClick() { buttons.Clear(); }

    // Clicks cleared, memory cleaned up, and "~<name> was destroy!" logged.
    void OnDestroy() override;
};

}  // namespace LuaFramework
