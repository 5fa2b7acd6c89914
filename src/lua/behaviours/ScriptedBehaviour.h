#pragma once
// What the two scripted components share: a script table attached to the component, the
// table's functions cached by name once per attachment, and the calls of those functions
// when the engine reports events. The host is the engine base of the component
// (engine::Behaviour for world objects, View for UI panels).
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "script/LuaRef.h"
#include "script/Stack.h"

namespace LuaFramework {

// Whether the current pointer is over a UI object: on a mobile platform the first touch
// (false without one), elsewhere the mouse.
bool IsPointerOverUI();

template <class Host>
class ScriptedBehaviour : public Host {
public:
    // The script class name, from the table's "__cname".
    std::string luaFile;
    std::map<std::string, script::LuaFunction, std::less<>> mDictFunc;
    script::LuaTable m_table;
    bool loadLuaSucc = false;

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
        if (const script::LuaFunction* f = Find(name)) f->Call(args...);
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
        if (!loadLuaSucc) return nullptr;
        if (clearsLostTable_ && m_table.IsNull()) {
            clearFunc();
            return nullptr;
        }
        auto it = mDictFunc.find(name);
        return it == mDictFunc.end() ? nullptr : &it->second;
    }
    // Calls name(table, scene object), looking the function up before building arguments.
    void CallWithObject(std::string_view name)
    {
        if (const script::LuaFunction* f = Find(name)) f->Call(m_table, this->gameObject());
    }
    template <class X>
    void CallWithObject(std::string_view name, const X& extra)
    {
        if (const script::LuaFunction* f = Find(name)) f->Call(m_table, this->gameObject(), extra);
    }

    // The destruction sequence: "OnDestroy", then the table is detached. It is detached
    // even when "OnDestroy" fails, so "OnExit" still comes and the references are let go.
    void DestroyTable();

    // World objects detach a table whose Lua state has gone; UI panels do not check.
    bool clearsLostTable_ = false;

private:
    // Disposes the table and the cached functions.
    void Forget();
};

}  // namespace LuaFramework
