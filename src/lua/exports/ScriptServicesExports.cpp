// The shell's services for scripts: panels, timers, template pools, the download worker,
// the panels' LuaBehaviour and LuaHelper.
#include "bootstrap/GameManager.h"
#include "bootstrap/ThreadManager.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "lua/exports/BodyValues.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "shell/core/Records.h"
#include "shell/services/LuaBehaviour.h"
#include "shell/services/LuaHelper.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/ObjectPoolManager.h"
#include "shell/services/PanelManager.h"
#include "shell/services/TemplatePool.h"
#include "shell/services/TimerManager.h"

namespace LuaFramework::exports {

namespace {
// Pushes the class table at a dotted global path (nil when a level is missing).
void PushClassTable(lua_State* L, const std::string& path)
{
    // The loop keeps one value on the stack, the table for the part of the path read so far, and
    // starts with the globals table. That way every exit leaves one new value for the caller.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        // For "LuaFramework.PanelManager" the first pass finds the dot at 12, takes "LuaFramework"
        // and sets start to 13. The second pass finds no dot, takes "PanelManager" and returns
        // with that value on top.
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Tested before each lookup, because indexing a nil would raise a Lua error. The value
        // that is no table is replaced by nil, so the stack still grows by one.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_getfield(L, -1, part.c_str());
        // Drops the parent from under the child just pushed; without this the stack would grow
        // with each level of the path.
        lua_remove(L, -2);
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}
}  // namespace

// Registers each service class under the dotted path by which scripts reach it. Members whose C++
// signature already suits a script are bound by pointer; the lambdas choose an overload, allow a
// shorter call or convert values between script::Any and Body.
void ExportScriptServices()
{
    using script::Class;
    using script::Describe;
    using script::LuaFunction;
    using GO = engine::Ref<engine::Entity>;

    Describe<PanelManager>("LuaFramework.PanelManager", [](Class<PanelManager>& c) {
        // Manager is itself described on top of Base in ExportShell, which is where the facade and
        // the links to the other managers come from. Both forms of CreatePanel lead to the same
        // C++ name, so a script may leave out the callback.
        c.Base<Manager>()
            .Property("Parent", &PanelManager::Parent)
            .Method("CreatePanel",
                    script::Overloads([](PanelManager& p, const std::string& name,
                                         const LuaFunction& func) { p.CreatePanel(name, func); },
                                      [](PanelManager& p, const std::string& name) { p.CreatePanel(name); }))
            .Method("ClosePanel", &PanelManager::ClosePanel);
    });
    Describe<LuaBehaviour>("LuaFramework.LuaBehaviour", [](Class<LuaBehaviour>& c) {
        c.Base<View>()
            .Method("AddClick", &LuaBehaviour::AddClick)
            .Method("RemoveClick", &LuaBehaviour::RemoveClick)
            .Method("ClearClick", &LuaBehaviour::ClearClick);
    });
    // The script's name for delete_ is "delete": the word is reserved in C++ but not in Lua. The
    // fields are registered as writable, so a script can set tick, stop and delete on a timer it
    // holds.
    Describe<TimerInfo>("LuaFramework.TimerInfo", [](Class<TimerInfo>& c) {
        c.Constructor([](std::string className, engine::Ref<engine::Object> target) {
             return std::make_shared<TimerInfo>(std::move(className), std::move(target));
         })
            .Field("tick", &TimerInfo::tick)
            .Field("stop", &TimerInfo::stop)
            .Field("delete", &TimerInfo::delete_)
            .Field("target", &TimerInfo::target)
            .Field("className", &TimerInfo::className);
    });
    Describe<TimerManager>("LuaFramework.TimerManager", [](Class<TimerManager>& c) {
        // Interval has a getter and a setter, so an assignment in a script runs SetInterval
        // instead of writing a member directly.
        c.Base<Manager>()
            .Property("Interval", &TimerManager::Interval, &TimerManager::SetInterval)
            .Method("StartTimer", &TimerManager::StartTimer)
            .Method("StopTimer", &TimerManager::StopTimer)
            .Method("AddTimerEvent", &TimerManager::AddTimerEvent)
            .Method("RemoveTimerEvent", &TimerManager::RemoveTimerEvent)
            .Method("StopTimerEvent", &TimerManager::StopTimerEvent)
            .Method("ResumeTimerEvent", &TimerManager::ResumeTimerEvent);
    });
    // A view of a pool for reading: there is no constructor here and no member has a setter.
    // Scripts make and use pools through ObjectPoolManager below.
    Describe<TemplatePool>("LuaFramework.TemplatePool", [](Class<TemplatePool>& c) {
        c.ReadOnlyField("poolName", &TemplatePool::poolName)
            .ReadOnlyField("poolSize", &TemplatePool::poolSize)
            .ReadOnlyField("maxSize", &TemplatePool::maxSize)
            .Property("availableCount", &TemplatePool::availableCount);
    });
    Describe<ObjectPoolManager>("LuaFramework.ObjectPoolManager", [](Class<ObjectPoolManager>& c) {
        // The calls take the pool's name as their key. The lambdas fix one signature for each,
        // with engine::Entity references as the pooled objects.
        c.Base<Manager>()
            .Method("CreatePool", [](ObjectPoolManager& m, const std::string& name, int initSize, int maxSize,
                                     const GO& t) { return m.CreatePool(name, initSize, maxSize, t); })
            .Method("GetPool", [](ObjectPoolManager& m, const std::string& name) { return m.GetPool(name); })
            .Method("Get", [](ObjectPoolManager& m, const std::string& name) { return m.Get(name); })
            .Method("Release",
                    [](ObjectPoolManager& m, const std::string& name, const GO& go) { m.Release(name, go); });
    });
    // The event stores its parameters as Body values while scripts deal in script::Any, so the
    // constructor and the evParams property convert each element on the way in and out.
    Describe<ThreadEvent>("LuaFramework.ThreadEvent", [](Class<ThreadEvent>& c) {
        using Params = std::vector<script::Any>;
        c.Constructor(script::Overloads([] { return std::make_shared<ThreadEvent>(); },
                                        [](std::string key, const Params& params) {
                                            auto ev = std::make_shared<ThreadEvent>();
                                            ev->Key = std::move(key);
                                            // Converts one by one in list order, so the position
                                            // of a parameter in the script's list is its position
                                            // in evParams.
                                            for (auto& p : params) ev->evParams.push_back(ToBody(p));
                                            return ev;
                                        }))
            .Field("Key", &ThreadEvent::Key)
            .Property(
                "evParams",
                [](ThreadEvent& ev) {
                    // The list is built anew on every read. A script that appends to the list it
                    // got has not changed the event; it must assign the list back to evParams.
                    Params out;
                    for (auto& p : ev.evParams) out.push_back(FromBody(p));
                    return out;
                },
                [](ThreadEvent& ev, const Params& params) {
                    // The new list is completed before it replaces the old one, so a conversion
                    // that throws leaves the event's parameters as they were.
                    std::vector<Body> bodies;
                    for (auto& p : params) bodies.push_back(ToBody(p));
                    ev.evParams = std::move(bodies);
                });
    });
    Describe<NotiData>("LuaFramework.NotiData", [](Class<NotiData>& c) {
        // Scripts receive notices and cannot write to them; evParam is converted from its Body on
        // each read.
        c.ReadOnlyField("evName", &NotiData::evName).Property("evParam", [](NotiData& n) {
            return FromBody(n.evParam);
        });
    });
    Describe<ThreadManager>("LuaFramework.ThreadManager", [](Class<ThreadManager>& c) {
        // A script's callback hears the job's notices on the main thread, a frame or more
        // after the worker posted them.
        c.Base<Manager>().Method("AddEvent", [](ThreadManager& m, const ThreadEvent& ev, const LuaFunction& func) {
            // Without a function the job is still added, with a null callback. Wrapping an empty
            // function would instead lead to a call on it when the first notice arrives.
            if (!func) return m.AddEvent(ev, nullptr);
            // The lambda captures func by value, as the notices arrive after this call has
            // returned and the caller's reference is gone.
            m.AddEventOnMainThread(ev, [func](const NotiData& notice) { func.Call(notice); });
        });
    });
    Describe<LuaHelper>("LuaFramework.LuaHelper", [](Class<LuaHelper>& c) {
        // This form works on the Lua stack itself: it pushes its result and returns how many
        // values it pushed. The getters further down need the empty template brackets because a
        // function template has no address until its arguments are settled.
        c.Static("GetType",
                 [](lua_State* L, const std::string& classname) -> int {
                     // The script gets the class's own Lua table, found through the path it was
                     // registered under, and nil for a name that has no class.
                     const script::ClassInfo* cls = LuaHelper::GetType(classname);
                     if (cls)
                         PushClassTable(L, cls->path);
                     else
                         lua_pushnil(L);
                     // Holds for both branches, since PushClassTable also leaves one value, nil
                     // included, when a level of the path is missing.
                     return 1;
                 })
            .Static("GetPanelManager", &LuaHelper::GetPanelManager<>)
            .Static("GetResManager", &LuaHelper::GetResManager<>)
            .Static("GetNetManager", &LuaHelper::GetNetManager<>)
            .Static("GetGameManager", &LuaHelper::GetGameManager<>)
            .Static("GetSoundManager", &LuaHelper::GetSoundManager<>)
            .Static("GetTimerManager", &LuaHelper::GetTimerManager<>)
            .Static("GetThreadManager", &LuaHelper::GetThreadManager<>)
            .Static("GetObjectPoolManager", &LuaHelper::GetObjectPoolManager<>)
            .Static("OnCallLuaFunc", &LuaHelper::OnCallLuaFunc)
            .Static("OnJsonCallFunc", &LuaHelper::OnJsonCallFunc);
    });
}

}  // namespace LuaFramework::exports
