// The binding runtime against the bare Lua C API doing the same work, in the same run.
// Each iteration runs a batch of both sides, alternating which goes first; "ratio" is
// ours / bare.
//   CallFunction: LuaManager::CallFunction("Module.func", two arguments) against a
//     lua_getfield / lua_pcall loop calling the same function.
//   HeldFunction: a LuaFunction held by C++ called with two arguments, against a registry
//     reference, a message handler and lua_pcall.
//   TransformPosition: a script reading and writing transform.position through the
//     exported property, against the same script calling two raw C functions that do it.
//   ComponentField: a script reading and writing a component's float field
//     (PageView.sensitivity, a field of the type registry) against the same loop on a
//     plain data member of a described class (Vector3Serializable.x); "ratio" is
//     component / member.
//   ListElements: a script reading the elements of a program list through its view (a
//     guide board's 100 names; "records": the 100 records of a scene data's loadObjects,
//     reading one member of each) against reading a Lua array of the same values (for the
//     records: the same records as objects, ToTable()); "ratio" is view / array.
//   HandleBytes: Lua memory per exported object handle, against a bare userdata holding a
//     pointer, both kept in a Lua array.
//   PbGameMessage: a script building a twenty-field game message as a table, pb.encode then
//     pb.decode of it and reading every field of the table out, against libprotobuf's
//     generated code setting the same fields, serializing, parsing and reading them back.
//     dynamic_ns is the same C++ work through DynamicMessage and reflection, the other way
//     pb could have been built (without any of the Lua table work).
//   SprotoVsPb: sproto encode+pack then unpack+decode of the same data against pb's
//     encode then decode, both from scripts.
#include <benchmark/benchmark.h>
#include <google/protobuf/dynamic_message.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "content/SceneRecords.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "game_message.pb.h"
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

// Runs both sides a batch at a time, alternating which goes first, and reports each
// side's time per call (under the two names) and ours / peer as "ratio".
template <class Ours, class Peer>
void Alternate(benchmark::State& state, int batch, Ours&& ours, Peer&& peer, const char* oursName, const char* peerName)
{
    double a = 0, b = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool mine = (side == 0) == oursFirst;
            auto t0 = Clock::now();
            if (mine)
                ours();
            else
                peer();
            (mine ? a : b) += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations()) * batch;
    state.counters[oursName] = a / n * 1e9;
    state.counters[peerName] = b / n * 1e9;
    state.counters["ratio"] = a / b;
}

void BM_CallFunction(benchmark::State& state)
{
    auto mgr = Manager();
    lua_State* L = mgr->luaState()->L();
    constexpr int kBatch = 1000;
    Alternate(
        state, kBatch, [&] { OurCalls(*mgr, kBatch); }, [&] { BareCalls(L, kBatch); }, "ours_ns", "bare_ns");
}
BENCHMARK(BM_CallFunction)->Unit(benchmark::kMicrosecond);

// A LuaFunction held by C++ and called with two arguments, against what the bare API does
// with a function it keeps: its registry reference, a message handler's reference and
// lua_pcall.
[[gnu::noinline]] void HeldCalls(const script::LuaFunction& fn, int n)
{
    for (int i = 0; i < n; ++i) fn.Call(i, 2);
}

[[gnu::noinline]] void BareHeldCalls(lua_State* L, int fnRef, int handlerRef, int n)
{
    for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
        lua_pushnumber(L, i);
        lua_pushnumber(L, 2);
        lua_pcall(L, 2, 0, -4);
        lua_pop(L, 1);
    }
}

void BM_HeldFunction(benchmark::State& state)
{
    auto mgr = Manager();
    lua_State* L = mgr->luaState()->L();
    script::LuaFunction fn = mgr->luaState()->GetFunction("Module.func");
    lua_pushcfunction(L, script::TracebackHandler);
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    constexpr int kBatch = 1000;
    Alternate(
        state, kBatch, [&] { HeldCalls(fn, kBatch); }, [&] { BareHeldCalls(L, fn.slot(), handlerRef, kBatch); },
        "ours_ns", "bare_ns");
    luaL_unref(L, LUA_REGISTRYINDEX, handlerRef);
}
BENCHMARK(BM_HeldFunction)->Unit(benchmark::kMicrosecond);

