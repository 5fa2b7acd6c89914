#pragma once
// What the two scripted components share: a script table attached to the component, the
// table's functions cached by name once per attachment, and the calls of those functions
// when the engine reports events. The host is the engine base of the component
// (engine::Behaviour for world objects, View for UI panels).
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "script/LuaRef.h"
#include "script/Stack.h"
#include "script/StateCore.h"

namespace LuaFramework {

// Whether the current pointer is over a UI object: on a mobile platform the first touch
// (false without one), elsewhere the mouse.
bool IsPointerOverUI();

// The message handler under the components' calls into Lua. A pass of the frame calls
// the per-frame functions of many tables in a row (FrameCall): the first call of such a
// run pushes the handler and leaves it on the stack for the others, and the run takes it
// off when it ends. Between the calls of a run nothing else runs, and each protected call
// leaves the stack as it found it, so the handler is still on top. Any other call (an
// event, a call from inside a Lua call) brings a handler for itself alone.
class CallHandler final : public engine::DirectRunScope {
public:
    static CallHandler& Shared() { return shared_; }

    // Readies a handler for a call from the stack top `top` of core's state: returns its
    // index, and in `restore` the top to go back to after the call. Only the frame loop's
    // own calls start a run.
    int Ready(script::StateCore& core, int top, bool frameLoop, int& restore)
    {
        if (depth_ == 0 && top == index_ && &core == core_.get()) {
            restore = top;
            return top;
        }
        return Push(core, top, frameLoop, restore);
    }
    // Around the protected call: a call made from inside it is not part of the run.
    void Enter() { ++depth_; }
    void Leave() { --depth_; }
    void EndRun() noexcept override;

private:
    int Push(script::StateCore& core, int top, bool frameLoop, int& restore);

    static CallHandler shared_;
    std::shared_ptr<script::StateCore> core_;  // of the run's handler; null outside a run
    int index_ = 0;
    int depth_ = 0;
};

// Turns the failure of a protected call, its message on top of the stack, into the
// runtime's LuaException, leaving the stack at `restore`.
[[noreturn]] void RaiseCallError(lua_State* L, int restore);

// Calls the function in registry slot fn with (table, scene object, extra...) of the
// registry slots of a component, under the shared handler; frameLoop for the frame loop's
// own calls.
template <class... X>
[[gnu::always_inline]] inline void CallSlots(bool frameLoop, script::StateCore& core, int fn, int table, int object,
                                             const X&... extra)
{
    lua_State* L = core.L;
    CallHandler& calls = CallHandler::Shared();
    int restore = 0;
    const int handler = calls.Ready(core, lua_gettop(L), frameLoop, restore);
    calls.Enter();
    script::ScriptCall call(&core);
    try {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_rawgeti(L, LUA_REGISTRYINDEX, table);
        lua_rawgeti(L, LUA_REGISTRYINDEX, object);
        script::PushAll(L, extra...);
        if (lua_pcall(L, 2 + static_cast<int>(sizeof...(X)), 0, handler) != 0) RaiseCallError(L, restore);
    } catch (...) {
        calls.Leave();
        lua_settop(L, restore);
        throw;
    }
    calls.Leave();
    // The call took the function and its arguments: the handler is on top.
    if (restore != handler) lua_settop(L, restore);
}

template <class Host>
class ScriptedBehaviour : public Host {
    static constexpr std::size_t kMaxSlots = 18;
    // The registry slots of the cached functions by their position in FunctionNames()
    // (LUA_NOREF where the table has none), of the table and of the scene object's Lua
    // value. mDictFunc, m_table and objectValue_ own them.
    std::array<int, kMaxSlots> fnRefs_ = Unset();
    int tableRef_ = LUA_NOREF;
    int objectRef_ = LUA_NOREF;
    script::LuaRef objectValue_;
    std::shared_ptr<script::StateCore> core_;

public:
    // The frame loop calls FixedUpdate, Update and LateUpdate only while the attached
    // table has their functions, and then calls the functions straight from the
    // registry slots it is handed (FrameCall), not through the virtual functions.
    ScriptedBehaviour()
    {
        this->SetFrameHooks(engine::Behaviour::kNoFrameHooks);
        this->SetDirectHook(&FrameCall, {});
    }

