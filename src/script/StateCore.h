#pragma once
// What every handle into one Lua state shares: the state itself (null once it is closed)
// and the few registry slots the runtime keeps. Handles hold it by shared_ptr, so a handle
// that outlives its state finds it closed instead of touching freed memory.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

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

    // The sandbox's state (see Sandbox.h). Scripts are read as source only.
    bool textOnly = false;
    // Calls from C++ into the state now running, how many outermost calls there have been,
    // and the name of the current outermost call when it was made by name.
    int callDepth = 0;
    std::uint64_t callSerial = 0;
    std::string_view callName;
    // The watchdog: the time a call may run (zero: no watchdog), the outermost call it
    // times and since when, and whether it is stopping that call.
    std::chrono::steady_clock::duration callLimit{};
    std::uint64_t timedSerial = 0;
    std::chrono::steady_clock::time_point timedSince;
    bool stopping = false;
    // The memory limit's accounting, while one is set.
    struct MemoryLimit;
    std::shared_ptr<MemoryLimit> memory;

    bool alive() const { return L != nullptr; }
    // The core of the state a lua_State (or one of its threads) belongs to.
    static StateCore* Of(lua_State* L);
    static std::shared_ptr<StateCore> SharedOf(lua_State* L);
};

// Ends the watchdog's stop of a call once the outermost call is over.
void EndStop(StateCore& core);

// Marks a call from C++ into the state for the watchdog, which times the outermost one.
class ScriptCall {
public:
    explicit ScriptCall(StateCore* core, std::string_view name = {}) : core_(core)
    {
        if (core_ && core_->callDepth++ == 0) {
            ++core_->callSerial;
            core_->callName = name;
        }
    }
    ~ScriptCall()
    {
        if (core_ && --core_->callDepth == 0 && core_->stopping) EndStop(*core_);
    }
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

private:
    StateCore* core_;
};

// Loads a script's bytes as a chunk, as source only when the state's sandbox says so.
int LoadScript(lua_State* L, const void* bytes, std::size_t size, const char* chunkName);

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

// Calls the function below nargs arguments with the message handler just below it (as
// LuaFunction pushes them); the handler leaves with the call, the results stay. Throws
// LuaException like ProtectedCall, with the stack as it was below the handler.
void CallBelowHandler(StateCore& core, int nargs, int nresults);

// The message handler installed by ProtectedCall: turns an error value into one text of
// message and traceback.
int TracebackHandler(lua_State* L);

}  // namespace script
