/*
 * Exercises the script runtime from both sides of the border. C++ types are first described to the
 * export layer, then Lua chunks create and change objects of those types, and the outcome is read
 * back through globals or a result table and compared in C++. A new Lua state is started for each
 * test, while the class descriptions and the exported counter belong to the whole process. The
 * later tests look at lifetimes: registry slots, handles of destroyed engine objects, and list
 * elements that must not be kept by address.
 */
#include <gtest/gtest.h>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "script/NativeModules.h"
#include "script/Script.h"

using script::Any;
using script::LuaException;
using script::LuaFunction;
using script::LuaState;
using script::LuaTable;

namespace {

// A small class family for the export layer.
struct Shape {
    virtual ~Shape() = default;
    std::string label = "shape";
    virtual std::string Kind() const { return "shape"; }
    int Add(int a, int b) const { return a + b; }
};
struct Circle : Shape {
    float radius = 1;
    std::string Kind() const override { return "circle"; }
    // Each overload returns the name of its own parameter type, so a test can read from the result
    // which one the dispatcher chose.
    static std::string Pick(int) { return "int"; }
    static std::string Pick(float) { return "float"; }
    static std::string Pick(const std::string&) { return "string"; }
    static void Fail() { throw engine::InvalidOperationException("the circle refused"); }
    std::function<int(int)> callback;
    // The -1 covers an empty callback; calling an empty std::function would throw
    // std::bad_function_call instead.
    int RunCallback(int v) { return callback ? callback(v) : -1; }
};
// Exported by address, so an assignment in Lua changes this very variable. Nothing sets it back to
// 7 between tests.
int g_counter = 7;

// A list of records and a record kept by pointer.
struct Spot {
    float x = 0;
};
// Holds the same record type in two ways, by value inside a vector and through a shared pointer,
// so that a script can assign a list element to the pointer field.
struct Yard {
    std::vector<Spot> spots;
    std::shared_ptr<Spot> kept;
};

// Called from SetUp before each test, so the same types are described again and again within one
// process.
void DescribeShapes()
{
    script::Describe<Shape>("Demo.Shapes.Shape", [](script::Class<Shape>& c) {
        // Kind is virtual, so the member pointer taken from Shape still runs Circle::Kind on a
        // Circle. That is why the Circle description below does not name Kind again.
        c.Constructor<>().Field("label", &Shape::label).Method("Kind", &Shape::Kind).Method("Add", &Shape::Add);
    });
    script::Describe<Circle>("Demo.Shapes.Circle", [](script::Class<Circle>& c) {
        // Naming the base is what lets a script use label, Kind and Add on a Circle, since none of
        // them is listed here. Sides is zero on purpose: a constant of 0 has to arrive as a number
        // and not be taken for a missing one.
        c.Base<Shape>()
            .Constructor<>()
            .Field("radius", &Circle::radius)
            .Static("Pick",
                    script::Overloads([](int v) { return Circle::Pick(v); }, [](float v) { return Circle::Pick(v); },
                                      [](const std::string& v) { return Circle::Pick(v); }))
            .Static("Fail", &Circle::Fail)
            .StaticField("counter", &g_counter)
            .Constant("Sides", 0)
            .Enum("Size", {{"Small", 1}, {"Large", 2}})
            .Method("SetCallback", [](Circle& c, std::function<int(int)> f) { c.callback = std::move(f); })
            .Method("RunCallback", &Circle::RunCallback);
    });
    script::Describe<Spot>("Demo.Spot", [](script::Class<Spot>& c) { c.Constructor<>().Field("x", &Spot::x); });
    script::Describe<Yard>("Demo.Yard", [](script::Class<Yard>& c) {
        c.Constructor<>().Field("spots", &Yard::spots).Field("kept", &Yard::kept);
    });
}

// Gives each test its own running state with the demo classes already described, so globals left
// by one chunk cannot reach another test.
struct Fixture : ::testing::Test {
    void SetUp() override
    {
        // The descriptions are in place before Start, so the Demo paths exist by the time a test
        // runs its first chunk.
        DescribeShapes();
        lua = std::make_unique<LuaState>();
        lua->Start();
    }
    // Destroyed with the fixture object, after the test body has returned, so handles held in a
    // test's local variables are gone before the state is.
    std::unique_ptr<LuaState> lua;
};

}  // namespace

