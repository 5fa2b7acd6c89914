/*
 * Builds, runs and closes a Lua interpreter, and does the stack work behind the C++ handles to its
 * values. A StateCore, found from a lua_State through the registry, ties the two together: handles
 * share it, and once Dispose clears its L they no longer touch the interpreter. Script files come
 * from the current ScriptLoader, are compiled by LoadScript and run in protected mode, where a
 * message handler adds the traceback and ThrowLuaError turns the failure into a LuaException.
 * Helpers that throw first cut the Lua stack back to a known height.
 */
#include "script/LuaState.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "engine/core/Log.h"
#include "script/ClassInfo.h"
#include "script/EngineTypes.h"
#include "script/ScriptLoader.h"
#include "script/Support.h"

namespace script {

namespace {

// Only the address matters: it is a registry key that no script string or other library can
// collide with.
char kCoreKey;

// Turns a module name into a loader path without an extension: "ui.main.menu" becomes
// "ui/main/menu".
std::string ModuleFileName(std::string name)
{
    for (auto& c : name)
        if (c == '.') c = '/';
    return name;
}

// package.loaders entry: reads the module through the current loader.
int LoaderSearcher(lua_State* L)
{
    std::string name = ModuleFileName(luaL_checkstring(L, 1));
    int status = 0;
    bool found = false;
    {
        std::string err;
        try {
            auto bytes = ScriptLoader::Current().ReadFile(name);
            if (bytes) {
                found = true;
                // The leading "@" tells Lua that the chunk name is a file name, so messages read
                // "ui/main.lua:3: ..." rather than quoting source.
                std::string chunk = "@" + name + ".lua";
                status = LoadScript(L, bytes->data(), bytes->size(), chunk.c_str());
            }
        } catch (const std::exception& e) {
            err = "error loading module '" + name + "': " + e.what();
        }
        if (!err.empty()) {
            lua_pushlstring(L, err.data(), err.size());
            // Marks a message pushed here. A failed LoadScript has left its own message on top, so
            // both cases can end in the same lua_error.
            status = -1;
        }
    }
    if (status != 0) return lua_error(L);
    // A searcher that finds nothing returns a string, which require adds to its "module not found"
    // error. When the module is found, the compiled chunk is the result instead.
    if (!found) lua_pushfstring(L, "\n\tno file '%s' in the script loader", name.c_str());
    return 1;
}

// dofile(name) through the loader.
int LoaderDoFile(lua_State* L)
{
    std::string name = luaL_checkstring(L, 1);
    int status = 0;
    {
        std::string err;
        try {
            auto bytes = ScriptLoader::Current().ReadFile(name);
            if (!bytes) {
                err = "cannot open " + name;
            } else {
                std::string chunk = "@" + name;
                status = LoadScript(L, bytes->data(), bytes->size(), chunk.c_str());
            }
        } catch (const std::exception& e) {
            err = "cannot read " + name + ": " + e.what();
        }
        if (!err.empty()) {
            lua_pushlstring(L, err.data(), err.size());
            status = -1;
        }
    }
    if (status != 0) return lua_error(L);
    // The chunk itself sits at base and the call replaces it with its results. With the name at 1
    // and the chunk at 2, three results end at 4, and 4 - 2 + 1 gives 3.
    int base = lua_gettop(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base + 1;
}

// print(...) goes to the engine's log.
int LogPrint(lua_State* L)
{
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    engine::Log::Info(std::string_view(s, len));
    return 0;
}

int LogError(lua_State* L)
{
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    engine::Log::Error(std::string_view(s, len));
    return 0;
}

// True for nil, for a missing argument and for a holder whose object is gone. A value that yields
// no holder gives false, since it cannot have lost an object.
int IsNullFn(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    Holder h = ToHolder(L, 1);
    lua_pushboolean(L, h && h.IsGone());
    return 1;
}

// pairs and ipairs honour __pairs and __ipairs, as Lua 5.2 does: the program's lists are
// userdata that iterate like arrays.
const char kIterationScript[] = R"LUA(
local rawpairs, rawipairs, getmetatable, type = pairs, ipairs, getmetatable, type
function pairs(t)
    local mt = getmetatable(t)
    local f = type(mt) == "table" and mt.__pairs
    if f then return f(t) end
    return rawpairs(t)
end
function ipairs(t)
    local mt = getmetatable(t)
    local f = type(mt) == "table" and mt.__ipairs
    if f then return f(t) end
    return rawipairs(t)
end
)LUA";

// IsInstanceOf(object, ClassTable)
int IsInstanceOfFn(lua_State* L)
{
    Holder h = ToHolder(L, 1);
    bool yes = false;
    if (h && lua_istable(L, 2)) {
        lua_getfield(L, 2, "__typeinfo");
        // A table without __typeinfo yields a null pointer here, so the answer stays false. The
        // field must hold a ClassInfo pointer, as the cast does not check it.
        if (auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1))) yes = h.cls->IsA(*cls);
    }
    lua_pushboolean(L, yes);
    return 1;
}

