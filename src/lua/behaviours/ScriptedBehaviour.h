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
#include "script/LuaRef.h"
#include "script/Stack.h"
#include "script/StateCore.h"

namespace LuaFramework {

// Whether the current pointer is over a UI object: on a mobile platform the first touch
// (false without one), elsewhere the mouse.
bool IsPointerOverUI();

template <class Host>
class ScriptedBehaviour : public Host {
    // First, so that the per-frame path reads one stretch of the object.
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
    // extra...). The per-frame path: the registry slots of the function, the table and
    // the scene object's Lua value are kept in the component at attachment, so a call is
    // an array index, registry reads and the protected call, and arguments are pushed
    // only once the function is known to exist.
    template <class... X>
    void CallWithObject(int slot, const X&... extra)
    {
        if (slot < 0 || fnRefs_[static_cast<std::size_t>(slot)] == LUA_NOREF || !Callable()) return;
        lua_State* L = core_->L;
        const int base = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, core_->tracebackRef);
        try {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fnRefs_[static_cast<std::size_t>(slot)]);
            lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef_);
            lua_rawgeti(L, LUA_REGISTRYINDEX, objectRef_);
            script::PushAll(L, extra...);
            script::CallWithHandler(L, 2 + static_cast<int>(sizeof...(X)), 0, base + 1);
        } catch (...) {
            lua_settop(L, base);
            throw;
        }
        lua_settop(L, base);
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

    static constexpr std::array<int, kMaxSlots> Unset()
    {
        std::array<int, kMaxSlots> a{};
        a.fill(LUA_NOREF);
        return a;
    }
};

}  // namespace LuaFramework
