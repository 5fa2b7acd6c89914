#pragma once
// The owner of the process's one Lua state. Created by the start-up command: it opens the
// state with its native modules and the exported classes at once. The resource bootstrap
// later starts it (InitStart): the script bundle is loaded (copied from the package on the
// first start), the data directory's "lua" folder becomes the search path, "Main.lua"
// runs, its global "Main" is called and the looper is attached.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Routine.h"
#include "lua/LuaLoader.h"
#include "script/Any.h"
#include "script/LuaLooper.h"
#include "script/LuaState.h"
#include "shell/core/Base.h"
#include "shell/core/ScriptHost.h"

namespace LuaFramework {

// Called once the scripts have started.
using LuaDelegateLoaded = std::function<void()>;

class LuaManager : public Manager, public ScriptHost {
public:
    // The last Lua manager created.
    static engine::PerContext<LuaManager*> Instance;

    void Awake() override;
    void OnDestroy() override;

    void InitStart(LuaDelegateLoaded loaded);
    void StartLoadAsset(LuaDelegateLoaded loaded);
    void InitRes(LuaDelegateLoaded loaded);
    void StartMain();
    void StartLooper();

    void DoFile(const std::string& filename);
    script::LuaTable DoLocalFile(const std::string& fileName);
    script::LuaTable RequireTable(const std::string& fileName);
    // Calls the global function at a dotted name with the arguments in order; a missing
    // function is logged and skipped. Always null: results are not collected.
    script::Any CallFunction(const std::string& funcName, const std::vector<script::Any>& args)
    {
        return CallFunction(std::string_view(funcName), std::span<const script::Any>(args));
    }
    script::Any CallFunction(std::string_view funcName, std::initializer_list<script::Any> args)
    {
        return CallFunction(funcName, std::span<const script::Any>(args.begin(), args.size()));
    }
    script::Any CallFunction(std::string_view funcName, std::span<const script::Any> args) override;
    void LuaGC() override;
    void Close();

    script::LuaState* luaState() const { return lua.get(); }

    std::unique_ptr<script::LuaState> lua;
    std::unique_ptr<LuaLoader> loader;
    engine::Ref<script::LuaLooper> loop;

private:
    script::LuaState& State();
    engine::Routine CopyScriptBundle(LuaDelegateLoaded loaded);
};

}  // namespace LuaFramework
