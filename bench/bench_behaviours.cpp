// Scripted behaviours against the bare Lua C API doing the same calls, in the same run.
// Each iteration runs both sides, alternating which goes first; "ratio" is ours / bare.
//   EngineFloor: what one engine frame costs per behaviour whose C++ Update does nothing
//     (10,000 of them, a virtual call each). Behaviours without per-frame hooks
//     (BaseBehaviour) are not visited at all: "idle_ns" is a frame of 10,000 of those.
//   GameUpdateFrame: 10,000 scene objects, each with a GameBehaviour whose table defines
//     "GameUpdate"; one engine frame (World::Step, no fixed step falls in it) against a
//     loop of lua_pcall into the same functions with the same arguments (table, scene
//     object) fetched from registry slots.
//   GameUpdateCalls: the component's virtual Update called from outside the frame loop,
//     as the engine's other events reach it (contacts, visibility), each call with a
//     message handler of its own, against the same bare loop. The frame loop does not go
//     this way: it calls the table's functions straight from its own records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "lua/LuaManager.h"
#include "lua/behaviours/BaseBehaviour.h"
#include "lua/behaviours/GameBehaviour.h"
#include "script/Script.h"
#include "shell/GameSettings.h"
#include "shell/Registration.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kObjects = 10000;

struct Scene {
    engine::Ref<LuaFramework::LuaManager> mgr;
    std::vector<engine::Ref<GameBehaviour>> behaviours;
    // The bare side's registry slots: function, table, scene object, per object.
    std::vector<int> fn, table, go;
};

Scene& TheScene()
{
    static Scene* scene = [] {
        auto* s = new Scene;
        LuaFramework::GameSettings::RegisterDefaults();
        auto host = engine::Entity::Create("GameManager");
        LuaFramework::RegisterAllTypes();
        s->mgr = host->AddComponent<LuaFramework::LuaManager>();
        auto& lua = *s->mgr->luaState();
        lua.Start();
        lua.DoString(R"(
            Mover = {}
            Mover.__index = Mover
            function Mover.GameUpdate(self, go) self.n = self.n + 1 end
            function NewMover() return setmetatable({ n = 0 }, Mover) end
        )");
        auto make = lua.GetFunction("NewMover");
        lua_State* L = lua.L();
        for (int i = 0; i < kObjects; ++i) {
            auto go = engine::Entity::Create("mover");
            auto b = go->AddComponent<GameBehaviour>();
            b->AddLuaFunc(make.Invoke<script::LuaTable>());
            s->behaviours.push_back(b);
            s->fn.push_back(b->mDictFunc.at("GameUpdate").slot());
            s->table.push_back(b->m_table.slot());
            script::Stack<engine::Ref<engine::Entity>>::Push(L, go);
            s->go.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
        // Physics is not in question here: no fixed step falls in the frames measured.
        engine::Time::SetFixedDeltaTime(1e6f);
        engine::World::Instance().Step(0.001f);  // the start hooks
        return s;
    }();
    return *scene;
}

void Bare(const Scene& s, lua_State* L)
{
    for (std::size_t i = 0; i < s.fn.size(); ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.fn[i]);
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.table[i]);
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.go[i]);
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    }
}

struct IdleUpdate : engine::Behaviour {
    void Update() override {}
};

// Nanoseconds per behaviour of one frame over kObjects scene objects with a T each.
template <class T>
double FrameNs(benchmark::State* state)
{
    std::vector<engine::Ref<engine::Entity>> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(engine::Entity::Create("idle"));
        objects.back()->AddComponent<T>();
    }
    auto& world = engine::World::Instance();
    world.Step(0.001f);
    double total = 0;
    double frames = 0;
    if (state) {
        for (auto _ : *state) {
            auto t0 = Clock::now();
            world.Step(0.001f);
            total += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        frames = static_cast<double>(state->iterations());
    } else {
        for (; frames < 100; ++frames) {
            auto t0 = Clock::now();
            world.Step(0.001f);
            total += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    for (auto& o : objects) engine::Object::Destroy(o);
    world.Step(0.001f);
    return total / (frames * kObjects) * 1e9;
}

void BM_EngineFloor(benchmark::State& state)
{
    engine::Time::SetFixedDeltaTime(1e6f);
    state.counters["floor_ns"] = FrameNs<IdleUpdate>(&state);
    state.counters["idle_ns"] = FrameNs<BaseBehaviour>(nullptr);
}
BENCHMARK(BM_EngineFloor)->Unit(benchmark::kMillisecond);

void BM_GameUpdateFrame(benchmark::State& state)
{
    auto& s = TheScene();
    lua_State* L = s.mgr->luaState()->L();
    auto& world = engine::World::Instance();
    double ours = 0, bare = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            bool mine = (side == 0) == oursFirst;
            auto t0 = Clock::now();
            if (mine)
                world.Step(0.001f);
            else
                Bare(s, L);
            double sec = std::chrono::duration<double>(Clock::now() - t0).count();
            (mine ? ours : bare) += sec;
        }
        oursFirst = !oursFirst;
    }
    double calls = static_cast<double>(state.iterations()) * kObjects;
    state.counters["ours_ns"] = ours / calls * 1e9;
    state.counters["bare_ns"] = bare / calls * 1e9;
    state.counters["ratio"] = ours / bare;
    // Both sides made every call: each table counted its frames.
    auto first = s.behaviours.front()->m_table.Get<double>("n");
    state.counters["calls_per_table"] = first;
}
BENCHMARK(BM_GameUpdateFrame)->Unit(benchmark::kMillisecond);

void BM_GameUpdateCalls(benchmark::State& state)
{
    auto& s = TheScene();
    lua_State* L = s.mgr->luaState()->L();
    std::vector<engine::Behaviour*> pass;
    for (auto& b : s.behaviours) pass.push_back(b.get());
    double ours = 0, bare = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            bool mine = (side == 0) == oursFirst;
            auto t0 = Clock::now();
            if (mine)
                for (engine::Behaviour* b : pass) engine::World::Guard([&] { b->Update(); });
            else
                Bare(s, L);
            double sec = std::chrono::duration<double>(Clock::now() - t0).count();
            (mine ? ours : bare) += sec;
        }
        oursFirst = !oursFirst;
    }
    double calls = static_cast<double>(state.iterations()) * kObjects;
    state.counters["ours_ns"] = ours / calls * 1e9;
    state.counters["bare_ns"] = bare / calls * 1e9;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_GameUpdateCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