// Upvalue 1 is the userdata filled by PushCallable; the closure keeps it alive for as long as it
// can be called.
int CallableThunk(lua_State* L)
{
    auto* fn = static_cast<std::function<int(lua_State*)>*>(lua_touserdata(L, lua_upvalueindex(1)));
    return ProtectCall(L, [&] { return (*fn)(L); });
}

// Runs only the destructor, because the memory belongs to Lua and is released by the collector.
int CallableGc(lua_State* L)
{
    using F = std::function<int(lua_State*)>;
    static_cast<F*>(lua_touserdata(L, 1))->~F();
    return 0;
}

// Runs as a called function, with the table at 1 and the key on top, so that an error from an
// __index metamethod is raised inside the protected call of SafeGetTable.
int GetTableThunk(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

int SetTableThunk(lua_State* L)
{
    lua_settable(L, 1);
    return 0;
}

}  // namespace

// Works from any coroutine of the state, since they share one registry. Gives null when no core
// was stored.
StateCore* StateCore::Of(lua_State* L)
{
    lua_pushlightuserdata(L, &kCoreKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return core;
}

// The registry holds a bare pointer, so shared ownership is taken from the owning LuaState.
// Dispose clears owner, and from then on this gives null.
std::shared_ptr<StateCore> StateCore::SharedOf(lua_State* L)
{
    StateCore* core = Of(L);
    return core && core->owner ? core->owner->core() : nullptr;
}

// Runs at the point of the error, before the stack unwinds, which is the only time the traceback
// can still be taken. An error value that is neither string nor number is described by its
// __tostring, or else by its type name.
int TracebackHandler(lua_State* L)
{
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1))
            msg = lua_tostring(L, -1);
        else
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 leaves this handler out of the traceback.
    luaL_traceback(L, L, msg, 1);
    return 1;
}

void PushTracebackHandler(lua_State* L)
{
    StateCore* core = StateCore::Of(L);
    if (core && core->tracebackRef != LUA_NOREF)
        lua_rawgeti(L, LUA_REGISTRYINDEX, core->tracebackRef);
    else
        lua_pushcfunction(L, TracebackHandler);
}

namespace {
// Expects the error on top of the stack. Splits "a.lua:1: boom\nstack traceback:\n..." into the
// message "a.lua:1: boom" and a traceback starting at "stack traceback:"; without that mark the
// whole text is the message.
[[noreturn]] void ThrowLuaError(lua_State* L, int restoreTop)
{
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // Copied before the stack is cut, since Lua may free the string once nothing refers to it.
    std::string text = s ? std::string(s, len) : std::string("(error)");
    lua_settop(L, restoreTop);
    static constexpr std::string_view kMark = "\nstack traceback:";
    auto at = text.find(kMark);
    if (at == std::string::npos) throw LuaException(text);
    throw LuaException(text.substr(0, at), text.substr(at + 1));
}
}  // namespace

// Leaves the compiled function, or the error message, on the stack and returns Lua's status. Mode
// "t" refuses precompiled chunks and "bt" takes both kinds.
int LoadScript(lua_State* L, const void* bytes, std::size_t size, const char* chunkName)
{
    StateCore* core = StateCore::Of(L);
    return luaL_loadbufferx(L, static_cast<const char*>(bytes), size, chunkName, core && core->textOnly ? "t" : "bt");
}

