#pragma once
// What every handle into one Lua state shares: the state itself (null once it is closed)
// and the few registry slots the runtime keeps. Handles hold it by shared_ptr, so a handle
// that outlives its state finds it closed instead of touching freed memory.
#include <memory>

#include "engine/core/Behaviour.h"
#include "script/Lua.h"

namespace script {

class LuaState;

struct StateCore {
    lua_State* L = nullptr;
    LuaState* owner = nullptr;
    int tracebackRef = LUA_NOREF;
    // The component whose step routines carry the scripts' coroutines.
    std::weak_ptr<engine::Behaviour> routineHost;

    bool alive() const { return L != nullptr; }
    // The core of the state a lua_State (or one of its threads) belongs to.
    static StateCore* Of(lua_State* L);
    static std::shared_ptr<StateCore> SharedOf(lua_State* L);
};

// Calls the value below the nargs arguments on top of L's stack with the runtime's
// traceback handler. On failure the stack is restored and a LuaException carrying the
// message and traceback is thrown.
void ProtectedCall(lua_State* L, int nargs, int nresults);

// Pushes the traceback handler; with it below a function and its arguments,
// CallWithHandler avoids moving the stack around (the hot path of calls by name).
void PushTracebackHandler(lua_State* L);
// Calls the function below nargs arguments with the handler at handlerIdx; the handler
// stays. Throws LuaException like ProtectedCall.
void CallWithHandler(lua_State* L, int nargs, int nresults, int handlerIdx);

// The message handler installed by ProtectedCall: turns an error value into one text of
// message and traceback.
int TracebackHandler(lua_State* L);

}  // namespace script
