// The binding runtime against the bare Lua C API doing the same work, in the same run.
// Each iteration runs a batch of both sides, alternating which goes first; "ratio" is
// ours / bare.
//   CallFunction: LuaManager::CallFunction("Module.func", two arguments) against a
//     lua_getfield / lua_pcall loop calling the same function.
//   TransformPosition: a script reading and writing transform.position through the
//     exported property, against the same script calling two raw C functions that do it.
//   ComponentField: a script reading and writing a component's float field
//     (PageView.sensitivity, a field of the type registry) against the same loop on a
//     plain data member of a described class (Vector3Serializable.x); "ratio" is
//     component / member.
//   HandleBytes: Lua memory per exported object handle, against a bare userdata holding a
//     pointer, both kept in a Lua array.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "content/SceneRecords.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "lua/LuaManager.h"
#include "script/Script.h"
#include "shell/GameSettings.h"
#include "shell/Registration.h"
#include "ui/PageView.h"

namespace {

using Clock = std::chrono::steady_clock;

engine::Ref<LuaFramework::LuaManager> Manager()
{
    static engine::Ref<LuaFramework::LuaManager> mgr = [] {
        LuaFramework::GameSettings::RegisterDefaults();
        auto host = engine::Entity::Create("GameManager");
        LuaFramework::RegisterAllTypes();
        auto m = host->AddComponent<LuaFramework::LuaManager>();
        m->luaState()->Start();
        m->luaState()->DoString(R"(
            Module = { sum = 0 }
            function Module.func(a, b) Module.sum = Module.sum + a + b end
        )");
        return m;
    }();
    return mgr;
}

[[gnu::noinline]] void BareCalls(lua_State* L, int n)
{
    for (int i = 0; i < n; ++i) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Module");
        lua_getfield(L, -1, "func");
        lua_pushnumber(L, i);
        lua_pushnumber(L, 2);
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
        lua_pop(L, 1);
    }
}

[[gnu::noinline]] void OurCalls(LuaFramework::LuaManager& mgr, int n)
{
    for (int i = 0; i < n; ++i) mgr.CallFunction("Module.func", {script::Any(i), script::Any(2)});
}

void BM_CallFunction(benchmark::State& state)
{
    auto mgr = Manager();
    lua_State* L = mgr->luaState()->L();
    constexpr int kBatch = 1000;
    double ours = 0, bare = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            auto t0 = Clock::now();
            if ((side == 0) == oursFirst)
                OurCalls(*mgr, kBatch);
            else
                BareCalls(L, kBatch);
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            ((side == 0) == oursFirst ? ours : bare) += s;
        }
        oursFirst = !oursFirst;
    }
    double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_ns"] = ours / calls * 1e9;
    state.counters["bare_ns"] = bare / calls * 1e9;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_CallFunction)->Unit(benchmark::kMicrosecond);

// Runs batches of two Lua loops (each called with its object and the batch size),
// alternating which goes first, and reports each side's time per round and the ratio.
template <class A, class B>
void AlternateLoops(benchmark::State& state, const script::LuaFunction& first, const A& firstObject,
                    const script::LuaFunction& second, const B& secondObject, const char* firstName,
                    const char* secondName)
{
    constexpr int kBatch = 1000;
    double a = 0, b = 0;
    bool firstFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            bool mine = (side == 0) == firstFirst;
            auto t0 = Clock::now();
            if (mine)
                first.Call(firstObject, kBatch);
            else
                second.Call(secondObject, kBatch);
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (mine ? a : b) += s;
        }
        firstFirst = !firstFirst;
    }
    double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters[firstName] = a / n * 1e9;
    state.counters[secondName] = b / n * 1e9;
    state.counters["ratio"] = a / b;
}

