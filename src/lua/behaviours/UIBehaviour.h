#pragma once
// The scripted component of UI panels: like GameBehaviour for the frame and lifetime
// events, and it routes button clicks to Lua functions. Sprites of a TexturesBehaviour on
// the same object are handed to the table by name.
#include "engine/render/Camera.h"
#include "lua/behaviours/FuncName.h"
#include "lua/behaviours/LuaClickMap.h"
#include "lua/behaviours/ScriptedBehaviour.h"
#include "shell/core/Base.h"

class UIBehaviour : public LuaFramework::ScriptedBehaviour<LuaFramework::View> {
public:
    using FuncName = LuaFramework::UIBehaviourFuncName;

    LuaFramework::LuaClickMap buttons;

    void AddClick(const engine::Ref<engine::Entity>& go, const script::LuaFunction& luafunc)
    {
        buttons.Add(go, luafunc);
    }
    void RemoveClick(const engine::Ref<engine::Entity>& go) { buttons.Remove(go); }
    void ClearClick() { buttons.Clear(); }
    // Always true: a query for scripts; the component is no hit-test filter.
    bool AcceptsRaycast(engine::Vector2 screenPoint, const engine::Ref<engine::Camera>& eventCamera) const
    {
        return true;
    }

    void OnEnable() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDisable() override;
    // The clicks are cleared, "OnDestroy" is called, then the table is detached.
    void OnDestroy() override;

protected:
    std::span<const char* const> FunctionNames() const override { return FuncName::All; }

private:
    static consteval int At(std::string_view name)
    {
        const int slot = LuaFramework::SlotIn(FuncName::All, name);
        if (slot < 0) throw "not a function name of this component";
        return slot;
    }
    void HandOver(const script::LuaTable& table) override;
};
