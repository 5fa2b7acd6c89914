#pragma once
// Forwards the engine's beats to the scripts' UpdateBeat, LateUpdateBeat and
// FixedUpdateBeat events (with the frame's delta time and unscaled delta time; the fixed
// step's delta for FixedUpdateBeat). The state must have been started.
#include <memory>

#include "engine/core/Behaviour.h"
#include "script/LuaRef.h"

namespace script {

class LuaState;

class LuaLooper : public engine::Behaviour {
public:
    void SetLuaState(LuaState* state);
    LuaState* luaState() const { return state_; }

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    void Beat(const LuaFunction& fn, float dt, float unscaled);
    LuaState* state_ = nullptr;
    LuaFunction update_, lateUpdate_, fixedUpdate_;
};

}  // namespace script
