/*
 * Narrows what the scripts of a Lua state can do, in three steps that can be applied separately:
 * Sandbox wraps or removes library functions, LimitCallTime arms a count hook that ends long
 * calls, and LimitMemory puts a counting allocator in front of the state's own. The file wrappers
 * hold the original function as an upvalue, compare path arguments with canonical places kept in
 * the registry, and then hand over to the original. Hook and EndStop share the stop flag in
 * StateCore.
 */
#include "script/Sandbox.h"

#include <filesystem>
#include <string_view>

#include "script/LuaState.h"

namespace script {

namespace {

namespace fs = std::filesystem;

// Instructions between the watchdog's looks at the clock.
constexpr int kWatchdogInstructions = 1000;

// The rules' places, made canonical once; kept in the registry for the wrappers.
struct Places {
    std::vector<fs::path> readable, writable;
};
// Only the address is used: as a light userdata key it cannot collide with a string or number key
// in the registry.
char kPlacesKey;

// Gives null when nothing is stored under the key; CheckPath then refuses every path.
Places* PlacesOf(lua_State* L)
{
    lua_pushlightuserdata(L, &kPlacesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* p = static_cast<Places*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return p;
}

// Links are resolved in the part of the path that exists and the rest is only normalised, so a
// file about to be created can be checked too. Relative paths count from the working directory.
fs::path Canonical(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal() : p;
}

// Compares whole path steps, not characters: the root "/data/lua" covers itself and
// "/data/lua/a.lua", but not "/data/luax/a.lua". An empty list of roots covers nothing.
bool Below(const fs::path& path, const std::vector<fs::path>& roots)
{
    for (const auto& root : roots) {
        auto r = root.begin();
        auto p = path.begin();
        for (; r != root.end() && p != path.end() && *r == *p; ++r, ++p) {
        }
        // Every step of the root matched (a trailing empty step of "dir/" counts as matched).
        if (r == root.end() || (std::next(r) == root.end() && r->empty())) return true;
    }
    return false;
}

// Raises the Lua error for a path the rules do not allow.
void CheckPath(lua_State* L, const char* fn, const char* path, bool write)
{
    Places* places = PlacesOf(L);
    const fs::path canonical = Canonical(path);
    if (places && Below(canonical, write ? places->writable : places->readable)) return;
    if (write)
        luaL_error(L, "%s: '%s' is outside what scripts may write (the data directory)", fn, path);
    else
        luaL_error(L, "%s: '%s' is outside what scripts may read (the data directory and the package)", fn, path);
}

// A "+" makes any mode a writing one, so "r+" needs a writable place while "rb" needs only a
// readable one.
bool Writes(const char* mode) { return std::string_view(mode).find_first_of("wa+") != std::string_view::npos; }

// The wrapped function is upvalue 1.
int CallOriginal(lua_State* L)
{
    // lua_call wants the function below its arguments. With two arguments the stack grows to
    // three, and the count passed is 3 - 1 = 2.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int Open(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    CheckPath(L, "io.open", path, Writes(luaL_optstring(L, 2, "r")));
    return CallOriginal(L);
}

int Lines(lua_State* L)
{
    // Without a name there is no path to check: the original then reads the default input.
    if (!lua_isnoneornil(L, 1)) CheckPath(L, "io.lines", luaL_checkstring(L, 1), false);
    return CallOriginal(L);
}

int Input(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) CheckPath(L, "io.input", lua_tostring(L, 1), false);
    return CallOriginal(L);
}

int Output(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) CheckPath(L, "io.output", lua_tostring(L, 1), true);
    return CallOriginal(L);
}

int Remove(lua_State* L)
{
    CheckPath(L, "os.remove", luaL_checkstring(L, 1), true);
    return CallOriginal(L);
}

int Rename(lua_State* L)
{
    // A rename takes a file away from one place and creates it in another, so both ends must be
    // writable.
    CheckPath(L, "os.rename", luaL_checkstring(L, 1), true);
    CheckPath(L, "os.rename", luaL_checkstring(L, 2), true);
    return CallOriginal(L);
}

// load(chunk [, name [, mode [, env]]]) and loadstring(text [, name [, mode]]): the mode is
// source, whatever the script asks.
int SourceOnly(lua_State* L)
{
    luaL_checkany(L, 1);
    // Missing arguments are filled with nil so that slot 3 exists to be replaced: load(f) becomes
    // load(f, nil, "t"). A fourth argument, the environment, is kept.
    lua_settop(L, std::max(lua_gettop(L), 3));
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    return CallOriginal(L);
}

int LoadFile(lua_State* L)
{
    if (!lua_isnoneornil(L, 1)) CheckPath(L, "loadfile", luaL_checkstring(L, 1), false);
    // Cutting the stack to the path makes the pushed "t" argument 2, the mode, whatever the script
    // passed there.
    lua_settop(L, 1);
    lua_pushliteral(L, "t");
    return CallOriginal(L);
}

// table[name] = the wrapper over the old value.
void Wrap(lua_State* L, int table, const char* name, lua_CFunction wrapper)
{
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

// Copies the named fields aside, empties the table and copies them back. A name the table lacks
// stays absent.
void Keep(lua_State* L, int table, std::initializer_list<const char*> names)
{
    lua_newtable(L);
    const int kept = lua_gettop(L);
    for (const char* n : names) {
        lua_getfield(L, table, n);
        lua_setfield(L, kept, n);
    }
    // Emptied in place, so that package.loaded's copy of the library is the same table.
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pop(L, 1);
        // lua_rawset consumes a key, so it gets a copy; the original stays on the stack for the
        // next lua_next. Clearing an existing field during the traversal is allowed, adding one is
        // not.
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, table);
    }
    lua_pushnil(L);
    while (lua_next(L, kept)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, table);
    }
    lua_pop(L, 1);
}

