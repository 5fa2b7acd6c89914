/*
 * Hands the engine's frame and fixed-step callbacks to three Lua functions held as handles.
 * SetLuaState looks them up once, so the state must be started before that call; afterwards the
 * callbacks go through Beat, which skips a null handle.
 */
#include "script/LuaLooper.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "script/LuaState.h"
#include "script/Stack.h"

namespace script {

void LuaLooper::SetLuaState(LuaState* state)
{
    state_ = state;
    update_ = lateUpdate_ = fixedUpdate_ = {};
    if (!state || state->IsDisposed()) return;
    lua_State* L = state->L();
    lua_getfield(L, LUA_REGISTRYINDEX, "script.beats");
    if (lua_istable(L, -1)) {
        LuaTable beats(L, -1);
        update_ = beats.GetFunction("Update");
        lateUpdate_ = beats.GetFunction("LateUpdate");
        fixedUpdate_ = beats.GetFunction("FixedUpdate");
    } else {
        // The handles stay null here, so the callbacks do nothing until SetLuaState is called
        // again.
        engine::Log::Error("LuaLooper: the Lua state was not started");
    }
    lua_pop(L, 1);
}

void LuaLooper::Beat(const LuaFunction& fn, float dt, float unscaled)
{
    if (!fn) return;
    try {
        fn.Call(dt, unscaled);
    } catch (const std::exception& e) {
        // The error ends here, so the next beat calls the function again.
        engine::Log::Error(e.what());
    }
}

void LuaLooper::Update() { Beat(update_, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()); }
void LuaLooper::LateUpdate() { Beat(lateUpdate_, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()); }
void LuaLooper::FixedUpdate() { Beat(fixedUpdate_, engine::Time::fixedDeltaTime(), engine::Time::fixedDeltaTime()); }

void LuaLooper::OnDestroy()
{
    update_ = lateUpdate_ = fixedUpdate_ = {};
    state_ = nullptr;
}

}  // namespace script
