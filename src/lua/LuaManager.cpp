/*
 * Owns the Lua state and its script loader and brings the game's scripts up. Awake builds and
 * limits the state without running a script. InitStart then finds the script bundle, copying it
 * out of the package if need be, and each path leads to InitRes, which sets the search path, runs
 * Main.lua, attaches the looper and reports back. The other calls reach the state through State(),
 * which throws once Close has run.
 */
#include "lua/LuaManager.h"

#include <filesystem>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Config.h"
#include "engine/io/WebRequest.h"
#include "lua/Util.h"
#include "script/NativeModules.h"
#include "script/Sandbox.h"
#include "shell/core/AppConst.h"
#include "shell/core/Places.h"
#include "shell/core/ScriptHost.h"

namespace LuaFramework {

// Set by Awake and cleared by OnDestroy, so it is null outside that span.
engine::PerContext<LuaManager*> LuaManager::Instance{nullptr};

namespace {
std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The limits of the game's scripts, from the settings (see docs/security.md).
void LimitScripts(script::LuaState& state)
{
    auto& config = engine::Config::Instance();
    config.AddDefaults({{"script_sandbox", true}, {"script_timeout_ms", 5000}, {"script_memory_mb", 1024}});
    if (config.GetBool("script_sandbox")) {
        const std::string data = Places::DataDirectory();
        script::Sandbox(state, {{data, engine::Application::dataPath()}, {data}});
    }
    // Negative settings count as 0. For the memory limit this must happen before the cast, which
    // would turn -1 into a huge size. The shift makes bytes of megabytes: 1024 becomes 1073741824.
    script::LimitCallTime(state, std::chrono::milliseconds(std::max<long long>(0, config.GetInt("script_timeout_ms"))));
    script::LimitMemory(state, static_cast<std::size_t>(std::max<long long>(0, config.GetInt("script_memory_mb")))
                                   << 20);
}

// The folders of bundle mode's per-folder script bundles.
constexpr const char* kBundleFolders[] = {"math",      "system",       "system_reflection", "engine",    "common",
                                          "logic",     "view",         "controller",        "misc",      "protobuf",
                                          "3rd_cjson", "3rd_luabitop", "3rd_pbc",           "3rd_pblua", "3rd_sproto"};
}  // namespace

void LuaManager::Awake()
{
    Instance = this;
    loader = std::make_unique<LuaLoader>();
    lua = std::make_unique<script::LuaState>();
    lua->OpenLibs(luaopen_pb);
    lua->OpenLibs(luaopen_sproto_core);
    lua->OpenLibs(luaopen_protobuf_c);
    lua->OpenLibs(luaopen_lpeg);
    lua->OpenLibs(luaopen_bit);
    // The socket core does not enter itself in package.loaded; scripts require it by name.
    lua->OpenModule("socket.core", luaopen_socket_core);
    lua->OpenModule("cjson", luaopen_cjson);
    lua->OpenModule("cjson.safe", luaopen_cjson_safe);
    // Drops what the library openers left on the Lua stack, so that class registration starts with
    // an empty one.
    lua_settop(lua->L(), 0);
    lua->RegisterClasses();
    // The limits are in place before InitRes runs the first script.
    LimitScripts(*lua);
    // shared_from_this needs a shared pointer that already owns this object, so this work cannot
    // move into a constructor.
    lua->SetRoutineHost(std::static_pointer_cast<engine::Behaviour>(shared_from_this()));
    Install();
}

void LuaManager::OnDestroy()
{
    // A manager that has since taken over the slot is left there.
    if (Instance.get() == this) Instance = nullptr;
    Withdraw();
}

script::LuaState& LuaManager::State()
{
    if (!lua || lua->IsDisposed()) throw engine::InvalidOperationException("The Lua state has been closed");
    return *lua;
}

void LuaManager::InitStart(LuaDelegateLoaded loaded) { StartLoadAsset(std::move(loaded)); }

// With a development folder or a bundle already in the data directory, `loaded` runs before this
// returns. Otherwise a routine fetches the bundle first and `loaded` may come later.
void LuaManager::StartLoadAsset(LuaDelegateLoaded loaded)
{
    // A development run reads its folder's files only: no package holds a script bundle.
    if (!Places::DevelopmentFolder.get().empty()) return InitRes(std::move(loaded));
    std::string path = Util::DataPath() + Lower(AppConst::LuaPackage);
    if (std::filesystem::is_regular_file(path)) {
        auto bytes = script::ScriptLoader::ReadBytes(path);
        // If the bytes cannot be read, the start goes on with files alone.
        if (bytes && loader) loader->m_lua_AssetBundle = engine::AssetBundle::LoadFromMemory(*bytes);
        InitRes(std::move(loaded));
        return;
    }
    StartRoutine(CopyScriptBundle(std::move(loaded)));
}

// The callback is taken by value because the routine outlives the call that started it; a
// reference could dangle after the first wait.
engine::Routine LuaManager::CopyScriptBundle(LuaDelegateLoaded loaded)
{
    std::string source = Util::AppContentPath() + AppConst::LuaPackage;
    std::string target = Util::DataPath() + AppConst::LuaPackage;
    auto request = engine::WebRequest::Get(source);
    co_await *request;
    if (request->ok()) {
        try {
            engine::WriteFileAtomically(target, std::span<const unsigned char>(request->bytes()));
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("Could not keep the script bundle: ") + e.what());
        }
        // The loader is checked again because Close may have run during the wait. The bundle is
        // loaded from the bytes in memory, so a failed write costs only the kept copy.
        if (loader) loader->m_lua_AssetBundle = engine::AssetBundle::LoadFromMemory(request->bytes());
    } else {
        // Without the bundle the scripts come from files alone; nothing is written, so the
        // next start tries the package again instead of reading an empty bundle.
        engine::Log::Warning("The script bundle could not be read from the package: " + request->error());
    }
    // Lets go of the request before the scripts start, instead of holding it throughout InitRes.
    request.reset();
    InitRes(std::move(loaded));
}

