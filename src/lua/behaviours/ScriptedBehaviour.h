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

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/World.h"
#include "script/LuaRef.h"
#include "script/Stack.h"
#include "script/StateCore.h"

namespace LuaFramework {

// Whether the current pointer is over a UI object: on a mobile platform the first touch
// (false without one), elsewhere the mouse.
bool IsPointerOverUI();

// The message handler under the components' calls into Lua. A pass of the frame calls
// the functions of many tables in a row: the first call pushes a handler of its own and
// leaves it on the stack for the others, and the pass takes it off when it ends. A call
// that does not find it on top of the stack (another Lua state, outside a pass, from
// inside a Lua call) brings a handler for itself alone.
class CallHandler final : public engine::PassScope {
public:
    static CallHandler& Shared() { return shared_; }

    // Readies a handler for a call from the stack top `top` of core's state: returns its
    // index, and in `restore` the top to go back to after the call.
    int Ready(const std::shared_ptr<script::StateCore>& core, int top, int& restore)
    {
        if (top == index_ && top > 0 && core.get() == core_.get() && lua_topointer(core->L, top) == handler_) {
            restore = top;
            return top;
        }
        return Push(core, top, restore);
    }
    void EndPass() noexcept override;

private:
    int Push(const std::shared_ptr<script::StateCore>& core, int top, int& restore);

    static CallHandler shared_;
    std::shared_ptr<script::StateCore> core_;
    int index_ = 0;
    // The pass's handler, told apart by identity: a closure of its own.
    const void* handler_ = nullptr;
};

template <class Host>
class ScriptedBehaviour : public Host {
    // What a per-frame call reads comes first, right after the engine's own state, so
    // that a pass over many components reads one short stretch of each.
    static constexpr std::size_t kMaxSlots = 18;
    std::shared_ptr<script::StateCore> core_;
    // The registry slots of the table, of the scene object's Lua value and of the cached
    // functions by their position in FunctionNames() (LUA_NOREF where the table has
    // none). m_table, objectValue_ and mDictFunc own them.
    int tableRef_ = LUA_NOREF;
    int objectRef_ = LUA_NOREF;

public:
    bool loadLuaSucc = false;

private:
    std::array<int, kMaxSlots> fnRefs_ = Unset();
    script::LuaRef objectValue_;

public:
    // The frame loop calls the per-frame hooks only while the attached table has their
    // functions.
    ScriptedBehaviour() { this->SetFrameHooks(engine::Behaviour::kNoFrameHooks); }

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
    // extra...). The per-frame path: the registry slots of the function, the table and
    // the scene object's Lua value are kept in the component at attachment, so a call is
    // an array index, registry reads and the protected call, and arguments are pushed
    // only once the function is known to exist.
    template <class... X>
    void CallWithObject(int slot, const X&... extra)
    {
        if (slot < 0 || fnRefs_[static_cast<std::size_t>(slot)] == LUA_NOREF || !Callable()) return;
        lua_State* L = core_->L;
        int restore = 0;
        const int handler = CallHandler::Shared().Ready(core_, lua_gettop(L), restore);
        try {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fnRefs_[static_cast<std::size_t>(slot)]);
            lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef_);
            lua_rawgeti(L, LUA_REGISTRYINDEX, objectRef_);
            script::PushAll(L, extra...);
            script::CallWithHandler(L, 2 + static_cast<int>(sizeof...(X)), 0, handler);
        } catch (...) {
            lua_settop(L, restore);
            throw;
        }
        // The call took the function and its arguments: the handler is on top.
        if (restore != handler) lua_settop(L, restore);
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
    // Declares the per-frame hooks whose functions are cached.
    void RefreshFrameHooks();

    static constexpr std::array<int, kMaxSlots> Unset()
    {
        std::array<int, kMaxSlots> a{};
        a.fill(LUA_NOREF);
        return a;
    }
};

}  // namespace LuaFramework