// For a caller that placed the handler itself. On failure the function and its arguments are gone
// and the handler stays: with top 5 and two arguments fn is 3, and the stack is cut to 2.
void CallWithHandler(lua_State* L, int nargs, int nresults, int handlerIdx)
{
    ScriptCall call(StateCore::Of(L));
    int fn = lua_gettop(L) - nargs;
    if (lua_pcall(L, nargs, nresults, handlerIdx) != 0) ThrowLuaError(L, fn - 1);
}

// Expects the handler directly below the function, as PushForCall leaves them. With handler,
// function and two arguments at 1 to 4, handler is 1; success leaves just the results, and failure
// cuts the stack to 0.
void CallBelowHandler(StateCore& core, int nargs, int nresults)
{
    lua_State* L = core.L;
    ScriptCall call(&core);
    int handler = lua_gettop(L) - nargs - 1;
    if (lua_pcall(L, nargs, nresults, handler) != 0) ThrowLuaError(L, handler - 1);
    lua_remove(L, handler);
}

void ProtectedCall(lua_State* L, int nargs, int nresults)
{
    ScriptCall call(StateCore::Of(L));
    int fn = lua_gettop(L) - nargs;
    PushTracebackHandler(L);
    // Slides the handler under the function, which moves up to fn + 1. After the call the handler
    // is taken out from below the results, so callers see the stack effect of a plain lua_call.
    lua_insert(L, fn);
    int status = lua_pcall(L, nargs, nresults, fn);
    if (status == 0) {
        lua_remove(L, fn);
        return;
    }
    ThrowLuaError(L, fn - 1);
}

// Takes the table and key on top of the stack and leaves the value in their place. A metamethod's
// error becomes a LuaException; with a bare lua_gettable outside a protected call it would reach
// Lua's panic function.
void SafeGetTable(lua_State* L)
{
    lua_pushcfunction(L, GetTableThunk);
    lua_insert(L, -3);
    ProtectedCall(L, 2, 1);
}

// Takes table, key and value from the top of the stack and leaves nothing.
void SafeSetTable(lua_State* L)
{
    lua_pushcfunction(L, SetTableThunk);
    lua_insert(L, -4);
    ProtectedCall(L, 3, 0);
}

void PushCallable(lua_State* L, std::function<int(lua_State*)> fn)
{
    using F = std::function<int(lua_State*)>;
    void* mem = lua_newuserdata(L, sizeof(F));
    // Constructed before the metatable is set, so __gc cannot run on raw memory.
    new (mem) F(std::move(fn));
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, CallableGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, CallableThunk, 1);
}

// --- LuaRef ---

LuaRef::Slot::~Slot()
{
    // After Dispose core->L is null and the registry is gone, so there is nothing to give back.
    // LUA_REFNIL stands for a stored nil, which takes up no slot.
    if (core && core->L && ref != LUA_NOREF && ref != LUA_REFNIL) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
}

LuaRef::LuaRef(lua_State* L, int idx)
{
    auto core = StateCore::SharedOf(L);
    // Without a live core the handle stays null.
    if (!core) return;
    lua_pushvalue(L, idx);
    // Registry slots belong to the main state; a value pushed on a thread moves there.
    if (core->L != L) lua_xmove(L, core->L, 1);
    int ref = luaL_ref(core->L, LUA_REGISTRYINDEX);
    slot_ = std::make_shared<Slot>();
    slot_->core = std::move(core);
    slot_->ref = ref;
}

void LuaRef::Push(lua_State* L) const
{
    if (IsNull()) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
}

// Pushes on the main thread's stack in the order CallBelowHandler expects: handler, function, then
// the caller's arguments. The returned core is the one to pass to it.
StateCore& LuaFunction::PushForCall() const
{
    if (IsNull()) throw LuaException("attempt to call a disposed Lua function");
    StateCore& core = *slot_->core;
    if (core.tracebackRef != LUA_NOREF)
        lua_rawgeti(core.L, LUA_REGISTRYINDEX, core.tracebackRef);
    else
        lua_pushcfunction(core.L, TracebackHandler);
    lua_rawgeti(core.L, LUA_REGISTRYINDEX, slot_->ref);
    return core;
}

