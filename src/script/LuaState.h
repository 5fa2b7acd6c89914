#pragma once
// The Lua state: one interpreter with the standard libraries, the exported classes, the
// runtime's support (value types, beats for the looper, routines for waiting scripts) and
// the hooks through which `require`, `dofile` and DoFile read scripts from the current
// ScriptLoader. Every call into Lua is protected: a Lua error reaches C++ as a
// LuaException with the message and the traceback.
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/Any.h"
#include "script/DottedNames.h"
#include "script/LuaException.h"
#include "script/LuaRef.h"
#include "script/Stack.h"
#include "script/StateCore.h"

namespace engine {
class Behaviour;
}

namespace script {

class LuaState {
public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return core_->L; }
    const std::shared_ptr<StateCore>& core() const { return core_; }
    bool IsDisposed() const { return !core_->alive(); }

    // Calls a native library's open function through the state and drops what it leaves.
    void OpenLibs(lua_CFunction open);
    // Opens a native module and stores its table in package.loaded under name.
    void OpenModule(const char* name, lua_CFunction open);

    // Creates the Lua side of every class described so far (again for new ones).
    void RegisterClasses();
    // The host component of the routines that scripts start with coroutine.start.
    void SetRoutineHost(const std::shared_ptr<engine::Behaviour>& host);

    // Runs the runtime's own support scripts (beats, events). Idempotent.
    void Start();
    bool started() const { return started_; }

    // Adds an absolute folder to the current loader's search paths as folder + "/?.lua".
    // Throws LuaException "<path> is not a full path" for a relative one.
    void AddSearchPath(const std::string& fullPath);

    // Runs a script file found by the loader. Throws LuaException when it is missing
    // ("cannot open <name>"), does not compile or fails.
    void DoFile(const std::string& fileName);
    // Runs a script file and returns the table it yields (null when it yields none).
    LuaTable DoLocalFile(const std::string& fileName);
    // Runs source text.
    void DoString(std::string_view code, const std::string& chunkName = "chunk");
    // require(name) and the module's table (null when it is not a table).
    LuaTable Require(const std::string& name);

    // The function (or table) at a global dotted path ("Game.OnInitOK"); null when there is
    // none, which is logged.
    LuaFunction GetFunction(std::string_view name, bool logMiss = true);
    LuaTable GetTable(std::string_view name);
    template <class T>
    T GetGlobal(std::string_view name)
    {
        Push(name);
        T v = Stack<T>::Get(L(), -1);
        lua_pop(L(), 1);
        return v;
    }
    template <class T>
    void SetGlobal(const std::string& name, const T& value)
    {
        Stack<T>::Push(L(), value);
        lua_setfield(L(), LUA_GLOBALSINDEX, name.c_str());
    }

    // Calls the global function at a dotted path with the arguments in order. False when
    // there is no such function (the miss is logged and nothing is called).
    bool Call(std::string_view name, std::span<const Any> args);
    bool Call(std::string_view name, std::initializer_list<Any> args)
    {
        return Call(name, std::span<const Any>(args.begin(), args.size()));
    }
    template <class... A>
    bool CallArgs(std::string_view name, const A&... args);

    // One full collection.
    void Collect();
    std::size_t MemoryBytes() const;
    // Closes the state; every handle into it becomes null.
    void Dispose();

private:
    // Pushes the value at a dotted global path (nil when a level is missing) and returns
    // its Lua type.
    int Push(std::string_view dotted);
    // The start of a call by name: pushes the function at a dotted path above the tables
    // that lead to it; false (and the miss logged) when there is none. Either way the
    // caller restores the stack's top.
    bool PushCallee(std::string_view dotted);
    // With the traceback handler at top + 1 and the callee and its arguments above it:
    // calls, and restores the stack to top whether the call returns or throws.
    static void FinishCall(lua_State* L, int top, int nargs);
    static void LogMissingFunction(std::string_view name);
    void LoadChunk(const std::string& name);

    std::shared_ptr<StateCore> core_;
    DottedNames names_;
    bool started_ = false;
};

template <class... A>
bool LuaState::CallArgs(std::string_view name, const A&... args)
{
    lua_State* L = this->L();
    if (!L) throw LuaException("the Lua state is closed");
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core_->tracebackRef);
    if (!PushCallee(name)) {
        lua_settop(L, top);
        return false;
    }
    try {
        PushAll(L, args...);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    ScriptCall call(core_.get(), name);
    FinishCall(L, top, sizeof...(A));
    return true;
}

}  // namespace script