TEST_F(Fixture, ClassesByPathWithMembersOverloadsAndBases)
{
    // The entries of result are numbered from 1, as Lua does it, and the checks below use the same
    // numbers. Pick(1) has to reach the int overload and Pick(1.5) the float one, although both
    // arguments are plain Lua numbers.
    lua->DoString(R"(
        local c = Demo.Shapes.Circle.New()
        c.radius = 2.5
        c.label = "wheel"
        result = { c:Kind(), c.label, c.radius, c:Add(2, 3),
                   Demo.Shapes.Circle.Pick(1), Demo.Shapes.Circle.Pick(1.5), Demo.Shapes.Circle.Pick("x"),
                   Demo.Shapes.Circle.Sides, Demo.Shapes.Circle.Size.Large, IsInstanceOf(c, Demo.Shapes.Shape),
                   IsInstanceOf(Demo.Shapes.Shape.New(), Demo.Shapes.Circle) }
        Demo.Shapes.Circle.counter = 42
    )");
    auto r = lua->GetTable("result");
    EXPECT_EQ(r.Get<std::string>(1), "circle");
    EXPECT_EQ(r.Get<std::string>(2), "wheel");
    EXPECT_FLOAT_EQ(r.Get<float>(3), 2.5f);
    EXPECT_EQ(r.Get<int>(4), 5);
    EXPECT_EQ(r.Get<std::string>(5), "int");
    EXPECT_EQ(r.Get<std::string>(6), "float");
    EXPECT_EQ(r.Get<std::string>(7), "string");
    EXPECT_EQ(r.Get<int>(8), 0);
    EXPECT_EQ(r.Get<int>(9), 2);
    // The instance test follows the base chain upwards only: a Circle counts as a Shape, but a
    // plain Shape is not a Circle.
    EXPECT_TRUE(r.Get<bool>(10));
    EXPECT_FALSE(r.Get<bool>(11));
    EXPECT_EQ(g_counter, 42);
}

TEST_F(Fixture, ErrorsCrossBothWaysWithTracebacks)
{
    lua->DoString(R"(
        function Inner() error("boom from lua") end
        function Outer() Inner() end
        function CallsCpp() Demo.Shapes.Circle.Fail() end
    )");
    try {
        lua->CallArgs("Outer");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(e.message().find("boom from lua"), std::string::npos) << e.what();
        EXPECT_NE(e.traceback().find("Inner"), std::string::npos) << e.what();
        EXPECT_NE(e.traceback().find("chunk\"]:3:"), std::string::npos) << e.what();  // Outer's line
    }
    try {
        lua->CallArgs("CallsCpp");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        // The exception started in C++, crossed the Lua frame of CallsCpp and came out as a
        // LuaException that keeps the first message and adds the Lua line.
        EXPECT_NE(e.message().find("the circle refused"), std::string::npos) << e.what();
        EXPECT_NE(e.traceback().find("chunk\"]:4:"), std::string::npos) << e.what();  // CallsCpp's line
    }
    // With the colon call the object is not counted, so "x" is reported as argument #1. The dot
    // call passes 1 where the object belongs and is rejected. Both messages name Shape, where Add
    // was described, though the object is a Circle. Reading an unknown member raises an error
    // instead of giving nil.
    lua->DoString(R"(
        ok, err = pcall(function() Demo.Shapes.Circle.New():Add("x", 1) end)
        ok2, err2 = pcall(function() Demo.Shapes.Circle.New().Add(1, 2) end)
        ok3, err3 = pcall(function() return Demo.Shapes.Circle.New().nothing end)
    )");
    EXPECT_FALSE(lua->GetGlobal<bool>("ok"));
    EXPECT_NE(lua->GetGlobal<std::string>("err").find("bad argument #1 to 'Demo.Shapes.Shape.Add'"), std::string::npos)
        << lua->GetGlobal<std::string>("err");
    EXPECT_NE(lua->GetGlobal<std::string>("err2").find("Demo.Shapes.Shape.Add takes 2"), std::string::npos)
        << lua->GetGlobal<std::string>("err2");
    EXPECT_NE(lua->GetGlobal<std::string>("err3").find("'nothing' does not exist"), std::string::npos);
}

