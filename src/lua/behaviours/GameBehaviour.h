#pragma once
// The scripted component of world objects: a script hands it a table and from then on the
// engine's events for the object call the table's functions of the names in FuncName,
// with the table and the scene object first.
#include "engine/physics/Collision.h"
#include "lua/behaviours/FuncName.h"
#include "lua/behaviours/ScriptedBehaviour.h"

class GameBehaviour : public LuaFramework::ScriptedBehaviour<engine::Behaviour> {
public:
    using FuncName = LuaFramework::GameBehaviourFuncName;

    GameBehaviour() { clearsLostTable_ = true; }

    void OnEnable() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDisable() override;
    // "OnDestroy", then the table is detached ("OnExit").
    void OnDestroy() override;
    void OnCollisionEnter(const engine::Collision& collision) override;
    void OnCollisionStay(const engine::Collision& collision) override;
    void OnCollisionExit(const engine::Collision& collision) override;
    void OnTriggerEnter(const engine::Ref<engine::Collider>& other) override;
    void OnTriggerStay(const engine::Ref<engine::Collider>& other) override;
    void OnTriggerExit(const engine::Ref<engine::Collider>& other) override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    // The animation IK pass of one animator layer.
    void OnAnimatorIK(int layerIndex) override;

protected:
    std::span<const char* const> FunctionNames() const override { return FuncName::All; }

private:
    static consteval int At(std::string_view name)
    {
        const int slot = LuaFramework::SlotIn(FuncName::All, name);
        if (slot < 0) throw "not a function name of this component";
        return slot;
    }
};