int LuaRef::type() const
{
    lua_State* L = state();
    if (!L) return LUA_TNIL;
    Push(L);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

// Two null handles are equal, and a null handle differs from a live one. Raw equality means __eq
// is not consulted.
bool LuaRef::operator==(const LuaRef& o) const
{
    if (IsNull() || o.IsNull()) return IsNull() == o.IsNull();
    lua_State* L = state();
    Push(L);
    o.Push(L);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

// A value that is not a function gives a null handle, just like a missing key. The handle takes
// its own registry slot before the stack is restored, so the value survives the cut.
LuaFunction LuaTable::GetFunction(std::string_view key) const
{
    lua_State* L = state();
    if (!L) return {};
    int top = lua_gettop(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    SafeGetTable(L);
    LuaFunction f;
    if (lua_isfunction(L, -1)) f = LuaFunction(L, -1);
    lua_settop(L, top);
    return f;
}

LuaTable LuaTable::GetTable(std::string_view key) const
{
    lua_State* L = state();
    if (!L) return {};
    int top = lua_gettop(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    SafeGetTable(L);
    LuaTable t;
    if (lua_istable(L, -1)) t = LuaTable(L, -1);
    lua_settop(L, top);
    return t;
}

// Only nil counts as absent: a stored false is present, and so is a value supplied through
// __index.
bool LuaTable::Has(std::string_view key) const
{
    lua_State* L = state();
    if (!L) return false;
    int top = lua_gettop(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    SafeGetTable(L);
    bool has = !lua_isnil(L, -1);
    lua_settop(L, top);
    return has;
}

int LuaTable::Length() const
{
    lua_State* L = state();
    if (!L) return 0;
    Push(L);
    int n = static_cast<int>(lua_objlen(L, -1));
    lua_pop(L, 1);
    return n;
}

std::vector<std::string> LuaTable::Keys() const
{
    std::vector<std::string> keys;
    lua_State* L = state();
    if (!L) return keys;
    int top = lua_gettop(L);
    Push(L);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The type is checked first because lua_tostring would turn a number key into a string in
        // place, and lua_next would then lose its position in the table.
        if (lua_type(L, -2) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return keys;
}

// --- LuaState ---

namespace {
// States still open when the process ends are closed then, so that what their values own
// is released (and leak checkers see it released) before the process goes.
struct OpenStates {
    std::mutex mutex;
    std::vector<LuaState*> states;
};
OpenStates& Open()
{
    // Never deleted, so a LuaState destroyed late in process exit can still lock the mutex and
    // remove itself.
    static OpenStates* open = [] {
        auto* o = new OpenStates;
        std::atexit([] {
            std::vector<LuaState*> states;
            {
                std::lock_guard lock(Open().mutex);
                // Works on a copy taken under the lock, since Dispose locks the same mutex and
                // erases from the list. Holding the lock across the loop would deadlock.
                states = Open().states;
            }
            for (auto* s : states) s->Dispose();
        });
        return o;
    }();
    return *open;
}
}  // namespace

LuaState::LuaState() : core_(std::make_shared<StateCore>())
{
    lua_State* L = luaL_newstate();
    if (!L) throw LuaException("cannot create a Lua state");
    core_->L = L;
    core_->owner = this;
    {
        std::lock_guard lock(Open().mutex);
        Open().states.push_back(this);
    }
    luaL_openlibs(L);
    // Stored before the first ProtectedCall, because StateCore::Of depends on it. LuaState::Call
    // also uses tracebackRef without a fallback, so that handler has to be registered here.
    lua_pushlightuserdata(L, &kCoreKey);
    lua_pushlightuserdata(L, core_.get());
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, TracebackHandler);
    core_->tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_register(L, "print", LogPrint);
    lua_register(L, "dofile", LoaderDoFile);
    lua_register(L, "IsNull", IsNullFn);
    lua_register(L, "IsInstanceOf", IsInstanceOfFn);
    lua_register(L, "__script_log_error", LogError);
    if (luaL_loadbuffer(L, kIterationScript, sizeof kIterationScript - 1, "=iteration") != 0)
        throw LuaException(lua_tostring(L, -1));
    // Runs after luaL_openlibs because the chunk captures the standard pairs and ipairs before
    // replacing them.
    ProtectedCall(L, 0, 0);

    // Scripts come only through the loader: preload first, then the loader; no files
    // from the working directory and no native libraries from disk.
    lua_getglobal(L, "package");
    // The new loaders table takes over just entry 1 of the old one, the package.preload searcher,
    // and puts LoaderSearcher at 2. The standard file searchers are not carried over.
    lua_createtable(L, 2, 0);
    lua_getfield(L, -2, "loaders");
    lua_rawgeti(L, -1, 1);
    lua_rawseti(L, -3, 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, LoaderSearcher);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -2, "loaders");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "path");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pop(L, 1);

    // Comes before RegisterClasses, which covers the classes described up to that point.
    DescribeEngineTypes();
    script::RegisterClasses(L);
    InstallRoutines(L);
    lua_settop(L, 0);
}

LuaState::~LuaState() { Dispose(); }

void LuaState::OpenLibs(lua_CFunction open)
{
    lua_State* L = this->L();
    int top = lua_gettop(L);
    lua_pushcfunction(L, open);
    ProtectedCall(L, 0, 0);
    lua_settop(L, top);
}

void LuaState::OpenModule(const char* name, lua_CFunction open)
{
    lua_State* L = this->L();
    int top = lua_gettop(L);
    // This registry table is the one scripts see as package.loaded, so a later require(name) finds
    // the module without searching. An open function that returns nothing stores nil, which leaves
    // no entry.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushcfunction(L, open);
    ProtectedCall(L, 0, 1);
    lua_setfield(L, -2, name);
    lua_settop(L, top);
}

void LuaState::RegisterClasses() { script::RegisterClasses(L()); }

void LuaState::SetRoutineHost(const std::shared_ptr<engine::Behaviour>& host) { core_->routineHost = host; }

void LuaState::Start()
{
    if (started_) return;
    RunSupportScripts(*this);
    // Set only after the scripts ran, so a Start that throws can be tried again.
    started_ = true;
}

void LuaState::AddSearchPath(const std::string& fullPath)
{
    if (!std::filesystem::path(fullPath).is_absolute()) throw LuaException(fullPath + " is not a full path");
    std::string path = fullPath;
    // Backslashes become slashes and trailing ones are dropped: "C:\\game\\lua\\" ends up as
    // "C:/game/lua/?.lua". A lone "/" is kept.
    for (auto& c : path)
        if (c == '\\') c = '/';
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    ScriptLoader::Current().AddSearchPath(path + "/?.lua");
}

// On success leaves the compiled function on the stack for the caller to run; when it throws, the
// stack is as before.
void LuaState::LoadChunk(const std::string& name)
{
    auto bytes = ScriptLoader::Current().ReadFile(name);
    if (!bytes) throw LuaException("cannot open " + name);
    std::string chunk = "@" + name;
    lua_State* L = this->L();
    if (LoadScript(L, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
        std::string msg = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw LuaException(msg);
    }
}

void LuaState::DoFile(const std::string& fileName)
{
    if (IsDisposed()) throw LuaException("the Lua state is closed");
    LoadChunk(fileName);
    ProtectedCall(L(), 0, 0);
}

LuaTable LuaState::DoLocalFile(const std::string& fileName)
{
    if (IsDisposed()) throw LuaException("the Lua state is closed");
    LoadChunk(fileName);
    // Asking for exactly one result makes Lua pad with nil or drop extras, so the single pop below
    // fits whatever the script returns.
    ProtectedCall(L(), 0, 1);
    LuaTable t;
    if (lua_istable(L(), -1)) t = LuaTable(L(), -1);
    lua_pop(L(), 1);
    return t;
}

void LuaState::DoString(std::string_view code, const std::string& chunkName)
{
    if (IsDisposed()) throw LuaException("the Lua state is closed");
    lua_State* L = this->L();
    if (luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()) != 0) {
        std::string msg = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw LuaException(msg);
    }
    ProtectedCall(L, 0, 0);
}

LuaTable LuaState::Require(const std::string& name)
{
    if (IsDisposed()) throw LuaException("the Lua state is closed");
    lua_State* L = this->L();
    lua_getglobal(L, "require");
    lua_pushlstring(L, name.data(), name.size());
    ProtectedCall(L, 1, 1);
    LuaTable t;
    // A module that returns nothing makes require yield true, which gives a null table here.
    if (lua_istable(L, -1)) t = LuaTable(L, -1);
    lua_pop(L, 1);
    return t;
}

int LuaState::Push(std::string_view dotted)
{
    lua_State* L = this->L();
    int top = lua_gettop(L);
    int type = names_.Walk(L, dotted);
    // Walk may leave other values below the result. If top was 3 and is now 5, the result moves
    // from 5 to 4 and the rest is cut, so callers can rely on exactly one pushed value.
    if (lua_gettop(L) != top + 1) {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    }
    return type;
}

bool LuaState::PushCallee(std::string_view dotted)
{
    if (names_.Walk(L(), dotted) == LUA_TFUNCTION) return true;
    LogMissingFunction(dotted);
    return false;
}

void LuaState::LogMissingFunction(std::string_view name)
{
    engine::Log::Warning("Lua function " + std::string(name) + " does not exist");
}

LuaFunction LuaState::GetFunction(std::string_view name, bool logMiss)
{
    if (IsDisposed()) throw LuaException("the Lua state is closed");
    Push(name);
    LuaFunction f;
    if (lua_isfunction(L(), -1))
        f = LuaFunction(L(), -1);
    else if (logMiss)
        LogMissingFunction(name);
    lua_pop(L(), 1);
    return f;
}

LuaTable LuaState::GetTable(std::string_view name)
{
    if (IsDisposed()) throw LuaException("the Lua state is closed");
    Push(name);
    LuaTable t;
    if (lua_istable(L(), -1)) t = LuaTable(L(), -1);
    lua_pop(L(), 1);
    return t;
}

bool LuaState::Call(std::string_view name, std::span<const Any> args)
{
    lua_State* L = this->L();
    if (!L) throw LuaException("the Lua state is closed");
    int top = lua_gettop(L);
    // Placed first so that it lands at top + 1, where FinishCall looks for it however many values
    // PushCallee leaves below the function.
    lua_rawgeti(L, LUA_REGISTRYINDEX, core_->tracebackRef);
    if (!PushCallee(name)) {
        lua_settop(L, top);
        return false;
    }
    for (auto& a : args) a.Push(L);
    ScriptCall call(core_.get(), name);
    FinishCall(L, top, static_cast<int>(args.size()));
    return true;
}

void LuaState::FinishCall(lua_State* L, int top, int nargs)
{
    if (lua_pcall(L, nargs, 0, top + 1) != 0) ThrowLuaError(L, top);
    // Removes the handler and whatever PushCallee left beneath the function.
    lua_settop(L, top);
}

void LuaState::Collect()
{
    if (!IsDisposed()) lua_gc(L(), LUA_GCCOLLECT, 0);
}

std::size_t LuaState::MemoryBytes() const
{
    if (IsDisposed()) return 0;
    // Lua reports whole kilobytes and the remaining bytes separately: 300 and 512 make 300 * 1024
    // + 512 = 307712.
    return static_cast<std::size_t>(lua_gc(L(), LUA_GCCOUNT, 0)) * 1024 +
           static_cast<std::size_t>(lua_gc(L(), LUA_GCCOUNTB, 0));
}

void LuaState::Dispose()
{
    {
        // The lock covers just the removal. Closing runs finalizers that may dispose a state,
        // which needs the same mutex.
        std::lock_guard lock(Open().mutex);
        std::erase(Open().states, this);
    }
    // Makes a second call harmless, including one made from a finalizer while lua_close is
    // running.
    if (!core_->L) return;
    lua_State* L = core_->L;
    // Handles see the state as closed from here on, also those released while it closes.
    core_->L = nullptr;
    core_->owner = nullptr;
    names_.Forget();
    // The state's values may own this object (a script holding its manager): closing can
    // destroy it, and the core (with the memory limit's allocator) must outlive the close.
    const std::shared_ptr<StateCore> core = core_;
    // Uses the local L and core, as this object's members may be gone by the time the close
    // returns.
    lua_close(L);
}

}  // namespace script