// The table must be an absolute index, since the pushed nil would shift a relative one.
void Drop(lua_State* L, int table, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        lua_pushnil(L);
        lua_setfield(L, table, n);
    }
}

// Runs as the count hook and raises a Lua error once the call in progress has used up its time. It
// does nothing outside a call or with a zero limit.
void Watchdog(lua_State* L, lua_Debug* ar)
{
    StateCore* core = StateCore::Of(L);
    if (!core || core->callDepth == 0 || core->callLimit == std::chrono::steady_clock::duration::zero()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!core->stopping) {
        // A new serial means a call not seen before: its time starts at this first look, so the
        // instructions before it are not counted.
        if (core->timedSerial != core->callSerial) {
            core->timedSerial = core->callSerial;
            core->timedSince = now;
            return;
        }
        if (now - core->timedSince < core->callLimit) return;
        // From now on every instruction raises, so a script's pcall cannot keep the call
        // going: each level it returns to fails again, up to the outermost call.
        core->stopping = true;
        lua_sethook(L, Watchdog, LUA_MASKCOUNT, 1);
    }
    lua_getinfo(L, "nSl", ar);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(core->callLimit).count();
    const std::string call = core->callName.empty() ? std::string("a script call") : std::string(core->callName);
    const std::string where = std::string(ar->name ? std::string("function '") + ar->name + "', " : std::string()) +
                              ar->short_src + ":" + std::to_string(ar->currentline);
    luaL_error(L, "%s ran longer than %d ms and was stopped (in %s)", call.c_str(), static_cast<int>(ms),
               where.c_str());
}

}  // namespace

// Ends the state in which every instruction raises and returns to one look per
// kWatchdogInstructions. Until then, further script code run inside a call fails at once.
void EndStop(StateCore& core)
{
    core.stopping = false;
    if (core.L) lua_sethook(core.L, Watchdog, LUA_MASKCOUNT, kWatchdogInstructions);
}

// Stands between Lua and the state's former allocator. Lua passes the old size with each request,
// so a running total is enough and blocks need no header.
struct StateCore::MemoryLimit {
    lua_Alloc allocate = nullptr;
    void* data = nullptr;
    std::size_t limit = 0;
    std::size_t used = 0;

    static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize)
    {
        auto* m = static_cast<MemoryLimit*>(self);
        // Only growth can be refused. With a limit of 1000 and 900 used, growing a block from 50
        // to 200 bytes would make 1050 and fails; freeing and shrinking still work above the
        // limit.
        if (newSize > oldSize && m->used + (newSize - oldSize) > m->limit) return nullptr;
        void* result = m->allocate(m->data, block, oldSize, newSize);
        // A null result for size 0 is a successful free and is counted; any other null leaves the
        // old block, and so the total, as it was.
        if (result || newSize == 0) m->used = m->used - oldSize + newSize;
        return result;
    }
};