// The search path and bundles come before Start and Main.lua, which load scripts through them. An
// exception on the way skips the remaining steps, the callback included.
void LuaManager::InitRes(LuaDelegateLoaded loaded)
{
    auto& state = State();
    const std::string& development = Places::DevelopmentFolder.get();
    // "lua" is joined on without a separator, so both folders must end in one: "/data/" gives
    // "/data/lua".
    state.AddSearchPath(development.empty() ? Util::DataPath() + "lua" : development + "lua");
    if (loader && loader->beZip) {
        std::vector<std::string> names{AppConst::LuaPackage};
        for (const char* folder : kBundleFolders) names.push_back(std::string("lua/lua_") + folder + AppConst::ExtName);
        for (auto& name : names) {
            std::string path = Util::DataPath() + name;
            // Bundles that are absent or unreadable are passed over; their scripts are then looked
            // for in the main bundle.
            if (!std::filesystem::is_regular_file(path)) continue;
            auto bytes = script::ScriptLoader::ReadBytes(path);
            if (!bytes) continue;
            // Cuts off "lua/" and the extension. With ".kestra" as the extension,
            // "lua/lua_logic.kestra" has 20 characters, and 20 - 4 - 7 = 9 of them from position 4
            // are "lua_logic", the key ReadFile looks up.
            std::string shortName = Lower(name.substr(4, name.size() - 4 - std::string(AppConst::ExtName).size()));
            loader->AddBundle(shortName, engine::AssetBundle::LoadFromMemory(*bytes));
        }
    }
    state.Start();
    StartMain();
    StartLooper();
    if (loaded) loaded();
}

void LuaManager::StartMain()
{
    auto& state = State();
    state.DoFile("Main.lua");
    // Running the file defines its globals; a Main function among them is optional and is called
    // if it is there.
    script::LuaFunction main = state.GetFunction("Main");
    if (main) main.Call();
    main.Dispose();
}

void LuaManager::StartLooper()
{
    auto& state = State();
    // The looper is added once; a repeated call only hands it the current state.
    if (!loop) loop = entity()->AddComponent<script::LuaLooper>();
    loop->SetLuaState(&state);
}

void LuaManager::DoFile(const std::string& filename) { State().DoFile(filename); }

script::LuaTable LuaManager::DoLocalFile(const std::string& fileName) { return State().DoLocalFile(fileName); }

script::LuaTable LuaManager::RequireTable(const std::string& fileName) { return State().Require(fileName); }

// The result is an empty Any whatever the Lua function returns.
script::Any LuaManager::CallFunction(std::string_view funcName, std::span<const script::Any> args)
{
    State().Call(funcName, args);
    return {};
}

void LuaManager::LuaGC() { State().Collect(); }

// The looper was given a plain pointer to the state, so it goes before the state does. The null
// checks and resets let a second call pass without effect.
void LuaManager::Close()
{
    if (loop) engine::Object::Destroy(loop);
    loop.reset();
    if (lua) lua->Dispose();
    lua.reset();
    loader.reset();
}

}  // namespace LuaFramework