TEST_F(Fixture, LuaFunctionsBecomeCallbacksAndReferencesAreReleased)
{
    lua->DoString(R"(
        circle = Demo.Shapes.Circle.New()
        circle:SetCallback(function(v) return v * 3 end)
    )");
    // The pointer refers to the object the script made, so it carries the callback set from Lua:
    // RunCallback(5) runs the Lua function and gives 5 * 3 = 15.
    auto circle = lua->GetGlobal<std::shared_ptr<Circle>>("circle");
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->RunCallback(5), 15);
    lua->DoString("circle:SetCallback(function(v) error('bad callback') end)");
    // No pcall stands between the C++ caller and the Lua function, so the Lua error has to leave
    // the std::function as a C++ exception.
    EXPECT_THROW(circle->RunCallback(1), LuaException);

    // A handle's registry slot is freed with the handle; the value then goes with the GC.
    lua->DoString("function Probe() end");
    // Kept outside the block because the slot number is compared after both handles have gone.
    int before = 0;
    {
        LuaFunction f = lua->GetFunction("Probe");
        before = f.slot();
        // Copying shares the slot and raises the count to 2. Dispose gives up only the share of f,
        // so the count falls to 1 and the slot stays taken until copy leaves the block.
        LuaFunction copy = f;
        EXPECT_EQ(copy.use_count(), 2);
        f.Dispose();
        EXPECT_EQ(copy.use_count(), 1);
    }
    LuaFunction again = lua->GetFunction("Probe");
    EXPECT_EQ(again.slot(), before);  // the freed slot is taken again

    // Objects held only by Lua are released when collected.
    std::weak_ptr<Circle> weak;
    {
        // The local pointer ends with the block, which leaves Lua as the only owner; the weak
        // pointer watches the object without keeping it alive.
        auto c = std::make_shared<Circle>();
        weak = c;
        lua->SetGlobal("held", c);
    }
    EXPECT_FALSE(weak.expired());
    lua->DoString("held = nil");
    // Setting the global to nil drops only the Lua reference. The C++ object is let go when the
    // collector finalizes its handle, so the check needs this full collection.
    lua->Collect();
    EXPECT_TRUE(weak.expired());
}

TEST_F(Fixture, EngineObjectsTestNullOnceDestroyed)
{
    auto go = engine::Entity::Create("probe");
    // The same object is handed over twice. rawequal skips metamethods, so it is true only if both
    // globals hold one and the same handle.
    lua->SetGlobal("go", go);
    lua->SetGlobal("same", go);
    // The variable alive receives IsNull(go), so false is the good answer. Destroy takes effect
    // for scripts at once, within the chunk. The two destroyed objects are different, yet compare
    // equal because both now count as null.
    lua->DoString(R"(
        t = go.transform
        t.position = Engine.Vector3.New(1, 2, 3)
        p = t.position + Engine.Vector3.one
        alive, identical = IsNull(go), rawequal(go, same)
        Engine.Object.Destroy(go)
        dead = IsNull(go)
        other = Engine.Entity.New("other")
        Engine.Object.DestroyImmediate(other)
        bothDead = (go == other)
        ok, err = pcall(function() return go.name end)
    )");
    // The C++ pointer can still read the transform after the script called Destroy, while reading
    // go.name from Lua raises an error.
    EXPECT_EQ(go->transform()->position(), engine::Vector3(1, 2, 3));
    EXPECT_EQ(lua->GetGlobal<engine::Vector3>("p"), engine::Vector3(2, 3, 4));
    EXPECT_FALSE(lua->GetGlobal<bool>("alive"));
    EXPECT_TRUE(lua->GetGlobal<bool>("identical"));
    EXPECT_TRUE(lua->GetGlobal<bool>("dead"));
    EXPECT_TRUE(lua->GetGlobal<bool>("bothDead"));
    EXPECT_FALSE(lua->GetGlobal<bool>("ok"));
    EXPECT_NE(lua->GetGlobal<std::string>("err").find("destroyed"), std::string::npos);
}