// Runs batches of two Lua loops (each called with its object and the batch size),
// alternating which goes first, and reports each side's time per round and the ratio.
template <class A, class B>
void AlternateLoops(benchmark::State& state, const script::LuaFunction& first, const A& firstObject,
                    const script::LuaFunction& second, const B& secondObject, const char* firstName,
                    const char* secondName)
{
    constexpr int kBatch = 1000;
    Alternate(
        state, kBatch, [&] { first.Call(firstObject, kBatch); }, [&] { second.Call(secondObject, kBatch); }, firstName,
        secondName);
}

// The raw peers of the exported property: no checks, no lookups.
int RawGetPosition(lua_State* L)
{
    auto* h = static_cast<script::HolderBox*>(lua_touserdata(L, 1));
    script::Stack<engine::Vector3>::Push(L, static_cast<engine::Transform*>(h->raw())->position());
    return 1;
}
int RawSetPosition(lua_State* L)
{
    auto* h = static_cast<script::HolderBox*>(lua_touserdata(L, 1));
    static_cast<engine::Transform*>(h->raw())->SetPosition(script::Stack<engine::Vector3>::Get(L, 2));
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

void BM_ListElements(benchmark::State& state, bool records)
{
    auto mgr = Manager();
    auto& lua = *mgr->luaState();
    auto data = std::make_shared<QuadTreeData>();
    data->loadObjects.resize(100);
    auto board = std::make_shared<GuideBoardData>();
    for (int i = 0; i < 100; ++i) {
        data->loadObjects[static_cast<std::size_t>(i)].m_value = i;
        board->names.push_back("place " + std::to_string(i));
    }
    lua.SetGlobal("benchData", data);
    lua.SetGlobal("benchBoard", board);
    lua.DoString(R"(
        benchViews = { names = benchBoard.names, records = benchData.loadObjects }
        benchArrays = { names = benchViews.names:ToTable(), records = benchViews.records:ToTable() }
        function NameReads(list, n)
            local len, count = #list, 0
            for i = 1, n do if list[i % len + 1] then count = count + 1 end end
            return count
        end
        function RecordReads(list, n)
            local len, sum = #list, 0
            for i = 1, n do sum = sum + list[i % len + 1].m_value end
            return sum
        end
    )");
    const char* kind = records ? "records" : "names";
    auto views = lua.GetTable("benchViews");
    auto arrays = lua.GetTable("benchArrays");
    auto loop = lua.GetFunction(records ? "RecordReads" : "NameReads");
    AlternateLoops(state, loop, views.Get<script::LuaRef>(kind), loop, arrays.Get<script::LuaRef>(kind), "view_ns",
                   "array_ns");
}
BENCHMARK_CAPTURE(BM_ListElements, names, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListElements, records, true)->Unit(benchmark::kMicrosecond);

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
    state.counters["holder_bytes"] = sizeof(script::HolderBox);
}
BENCHMARK(BM_HandleBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The message both sides work on.
struct TruckData {
    std::int64_t playerId = 123456789012;
    std::int32_t truckId = 42;
    std::string name = "Blue Hauler";
    float position[3] = {1520.5f, 3.25f, -880.75f};
    float velocity[3] = {12.5f, 0.0f, -3.5f};
    float heading = 271.5f, speed = 88.25f;
    std::int32_t gear = 7;
    float rpm = 1850.5f, fuel = 0.625f, damage = 0.125f;
    std::uint32_t cargoId = 9001;
    float cargoMass = 18250.5f;
    bool lights = true, horn = false;
    std::int32_t lap = 3;
    double timestamp = 1712345678.25;
    std::int32_t wheels[6] = {100, 99, 100, 98, 97, 100};
    std::string route = "north-coast";
    std::uint32_t flags = 0x15;
};

constexpr const char* kTruckLua = R"(
    function MakeTruck()
        return { player_id = 123456789012, truck_id = 42, name = "Blue Hauler",
                 position = { x = 1520.5, y = 3.25, z = -880.75 }, velocity = { x = 12.5, y = 0, z = -3.5 },
                 heading = 271.5, speed = 88.25, gear = 7, rpm = 1850.5, fuel = 0.625, damage = 0.125,
                 cargo_id = 9001, cargo_mass = 18250.5, lights = true, horn = false, lap = 3,
                 timestamp = 1712345678.25, wheels = { 100, 99, 100, 98, 97, 100 }, route = "north-coast", flags = 21 }
    end
    truck = MakeTruck()
)";

std::string ReadFileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