    // Read-only to the rest of the program: the frame loop follows the attachment itself.
    bool loadLuaSucc = false;
    // The script class name, from the table's "__cname".
    std::string luaFile;
    std::map<std::string, script::LuaFunction, std::less<>> mDictFunc;
    script::LuaTable m_table;

    // Attaches a script table: the old one is detached ("OnExit"), the new one's functions
    // are cached and its "Awake" is called. The same table again changes nothing.
    void AddLuaFunc(const script::LuaTable& luaTable);
    script::LuaTable getTable() const { return m_table; }
    bool IsTouchedUI() const { return IsPointerOverUI(); }

    bool init();
    void clearFunc();
    // Calls the cached function of that name with the arguments; nothing while detached or
    // when the table does not define it.
    template <class... A>
    void CallLuaFunction(std::string_view name, const A&... args)
    {
        // A copy: the function may attach another table, which lets the cached one go.
        if (const script::LuaFunction* f = Find(name)) script::LuaFunction(*f).Call(args...);
    }
    bool AddFunc(std::string_view name);
    // "class.function", for reports.
    std::string GetTableName(std::string_view name) const;

protected:
    // The names this kind of component looks for, in the order it caches them.
    virtual std::span<const char* const> FunctionNames() const = 0;
    // Hands the component's own resources to a table being attached (after injections).
    virtual void HandOver(const script::LuaTable& table) {}

    // The cached function of that name, when it may be called now.
    const script::LuaFunction* Find(std::string_view name)
    {
        if (!Callable()) return nullptr;
        auto it = mDictFunc.find(name);
        return it == mDictFunc.end() ? nullptr : &it->second;
    }
    // The position of a name in FunctionNames(), or -1.
    int SlotOf(std::string_view name) const;

    // Calls the function at that position of FunctionNames() with (table, scene object,
    // extra...), for the events (the frame loop's own calls go through FrameCall): the
    // registry slots of the function, the table and the scene object's Lua value are kept
    // in the component at attachment, so a call is an array index, registry reads and the
    // protected call, and arguments are pushed only once the function is known to exist.
    template <class... X>
    void CallWithObject(int slot, const X&... extra)
    {
        if (slot < 0 || fnRefs_[static_cast<std::size_t>(slot)] == LUA_NOREF || !Callable()) return;
        CallSlots(false, *core_, fnRefs_[static_cast<std::size_t>(slot)], tableRef_, objectRef_, extra...);
    }

    // The destruction sequence: "OnDestroy", then the table is detached. It is detached
    // even when "OnDestroy" fails, so "OnExit" still comes and the references are let go.
    void DestroyTable();

    // World objects detach a table whose Lua state has gone; UI panels do not check.
    bool clearsLostTable_ = false;

private:
    // Whether the attached table's functions may be called now; a table whose Lua state
    // has gone is detached here when the component is one that checks.
    bool Callable()
    {
        if (!loadLuaSucc) return false;
        if (!core_ || !core_->alive()) {
            if (clearsLostTable_) clearFunc();
            return false;
        }
        return true;
    }
    // Disposes the table and the cached functions.
    void Forget();

    // The words handed to the frame loop: the state, the table's and the scene object's
    // registry slots, then the functions of FixedUpdate, Update and LateUpdate.
    enum : int { kTableWord, kObjectWord, kFrameFunctionWord };
    static constexpr int FrameWordOf(engine::Behaviour::FrameHook hook)
    {
        return hook == engine::Behaviour::kFixedUpdate ? 0 : hook == engine::Behaviour::kUpdate ? 1 : 2;
    }
    // Hands the frame loop the per-frame functions now cached and where to find them.
    void PublishFrameHooks();
    static void FrameCall(engine::Behaviour& self, engine::Behaviour::FrameHook hook,
                          const engine::Behaviour::HookWords& words);

    static constexpr std::array<int, kMaxSlots> Unset()
    {
        std::array<int, kMaxSlots> a{};
        a.fill(LUA_NOREF);
        return a;
    }
};

}  // namespace LuaFramework
