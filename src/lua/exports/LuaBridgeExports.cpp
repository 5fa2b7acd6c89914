// LuaManager and Util.
#include "lua/LuaManager.h"
#include "lua/Util.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "sdk/Spline.h"

namespace LuaFramework::exports {

// Member pointers are used where the C++ signature suits scripts as it stands; the lambdas are
// there to choose an overload, turn a number into an enum or supply an argument.
void ExportLuaBridge()
{
    using script::Any;
    using script::Class;
    using script::Describe;
    using script::Overloads;
    Describe<LuaManager>("LuaFramework.LuaManager", [](Class<LuaManager>& c) {
        // CallFunction takes the arguments for the Lua function as one array, not as trailing
        // values: manager:CallFunction("f", {1, "a"}) passes two.
        c.Base<Manager>()
            .StaticProperty("Instance",
                            []() -> engine::Ref<LuaManager> {
                                // Reading Instance before the manager exists gives a null
                                // reference. The test must stay ahead of the next step, since
                                // shared_from_this cannot be called through a null pointer.
                                if (!LuaManager::Instance.get()) return nullptr;
                                // Joins the ownership the manager already has instead of starting
                                // a second count over the same pointer, which would end in a
                                // double delete. The cast is needed because shared_from_this
                                // returns the type of the base that declares it.
                                return engine::Ref<LuaManager>(std::static_pointer_cast<LuaManager>(
                                    LuaManager::Instance.get()->shared_from_this()));
                            })
            .Method("InitStart", &LuaManager::InitStart)
            .Method("InitRes", &LuaManager::InitRes)
            .Method("StartLoadAsset", &LuaManager::StartLoadAsset)
            .Method("DoFile", &LuaManager::DoFile)
            .Method("DoLocalFile", &LuaManager::DoLocalFile)
            .Method("RequireTable", &LuaManager::RequireTable)
            .Method("CallFunction", [](LuaManager& m, const std::string& name,
                                       const std::vector<Any>& args) { return m.CallFunction(name, args); })
            .Method("LuaGC", &LuaManager::LuaGC)
            .Method("Close", &LuaManager::Close);
    });
    Describe<SceneLoadOperation>("Engine.SceneLoadOperation", [](Class<SceneLoadOperation>& c) {
        // With no constructor and a getter only, a script can just poll an operation it was given.
        c.Property("isDone", &SceneLoadOperation::isDone);
    });
    Describe<sdk::Spline>("Spline", [](Class<sdk::Spline>& c) {
        c.Base<engine::Behaviour>()
            .Property("pointCount", &sdk::Spline::pointCount)
            .Method("GetPointPosition", [](sdk::Spline& s, int i, int space) {
                // Scripts pass the space as a number, and the cast checks no range, so it must be
                // one of the values of sdk::SplineSpace. The point index is passed on unchanged.
                return s.GetPointPosition(i, static_cast<sdk::SplineSpace>(space));
            });
    });
    Describe<Util>("LuaFramework.Util", [](Class<Util>& c) {
        using GoRef = engine::Ref<engine::Entity>;
        using TrRef = engine::Ref<engine::Transform>;
        // Everything on Util is static, so scripts need no object. Entries made with
        // StaticProperty, such as DataPath and IsWifi, are read without parentheses and run their
        // getter, while AppContentPath is a call. The lambdas for Random, Child and Peer spell out
        // parameter types because the address of an overloaded function is ambiguous by itself.
        // CallMethod gains a two-argument form: CallMethod("M", "f") runs the full one with an
        // empty argument list.
        c.Static("Int", &Util::Int)
            .Static("Float", &Util::Float)
            .Static("Long", &Util::Long)
            .Static("Random", Overloads([](int a, int b) { return Util::Random(a, b); },
                                        [](float a, float b) { return Util::Random(a, b); }))
            .Static("LerpAngle", &Util::LerpAngle)
            .Static("Uid", &Util::Uid)
            .Static("GetTime", &Util::GetTime)
            .Static("Child", Overloads([](const GoRef& go, const std::string& s) { return Util::Child(go, s); },
                                       [](const TrRef& go, const std::string& s) { return Util::Child(go, s); }))
            .Static("Peer", Overloads([](const GoRef& go, const std::string& s) { return Util::Peer(go, s); },
                                      [](const TrRef& go, const std::string& s) { return Util::Peer(go, s); }))
            .Static("ClearChild", &Util::ClearChild)
            .Static("md5", &Util::md5)
            .Static("md5file", &Util::md5file)
            .Static("GetFileText", &Util::GetFileText)
            .StaticProperty("DataPath", &Util::DataPath)
            .StaticProperty("persistentDataPath", &Util::persistentDataPath)
            .Static("AppContentPath", &Util::AppContentPath)
            .StaticProperty("Path", &Util::Path)
            .Static("GetRelativePath", &Util::GetRelativePath)
            .StaticProperty("NetAvailable", &Util::NetAvailable)
            .StaticProperty("IsWifi", &Util::IsWifi)
            .Static("CheckEnvironment", &Util::CheckEnvironment)
            .Static("CheckRuntimeFile", &Util::CheckRuntimeFile)
            .Static("Log", &Util::Log)
            .Static("LogWarning", &Util::LogWarning)
            .Static("LogError", &Util::LogError)
            .Static("ClearMemory", &Util::ClearMemory)
            .Static("LoadLevelAsync", &Util::LoadLevelAsync)
            .Static("CallMethod",
                    Overloads(&Util::CallMethod,
                              [](const std::string& m, const std::string& f) { return Util::CallMethod(m, f, {}); }))
            .Static("importSpline", &Util::importSpline);
    });
}

}  // namespace LuaFramework::exports