script::LuaState& ProtocolState()
{
    auto& lua = *Manager()->luaState();
    static bool loaded = [&] {
        lua.SetGlobal("bench_descriptors", ReadFileBytes(TRUCK_BENCH_DESCRIPTORS));
        lua.DoString(kTruckLua);
        lua.DoString(R"(
            pb = require "pb"
            assert(pb.load(bench_descriptors))
            sp = require("sproto").parse [[
                .Vec3 { x 0 : double  y 1 : double  z 2 : double }
                .TruckState { player_id 0 : integer  truck_id 1 : integer  name 2 : string  position 3 : Vec3
                    velocity 4 : Vec3  heading 5 : double  speed 6 : double  gear 7 : integer  rpm 8 : double
                    fuel 9 : double  damage 10 : double  cargo_id 11 : integer  cargo_mass 12 : double
                    lights 13 : boolean  horn 14 : boolean  lap 15 : integer  timestamp 16 : double
                    wheels 17 : *integer  route 18 : string  flags 19 : integer }
            ]]
            function PbLoop(n)
                local sink = 0
                for i = 1, n do
                    local t = pb.decode("bench.TruckState", pb.encode("bench.TruckState", truck))
                    sink = sink + t.gear
                end
                return sink
            end
            -- The work of GeneratedLoop: the message built each round, every field read back.
            function PbGameLoop(n)
                local sink = 0
                for i = 1, n do
                    local t = pb.decode("bench.TruckState", pb.encode("bench.TruckState", MakeTruck()))
                    local p, v = t.position, t.velocity
                    sink = sink + t.player_id + t.truck_id + #t.name + p.x + p.y + p.z + v.x + v.y + v.z + t.heading
                        + t.speed + t.gear + t.rpm + t.fuel + t.damage + t.cargo_id + t.cargo_mass
                        + (t.lights and 1 or 0) + (t.horn and 1 or 0) + t.lap + t.timestamp + #t.wheels + #t.route
                        + t.flags
                end
                return sink
            end
            function SprotoLoop(n)
                local sink = 0
                for i = 1, n do
                    local t = sp:pdecode("TruckState", sp:pencode("TruckState", truck))
                    sink = sink + t.gear
                end
                return sink
            end
        )");
        return true;
    }();
    (void)loaded;
    return lua;
}

void FillVec(bench::Vec3* v, const float (&f)[3])
{
    v->set_x(f[0]);
    v->set_y(f[1]);
    v->set_z(f[2]);
}

[[gnu::noinline]] double GeneratedLoop(const TruckData& d, int n)
{
    double sink = 0;
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        bench::TruckState m;
        m.set_player_id(d.playerId);
        m.set_truck_id(d.truckId);
        m.set_name(d.name);
        FillVec(m.mutable_position(), d.position);
        FillVec(m.mutable_velocity(), d.velocity);
        m.set_heading(d.heading);
        m.set_speed(d.speed);
        m.set_gear(d.gear);
        m.set_rpm(d.rpm);
        m.set_fuel(d.fuel);
        m.set_damage(d.damage);
        m.set_cargo_id(d.cargoId);
        m.set_cargo_mass(d.cargoMass);
        m.set_lights(d.lights);
        m.set_horn(d.horn);
        m.set_lap(d.lap);
        m.set_timestamp(d.timestamp);
        for (int w : d.wheels) m.add_wheels(w);
        m.set_route(d.route);
        m.set_flags(d.flags);
        m.SerializeToString(&bytes);
        bench::TruckState back;
        back.ParseFromString(bytes);
        // Every field read, as a script reads its decoded table.
        sink += static_cast<double>(back.player_id()) + back.truck_id() + static_cast<double>(back.name().size()) +
                back.position().x() + back.position().y() + back.position().z() + back.velocity().x() +
                back.velocity().y() + back.velocity().z() + back.heading() + back.speed() + back.gear() + back.rpm() +
                back.fuel() + back.damage() + back.cargo_id() + back.cargo_mass() + back.lights() + back.horn() +
                back.lap() + back.timestamp() + back.wheels_size() + static_cast<double>(back.route().size()) +
                back.flags();
    }
    return sink;
}

