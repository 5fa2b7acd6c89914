/*
 * Runs Lua coroutines on engine routines and defines the beat events scripts subscribe to. Start
 * creates a Lua thread, marks it in a registry table and hands it to RunThread, which resumes it,
 * reads what it yielded and awaits the matching engine wait before resuming again. The script-side
 * wait functions reach RunThread only through yielded values, packed by YieldWait and unpacked by
 * ReadWait. The registry table decides which threads may wait and holds the id Stop needs, so
 * InstallRoutines must come before any use of the API. RunSupportScripts runs a Lua chunk and
 * keeps its dispatchers in the registry.
 */
#include "script/Support.h"

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/io/WebRequest.h"
#include "script/ClassInfo.h"
#include "script/LuaState.h"
#include "script/Stack.h"

namespace script {

namespace {

// Registry table: running thread -> routine id, for the coroutines that routines carry.
char kManagedKey;
// First of the three yielded values; it tells a wait from a script's plain yield.
const char kWaitTag[] = "__script_wait";

void PushManaged(lua_State* L)
{
    // The address of kManagedKey is the key, so no string key in the registry can collide with it.
    lua_pushlightuserdata(L, &kManagedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Owns a thread's registry reference for the life of RunThread's frame, so the thread is released
// whether the routine finishes or its frame is destroyed during a wait. A closed state has nothing
// left to release.
struct ThreadSlot {
    std::shared_ptr<StateCore> core;
    int ref = LUA_NOREF;
    ~ThreadSlot()
    {
        if (!core || !core->L || ref == LUA_NOREF) return;
        lua_State* L = core->L;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        // The managed entry goes first, while the reference still gives access to the thread. The
        // table holds its keys strongly, so an entry left behind would keep the thread from being
        // collected.
        PushManaged(L);
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 2);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
};

// A registry reference to the value a coroutine waits on, let go with the wait.
struct HeldValue {
    std::shared_ptr<StateCore> core;
    int ref = LUA_NOREF;
    HeldValue(std::shared_ptr<StateCore> c, int r) : core(std::move(c)), ref(r) {}
    // A copy would release the same reference twice; waits share one HeldValue by shared_ptr
    // instead.
    HeldValue(const HeldValue&) = delete;
    ~HeldValue()
    {
        if (core && core->L && ref != LUA_NOREF) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
    }
    // value.isDone, read as a script would (its class's property, or a table's field).
    bool IsDone() const
    {
        lua_State* L = core->L;
        if (!L) return true;  // the state is closed: nothing is left to wait for
        int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushstring(L, "isDone");
        SafeGetTable(L);
        bool done = lua_toboolean(L, -1) != 0;
        // Drops whatever the lookup left, so polling each frame does not grow the stack.
        lua_settop(L, top);
        return done;
    }
};

struct Wait {
    enum Kind { Frame, Seconds, Frames, Request, Operation } kind = Frame;
    float seconds = 0;
    int frames = 1;
    std::shared_ptr<engine::WebRequest> request;
    std::shared_ptr<HeldValue> operation;
};

// Turns the values a coroutine yielded into a Wait. With the three values of coroutine.wait(2) on
// the stack, b is 1: the marker is at 1, "seconds" at 2 and the number at 3. Anything without the
// marker keeps the default, a wait of one frame.
Wait ReadWait(lua_State* co)
{
    Wait w;
    int b = lua_gettop(co) - 2;
    if (b < 1 || lua_type(co, b) != LUA_TSTRING || std::string(lua_tostring(co, b)) != kWaitTag) return w;
    std::string kind = lua_tostring(co, b + 1);
    if (kind == "seconds") {
        w.kind = Wait::Seconds;
        w.seconds = static_cast<float>(lua_tonumber(co, b + 2));
    } else if (kind == "frames") {
        w.kind = Wait::Frames;
        w.frames = static_cast<int>(lua_tonumber(co, b + 2));
    } else if (kind == "request") {
        w.kind = Wait::Request;
        Holder h = ToHolder(co, b + 2);
        if (h && h.keep() && h.cls->IsA(ClassOf<engine::WebRequest>())) {
            std::shared_ptr<void> keep;
            void* p = ToObject(co, b + 2, ClassOf<engine::WebRequest>(), &keep);
            // Shares ownership with keep while pointing at the request, so the request outlives
            // the wait even if scripts drop it.
            w.request = std::shared_ptr<engine::WebRequest>(keep, static_cast<engine::WebRequest*>(p));
        } else {
            // Any other operation is asked for its isDone each frame.
            w.kind = Wait::Operation;
            // luaL_ref pops what it stores, so it is given a copy.
            lua_pushvalue(co, b + 2);
            w.operation = std::make_shared<HeldValue>(StateCore::SharedOf(co), luaL_ref(co, LUA_REGISTRYINDEX));
        }
    }
    return w;
}

// The routine behind one Lua thread: each pass resumes the thread once, then awaits what it asked
// for. The parameters are taken by value because they must live in the routine's frame across
// waits.
engine::Routine RunThread(std::shared_ptr<StateCore> core, int ref, int nargs)
{
    ThreadSlot slot{core, ref};
    while (core->alive()) {
        // Read anew on each pass, since the state may have been closed during the wait.
        lua_State* L = core->L;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_State* co = lua_tothread(L, -1);
        lua_pop(L, 1);
        int status;
        {
            // The scope ends before any co_await, so the call depth is not held up while the
            // routine sleeps.
            ScriptCall call(core.get());
            status = lua_resume(co, nargs);
        }
        // Only the first resume passes the script's arguments; later ones pass nothing, so wait
        // calls return no values.
        nargs = 0;
        if (status == 0) co_return;
        if (status != LUA_YIELD) {
            const char* msg = lua_tostring(co, -1);
            // The traceback is taken from co, whose stack still shows where the error arose, but
            // the text is built on L.
            luaL_traceback(L, co, msg ? msg : "(error object)", 0);
            engine::Log::Error(lua_tostring(L, -1));
            lua_pop(L, 1);
            co_return;
        }
        Wait w = ReadWait(co);
        // Clears the yielded values once ReadWait has copied or referenced what it needs.
        lua_settop(co, 0);
        // (if / else rather than a switch: awaiting inside switch cases trips GCC 12.)
        if (w.kind == Wait::Seconds) {
            co_await engine::WaitForSeconds{w.seconds};
        } else if (w.kind == Wait::Frames) {
            // At least one frame passes: step(0) waits one, and step(2.9), cut to an int, waits
            // two.
            for (int i = 0; i < std::max(1, w.frames); ++i) co_await engine::NextFrame{};
        } else if (w.kind == Wait::Request && w.request) {
            engine::WaitUntil until{[req = w.request] { return req->IsDone(); }};
            co_await std::move(until);
        } else if (w.kind == Wait::Operation) {
            engine::WaitUntil until{[op = w.operation] { return op->IsDone(); }};
            co_await std::move(until);
        } else {
            co_await engine::NextFrame{};
        }
    }
}

// Tells whether the running thread was begun by Start. Any entry counts, even the 0 it holds
// before its routine id is known.
bool IsManaged(lua_State* L)
{
    if (lua_pushthread(L)) {  // the main thread is never a routine
        lua_pop(L, 1);
        return false;
    }
    PushManaged(L);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    bool managed = !lua_isnil(L, -1);
    lua_pop(L, 3);
    return managed;
}

// For start(fn, a, b) nargs is 2: values 1 to 3 are copied to the new thread, which itself stays
// on L as the result.
int Start(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    StateCore* core = StateCore::Of(L);
    auto host = core ? core->routineHost.lock() : nullptr;
    if (!host || host->IsDestroyed()) return luaL_error(L, "coroutine.start: the scripts have no routine host");
    auto shared = StateCore::SharedOf(L);
    int nargs = lua_gettop(L) - 1;
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, -1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int i = 1; i <= nargs + 1; ++i) lua_pushvalue(L, i);
    lua_xmove(L, co, nargs + 1);
    PushManaged(L);
    lua_pushvalue(L, -2);
    // Marked before the routine starts, because fn runs up to its first wait inside StartRoutine
    // and that wait checks IsManaged.
    lua_pushnumber(L, 0);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    engine::RoutineHandle id = host->StartRoutine(RunThread(shared, ref, nargs));
    // The thread is still registered when it waits; record its routine for stop.
    PushManaged(L);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    // If fn has already ended, ThreadSlot has removed the entry, and writing the id would bring a
    // finished thread back into the table.
    bool waiting = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (waiting) {
        lua_pushvalue(L, -2);
        lua_pushnumber(L, static_cast<lua_Number>(id.id));
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return 1;  // the thread
}

int Stop(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TTHREAD) return 0;
    PushManaged(L);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    // A missing entry reads as nil and converts to 0, so stopping a finished or foreign thread
    // does nothing.
    auto id = static_cast<std::uint64_t>(lua_tonumber(L, -1));
    lua_pop(L, 2);
    if (id == 0) return 0;
    StateCore* core = StateCore::Of(L);
    if (auto host = core ? core->routineHost.lock() : nullptr) host->StopRoutine(engine::RoutineHandle{id});
    return 0;
}

// Yields marker, kind and argument to RunThread. The caller must have left its one argument at
// index 1.
int YieldWait(lua_State* L, const char* kind)
{
    if (!IsManaged(L))
        return luaL_error(L, "coroutine.%s must run inside a coroutine begun with coroutine.start",
                          std::string(kind) == "seconds"  ? "wait"
                          : std::string(kind) == "frames" ? "step"
                                                          : "www");
    lua_pushstring(L, kWaitTag);
    lua_pushstring(L, kind);
    lua_pushvalue(L, 1);
    return lua_yield(L, 3);
}

int WaitSeconds(lua_State* L)
{
    luaL_checknumber(L, 1);
    lua_settop(L, 1);
    return YieldWait(L, "seconds");
}

int WaitFrames(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) {
        // Removes an explicit nil, so the default lands at index 1.
        lua_settop(L, 0);
        lua_pushnumber(L, 1);
    }
    luaL_checknumber(L, 1);
    lua_settop(L, 1);
    return YieldWait(L, "frames");
}

// A download request, or any operation whose isDone tells when it is over (a started
// routine, a scene load, a script's own table).
int WaitRequest(lua_State* L)
{
    const int t = lua_type(L, 1);
    // Other types are ruled out first, as indexing a number, say, would raise a less helpful
    // error.
    bool operation = static_cast<bool>(ToHolder(L, 1)) || t == LUA_TTABLE;
    if (operation) {
        lua_getfield(L, 1, "isDone");
        // A missing isDone would read as false on every poll and never end the wait, so it must be
        // a boolean from the start.
        operation = lua_type(L, -1) == LUA_TBOOLEAN;
        lua_pop(L, 1);
    }
    if (!operation) return luaL_argerror(L, 1, "download request or operation with isDone expected");
    lua_settop(L, 1);
    return YieldWait(L, "request");
}

// Each dispatcher calls a snapshot of the handler list, so handlers added or removed during a beat
// take effect from the next one. xpcall runs each handler apart: an error is reported and the rest
// still run. Adding the same pair twice calls it twice, and Remove takes out the first match only.
// __script_log_error is captured on load, so it must be set beforehand.
const char kSupportScript[] = R"LUA(
local function Event(name)
    local e = { name = name, handlers = {} }
    function e:Add(fn, obj)
        assert(type(fn) == "function", name .. ":Add expects a function")
        self.handlers[#self.handlers + 1] = { fn, obj }
    end
    function e:Remove(fn, obj)
        for i, h in ipairs(self.handlers) do
            if h[1] == fn and h[2] == obj then
                table.remove(self.handlers, i)
                return true
            end
        end
        return false
    end
    function e:Count() return #self.handlers end
    return e
end

local traceback = debug.traceback
local report = __script_log_error

local function dispatcher(e)
    return function(...)
        local list = e.handlers
        local n = #list
        if n == 0 then return end
        local snapshot = { unpack(list, 1, n) }
        for i = 1, n do
            local h = snapshot[i]
            local ok, err
            if h[2] ~= nil then
                ok, err = xpcall(h[1], traceback, h[2], ...)
            else
                ok, err = xpcall(h[1], traceback, ...)
            end
            if not ok then report(tostring(err)) end
        end
    end
end

UpdateBeat = Event("UpdateBeat")
LateUpdateBeat = Event("LateUpdateBeat")
FixedUpdateBeat = Event("FixedUpdateBeat")
return { Update = dispatcher(UpdateBeat), LateUpdate = dispatcher(LateUpdateBeat),
         FixedUpdate = dispatcher(FixedUpdateBeat) }
)LUA";

}  // namespace

// Needs the standard coroutine table to be open already, as the functions are added to it.
void InstallRoutines(lua_State* L)
{
    lua_pushlightuserdata(L, &kManagedKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, Start);
    lua_setfield(L, -2, "start");
    lua_pushcfunction(L, Stop);
    lua_setfield(L, -2, "stop");
    lua_pushcfunction(L, WaitSeconds);
    lua_setfield(L, -2, "wait");
    lua_pushcfunction(L, WaitFrames);
    lua_setfield(L, -2, "step");
    lua_pushcfunction(L, WaitRequest);
    lua_setfield(L, -2, "www");
    lua_pop(L, 1);
}

void RunSupportScripts(LuaState& state)
{
    lua_State* L = state.L();
    if (luaL_loadbuffer(L, kSupportScript, sizeof kSupportScript - 1, "=support") != 0) {
        // Copied before the pop, after which Lua may free the string.
        std::string msg = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw LuaException(msg);
    }
    // The single result is the table of three dispatchers, which the next call pops into the
    // registry.
    ProtectedCall(L, 0, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "script.beats");
}

}  // namespace script