// Engine objects' handles are cached by a number an object gives back when it is freed and
// the next object takes: the next object gets a handle of its own, a live one keeps its own.
TEST_F(Fixture, AnObjectInTheCacheSlotOfAFreedOneGetsItsOwnHandle)
{
    lua->Collect();  // so that the collection below frees only the one object
    auto kept = engine::Entity::Create("kept");
    lua->SetGlobal("kept", kept);
    std::uint32_t freedIndex = 0;
    {
        // The block ends this pointer before the collection below. If it lived on, the object
        // would not be freed and its index would not be given back.
        auto gone = engine::Entity::Create("gone");
        lua->SetGlobal("gone", gone);
        freedIndex = gone->LiveIndex();
        engine::Object::DestroyImmediate(gone);
    }
    lua->DoString("gone = nil");
    lua->Collect();  // finalizes the handle, which lets go of the object
    auto next = engine::Entity::Create("next");
    lua->SetGlobal("next", next);
    // The rest of the test means something only if the number was really taken again, so it stops
    // here otherwise.
    ASSERT_EQ(next->LiveIndex(), freedIndex);
    lua->SetGlobal("keptAgain", kept);
    lua->SetGlobal("nextAgain", next);
    // A stale cache entry would show up here as a wrong name or a null result for next. The
    // rawequal pairs show that passing a live object again finds its existing handle.
    lua->DoString(R"(
        nextName, nextIsNull = next.name, IsNull(next)
        sameKept, sameNext = rawequal(kept, keptAgain), rawequal(next, nextAgain)
    )");
    EXPECT_EQ(lua->GetGlobal<std::string>("nextName"), "next");
    EXPECT_FALSE(lua->GetGlobal<bool>("nextIsNull"));
    EXPECT_TRUE(lua->GetGlobal<bool>("sameKept"));
    EXPECT_TRUE(lua->GetGlobal<bool>("sameNext"));
}

TEST_F(Fixture, CallsByDottedNameWithAnyArguments)
{
    lua->DoString(R"(
        Module = { seen = {} }
        function Module.func(a, b, c) Module.seen = { a, b, c } return 99 end
    )");
    // Capturing starts before the calls, so that the message about the missing function is
    // recorded.
    auto log = engine::Log::Capture();
    EXPECT_TRUE(lua->Call("Module.func", {Any(5), Any("text"), Any(engine::Vector3(1, 0, 0))}));
    auto seen = lua->GetTable("Module").GetTable("seen");
    EXPECT_EQ(seen.Get<int>(1), 5);
    EXPECT_EQ(seen.Get<std::string>(2), "text");
    EXPECT_EQ(seen.Get<engine::Vector3>(3), engine::Vector3(1, 0, 0));
    // A missing function, or a missing table on the way to it, gives false and does not throw.
    EXPECT_FALSE(lua->Call("Module.missing", {}));
    EXPECT_FALSE(lua->Call("Nothing.at.all", {}));
    EXPECT_TRUE(log->Contains("Lua function Module.missing does not exist"));
    // The called function returned 99, which nobody asked for; an empty stack shows that neither
    // this value nor the failed lookups left anything behind.
    EXPECT_EQ(lua_gettop(lua->L()), 0);
}