// The same through DynamicMessage: fields set and read by reflection.
[[gnu::noinline]] double DynamicLoop(const TruckData& d, int n)
{
    namespace gpb = google::protobuf;
    static gpb::DynamicMessageFactory factory;
    const gpb::Descriptor* type = bench::TruckState::descriptor();
    const gpb::Message* prototype = factory.GetPrototype(type);
    auto field = [&](const char* name) { return type->FindFieldByName(name); };
    const gpb::Descriptor* vec = bench::Vec3::descriptor();
    double sink = 0;
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<gpb::Message> m(prototype->New());
        const gpb::Reflection* r = m->GetReflection();
        r->SetInt64(m.get(), field("player_id"), d.playerId);
        r->SetInt32(m.get(), field("truck_id"), d.truckId);
        r->SetString(m.get(), field("name"), d.name);
        for (auto [fname, v] : {std::pair{"position", &d.position}, std::pair{"velocity", &d.velocity}}) {
            gpb::Message* sub = r->MutableMessage(m.get(), field(fname), &factory);
            const gpb::Reflection* sr = sub->GetReflection();
            for (int k = 0; k < 3; ++k) sr->SetFloat(sub, vec->field(k), (*v)[k]);
        }
        r->SetFloat(m.get(), field("heading"), d.heading);
        r->SetFloat(m.get(), field("speed"), d.speed);
        r->SetInt32(m.get(), field("gear"), d.gear);
        r->SetFloat(m.get(), field("rpm"), d.rpm);
        r->SetFloat(m.get(), field("fuel"), d.fuel);
        r->SetFloat(m.get(), field("damage"), d.damage);
        r->SetUInt32(m.get(), field("cargo_id"), d.cargoId);
        r->SetFloat(m.get(), field("cargo_mass"), d.cargoMass);
        r->SetBool(m.get(), field("lights"), d.lights);
        r->SetBool(m.get(), field("horn"), d.horn);
        r->SetInt32(m.get(), field("lap"), d.lap);
        r->SetDouble(m.get(), field("timestamp"), d.timestamp);
        for (int w : d.wheels) r->AddInt32(m.get(), field("wheels"), w);
        r->SetString(m.get(), field("route"), d.route);
        r->SetUInt32(m.get(), field("flags"), d.flags);
        m->SerializeToString(&bytes);
        std::unique_ptr<gpb::Message> back(prototype->New());
        back->ParseFromString(bytes);
        const gpb::Reflection* br = back->GetReflection();
        for (int k = 0; k < type->field_count(); ++k) {
            const gpb::FieldDescriptor* f = type->field(k);
            if (f->is_repeated())
                sink += br->FieldSize(*back, f);
            else if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_FLOAT)
                sink += br->GetFloat(*back, f);
            else if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_INT32)
                sink += br->GetInt32(*back, f);
            else if (f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE)
                sink += br->GetMessage(*back, f).ByteSizeLong();
        }
    }
    return sink;
}

void BM_PbGameMessage(benchmark::State& state)
{
    auto& lua = ProtocolState();
    auto loop = lua.GetFunction("PbGameLoop");
    TruckData data;
    constexpr int kBatch = 2000;
    double ours = 0, generated = 0, dynamic = 0, sink = 0;
    int turn = 0;
    for (auto _ : state) {
        // Each of the three goes first in turn.
        for (int side = 0; side < 3; ++side) {
            int which = (side + turn) % 3;
            auto t0 = Clock::now();
            if (which == 0)
                loop.Call(kBatch);
            else if (which == 1)
                sink += GeneratedLoop(data, kBatch);
            else
                sink += DynamicLoop(data, kBatch);
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (which == 0 ? ours : which == 1 ? generated : dynamic) += s;
        }
        ++turn;
    }
    benchmark::DoNotOptimize(sink);
    double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_ns"] = ours / n * 1e9;
    state.counters["generated_ns"] = generated / n * 1e9;
    state.counters["dynamic_ns"] = dynamic / n * 1e9;
    state.counters["ratio"] = ours / generated;
}
BENCHMARK(BM_PbGameMessage)->Unit(benchmark::kMillisecond);

void BM_SprotoVsPb(benchmark::State& state)
{
    auto& lua = ProtocolState();
    auto sproto = lua.GetFunction("SprotoLoop");
    auto pb = lua.GetFunction("PbLoop");
    constexpr int kBatch = 2000;
    double sprotoSeconds = 0, pbSeconds = 0;
    bool sprotoFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            bool mine = (side == 0) == sprotoFirst;
            auto t0 = Clock::now();
            (mine ? sproto : pb).Call(kBatch);
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (mine ? sprotoSeconds : pbSeconds) += s;
        }
        sprotoFirst = !sprotoFirst;
    }
    double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["sproto_ns"] = sprotoSeconds / n * 1e9;
    state.counters["pb_ns"] = pbSeconds / n * 1e9;
    state.counters["ratio"] = sprotoSeconds / pbSeconds;
}
BENCHMARK(BM_SprotoVsPb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