// The raw peers of the exported property: no checks, no lookups.
int RawGetPosition(lua_State* L)
{
    auto* h = static_cast<script::Holder*>(lua_touserdata(L, 1));
    script::Stack<engine::Vector3>::Push(L, static_cast<engine::Transform*>(h->raw)->position());
    return 1;
}
int RawSetPosition(lua_State* L)
{
    auto* h = static_cast<script::Holder*>(lua_touserdata(L, 1));
    static_cast<engine::Transform*>(h->raw)->SetPosition(script::Stack<engine::Vector3>::Get(L, 2));
    return 0;
}

void BM_TransformPosition(benchmark::State& state)
{
    auto mgr = Manager();
    auto& lua = *mgr->luaState();
    static auto go = engine::Entity::Create("bench");
    lua.SetGlobal("benchTransform", go->transform());
    lua_register(lua.L(), "RawGetPosition", RawGetPosition);
    lua_register(lua.L(), "RawSetPosition", RawSetPosition);
    lua.DoString(R"(
        function OursLoop(t, n)
            for i = 1, n do local p = t.position p.x = i t.position = p end
        end
        function BareLoop(t, n)
            for i = 1, n do local p = RawGetPosition(t) p.x = i RawSetPosition(t, p) end
        end
    )");
    AlternateLoops(state, lua.GetFunction("OursLoop"), go->transform(), lua.GetFunction("BareLoop"), go->transform(),
                   "ours_ns", "bare_ns");
}
BENCHMARK(BM_TransformPosition)->Unit(benchmark::kMicrosecond);

void BM_ComponentField(benchmark::State& state)
{
    auto mgr = Manager();
    auto& lua = *mgr->luaState();
    static auto pager = engine::Entity::Create("pager")->AddComponent<PageView>();
    auto record = std::make_shared<Vector3Serializable>();
    lua.DoString(R"(
        function FieldLoop(o, n)
            for i = 1, n do local v = o.sensitivity o.sensitivity = v + 1 end
        end
        function MemberLoop(o, n)
            for i = 1, n do local v = o.x o.x = v + 1 end
        end
    )");
    AlternateLoops(state, lua.GetFunction("FieldLoop"), pager, lua.GetFunction("MemberLoop"), record, "component_ns",
                   "member_ns");
}
BENCHMARK(BM_ComponentField)->Unit(benchmark::kMicrosecond);

void BM_HandleBytes(benchmark::State& state)
{
    constexpr int kCount = 10000;
    std::vector<engine::Ref<engine::Entity>> objects;
    for (int i = 0; i < kCount; ++i) objects.push_back(engine::Entity::Create("h"));
    double ours = 0, bare = 0;
    for (auto _ : state) {
        script::LuaState lua;
        lua_State* L = lua.L();
        lua.Collect();
        std::size_t m0 = lua.MemoryBytes();
        lua_createtable(L, kCount, 0);
        for (int i = 0; i < kCount; ++i) {
            script::Stack<engine::Ref<engine::Entity>>::Push(L, objects[static_cast<std::size_t>(i)]);
            lua_rawseti(L, -2, i + 1);
        }
        lua.Collect();
        std::size_t m1 = lua.MemoryBytes();
        lua_pop(L, 1);
        // Finalized userdata are freed by the cycle after the one that finalized them.
        lua.Collect();
        lua.Collect();
        std::size_t m2 = lua.MemoryBytes();
        lua_createtable(L, kCount, 0);
        for (int i = 0; i < kCount; ++i) {
            *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = objects[static_cast<std::size_t>(i)].get();
            lua_rawseti(L, -2, i + 1);
        }
        lua.Collect();
        std::size_t m3 = lua.MemoryBytes();
        lua_pop(L, 1);
        ours = (static_cast<double>(m1) - static_cast<double>(m0)) / kCount;
        bare = (static_cast<double>(m3) - static_cast<double>(m2)) / kCount;
    }
    state.counters["ours_bytes"] = ours;
    state.counters["bare_bytes"] = bare;
    state.counters["ratio"] = ours / bare;
    state.counters["holder_bytes"] = sizeof(script::Holder);
}
BENCHMARK(BM_HandleBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