TEST_F(Fixture, NativeModulesOpenInOrderAndTheProtocolModulesLoadOnRequire)
{
    lua->OpenLibs(luaopen_pb);
    lua->OpenLibs(luaopen_sproto_core);
    lua->OpenLibs(luaopen_protobuf_c);
    lua->OpenLibs(luaopen_lpeg);
    lua->OpenLibs(luaopen_bit);
    lua->OpenModule("socket.core", luaopen_socket_core);
    lua->OpenModule("cjson", luaopen_cjson);
    lua->OpenModule("cjson.safe", luaopen_cjson_safe);
    // protocolLoadedBefore is read before the first require of pb, so the order of these lines
    // matters. The lpeg match of "ab" in "abc" gives 3, the position after the match, and 0xF0 and
    // 0x3C share the bits 0x30. The safe decoder returns nil and a message, and select(2, ...)
    // keeps the message.
    lua->DoString(R"(
        local cjson = require "cjson"
        json = cjson.encode({ a = 1 })
        safe = select(2, require("cjson.safe").decode("{bad"))
        lp = require("lpeg").match(require("lpeg").P("ab"), "abc")
        b = bit.band(0xF0, 0x3C)
        sock = type(require("socket.core").gettime)
        protocolLoadedBefore = package.loaded["pb"] ~= nil
        pbEncode = type(require("pb").encode)
        sprotoPack = require("sproto.core").pack("\8\0\0\0\3\0\2\0")
        wrappers = type(require("protobuf").register) .. "," .. type(require("sproto").parse) .. "," ..
                   type(require("sprotoparser").parse)
        ok, err = pcall(require, "no.such.module")
    )");
    EXPECT_EQ(lua->GetGlobal<std::string>("json"), "{\"a\":1}");
    EXPECT_FALSE(lua->GetGlobal<std::string>("safe").empty());
    EXPECT_EQ(lua->GetGlobal<int>("lp"), 3);
    EXPECT_EQ(lua->GetGlobal<int>("b"), 0x30);
    EXPECT_EQ(lua->GetGlobal<std::string>("sock"), "function");
    EXPECT_FALSE(lua->GetGlobal<bool>("protocolLoadedBefore"));
    EXPECT_EQ(lua->GetGlobal<std::string>("pbEncode"), "function");
    // Packing puts one mask byte before the non-zero bytes of each group of eight. Here places 0,
    // 4 and 6 are non-zero, so the mask is 1 + 16 + 64 = 0x51, followed by 8, 3 and 2.
    EXPECT_EQ(lua->GetGlobal<std::string>("sprotoPack"), std::string("\x51\x08\x03\x02", 4));
    EXPECT_EQ(lua->GetGlobal<std::string>("wrappers"), "function,function,function");
    // A name nothing provides still fails, after every searcher said why.
    EXPECT_FALSE(lua->GetGlobal<bool>("ok"));
    EXPECT_NE(lua->GetGlobal<std::string>("err").find("no wrapper script 'no.such.module'"), std::string::npos)
        << lua->GetGlobal<std::string>("err");
}

// A list's element is found by its place, and its storage moves as the list grows: what
// the program keeps of an element is a copy, never a pointer into that storage.
TEST_F(Fixture, AKeptListElementIsACopy)
{
    // Assigning spots[1] to kept makes a separate Spot, so writing 3 there leaves the list alone.
    // The hundred additions make the vector move its storage, and the later write of 5 still
    // reaches the element in the list. The result is 5 and 3.
    lua->DoString(R"(
        local yard = Demo.Yard.New()
        yard.spots:Add(Demo.Spot.New())
        yard.kept = yard.spots[1]
        yard.kept.x = 3
        for i = 1, 100 do yard.spots:Add(Demo.Spot.New()) end
        yard.spots[1].x = 5
        result = { yard.spots[1].x, yard.kept.x }
    )");
    auto r = lua->GetTable("result");
    EXPECT_FLOAT_EQ(r.Get<float>(1), 5);
    EXPECT_FLOAT_EQ(r.Get<float>(2), 3);
}

namespace {
// A stateless allocator whose only purpose is to make the vector a different type from the one
// with std::allocator.
template <class T>
struct OtherAllocator {
    using value_type = T;
    // Has to be spelled out, because the converting constructor below suppresses the implicit
    // default one.
    OtherAllocator() = default;
    template <class U>
    OtherAllocator(const OtherAllocator<U>&)
    {
    }
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
    // There is no state, so memory taken through one instance may be given back through another.
    bool operator==(const OtherAllocator&) const { return true; }
};
}  // namespace

// A byte vector crosses as a Lua string whatever its allocator, and the reference says so.
TEST_F(Fixture, BytesOfAnyAllocatorCrossAndAreDescribedAsStrings)
{
    using Bytes = std::vector<std::uint8_t, OtherAllocator<std::uint8_t>>;
    // The final zero byte is part of the data: the Lua length must be 3, which fails if the bytes
    // are treated as a zero-terminated string.
    lua->SetGlobal("bytes", Bytes{'o', 'k', 0});
    lua->DoString("kind, size = type(bytes), #bytes");
    EXPECT_EQ(lua->GetGlobal<std::string>("kind"), "string");
    EXPECT_EQ(lua->GetGlobal<int>("size"), 3);
    EXPECT_EQ(script::LuaTypeName<Bytes>(), "string (bytes)");
    EXPECT_EQ(script::LuaTypeName<std::vector<int>>(), "integer[]");
}