void Sandbox(LuaState& state, const SandboxRules& rules)
{
    lua_State* L = state.L();
    const int top = lua_gettop(L);
    // The places live as long as the state: a userdata in the registry.
    void* mem = lua_newuserdata(L, sizeof(Places));
    auto* places = new (mem) Places;
    for (auto& r : rules.readable) places->readable.push_back(Canonical(r));
    for (auto& w : rules.writable) places->writable.push_back(Canonical(w));
    // Lua frees the userdata's memory itself, so the finalizer only runs the destructor, which
    // releases the vectors.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, [](lua_State* S) {
        static_cast<Places*>(lua_touserdata(S, 1))->~Places();
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, &kPlacesKey);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "os");
    const int os = lua_gettop(L);
    // Wrapping comes before Keep, which then carries the wrappers over with the other kept names.
    Wrap(L, os, "remove", Remove);
    Wrap(L, os, "rename", Rename);
    Keep(L, os, {"time", "clock", "date", "difftime", "remove", "rename"});

    lua_getglobal(L, "io");
    const int io = lua_gettop(L);
    Drop(L, io, {"popen", "tmpfile"});
    Wrap(L, io, "open", Open);
    Wrap(L, io, "lines", Lines);
    Wrap(L, io, "input", Input);
    Wrap(L, io, "output", Output);

    lua_getglobal(L, "debug");
    Keep(L, lua_gettop(L), {"traceback"});

    lua_getglobal(L, "package");
    const int package = lua_gettop(L);
    Drop(L, package, {"loadlib"});
    // require looks in both tables, so a module left in either one could still be obtained.
    for (const char* list : {"preload", "loaded"}) {
        lua_getfield(L, package, list);
        Drop(L, lua_gettop(L), {"ffi", "jit", "jit.util", "jit.profile"});
        lua_pop(L, 1);
    }

    // What scripts may know of the VM, without its controls (jit.on would let compiled
    // code run past the watchdog).
    lua_getglobal(L, "jit");
    if (lua_istable(L, -1)) {
        lua_newtable(L);
        for (const char* n : {"version", "version_num", "os", "arch"}) {
            lua_getfield(L, -2, n);
            lua_setfield(L, -2, n);
        }
        lua_setglobal(L, "jit");
    }

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int globals = lua_gettop(L);
    Wrap(L, globals, "load", SourceOnly);
    Wrap(L, globals, "loadstring", SourceOnly);
    Wrap(L, globals, "loadfile", LoadFile);
    state.core()->textOnly = true;
    // Drops the library tables left on the stack above.
    lua_settop(L, top);
}

void LimitCallTime(LuaState& state, std::chrono::milliseconds limit)
{
    lua_State* L = state.L();
    auto& core = *state.core();
    core.callLimit = limit;
    if (limit.count() <= 0) {
        core.callLimit = {};
        // Only the hook goes; a compiler switched off by an earlier limit stays off.
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    // Compiled code does not run the count hook, so the compiler is switched off and the traces
    // already made are flushed.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    lua_sethook(L, Watchdog, LUA_MASKCOUNT, kWatchdogInstructions);
}

void LimitMemory(LuaState& state, std::size_t bytes)
{
    lua_State* L = state.L();
    auto& core = *state.core();
    // The allocator is installed once; later calls change only the limit.
    if (!core.memory) {
        auto m = std::make_shared<StateCore::MemoryLimit>();
        m->allocate = lua_getallocf(L, &m->data);
        // Counting starts from what the state already holds, which Lua gives as whole kilobytes
        // and a remainder: 300 and 12 make 307212 bytes.
        m->used = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
                  static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
        lua_setallocf(L, &StateCore::MemoryLimit::Allocate, m.get());
        // Lua holds only a raw pointer to this object, so the core must keep it until the state is
        // closed.
        core.memory = std::move(m);
    }
    // Zero becomes the largest size. A limit below the present use frees nothing, but the next
    // growth fails.
    core.memory->limit = bytes ? bytes : static_cast<std::size_t>(-1);
}

}  // namespace script
