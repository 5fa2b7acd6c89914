#include <gtest/gtest.h>

#include <string>

#include "engine/core/Log.h"
#include "script/DottedNames.h"
#include "script/Script.h"

using script::Any;
using script::DottedNames;
using script::LuaException;
using script::LuaState;

namespace {

struct CallByName : ::testing::Test {
    void SetUp() override
    {
        lua = std::make_unique<LuaState>();
        lua->Start();
    }
    lua_State* L() const { return lua->L(); }
    std::unique_ptr<LuaState> lua;
};

}  // namespace

// Names are split once, but what they lead to is looked up on every call.
TEST_F(CallByName, ReassignedFunctionsAndModulesAreSeenOnTheNextCall)
{
    lua->DoString(R"(
        calls = {}
        Module = {}
        function Module.func(a, b) calls[#calls + 1] = "first " .. a .. b end
    )");
    auto log = engine::Log::Capture();
    EXPECT_TRUE(lua->Call("Module.func", {Any(1), Any(2)}));
    lua->DoString(R"(function Module.func(a, b) calls[#calls + 1] = "second " .. a .. b end)");
    EXPECT_TRUE(lua->Call("Module.func", {Any(3), Any(4)}));
    lua->DoString(R"(Module = { func = function(a) calls[#calls + 1] = "third " .. a end })");
    EXPECT_TRUE(lua->CallArgs("Module.func", 5));
    lua->DoString("Module.func = nil");
    EXPECT_FALSE(lua->Call("Module.func", {Any(6)}));
    lua->DoString("Module = 7");
    EXPECT_FALSE(lua->Call("Module.func", {}));
    lua->DoString("Module = nil");
    EXPECT_FALSE(lua->CallArgs("Module.func", 8));
    EXPECT_FALSE(lua->GetFunction("Module.func", false));
    lua->DoString(R"(Module = { func = function() calls[#calls + 1] = "back" end })");
    EXPECT_TRUE(lua->Call("Module.func", {}));
    EXPECT_TRUE(lua->GetFunction("Module.func"));

    auto calls = lua->GetTable("calls");
    ASSERT_EQ(calls.Length(), 4);
    EXPECT_EQ(calls.Get<std::string>(1), "first 12");
    EXPECT_EQ(calls.Get<std::string>(2), "second 34");
    EXPECT_EQ(calls.Get<std::string>(3), "third 5");
    EXPECT_EQ(calls.Get<std::string>(4), "back");
    EXPECT_TRUE(log->Contains("Lua function Module.func does not exist"));
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Plain fields, metamethods, deep paths and malformed names, each looked up twice so the
// second lookup runs on the kept keys.
TEST_F(CallByName, PathsResolveTheSameEveryTime)
{
    lua->DoString(R"(
        function Top() return "top" end
        A = { b = { c = { d = function() return "deep" end, e = { f = { g = function() return "six" end } } } } }
        Proxy = setmetatable({}, { __index = { f = function() return "proxied" end } })
        Broken = setmetatable({}, { __index = function(t, k) error("no " .. k) end })
        Named = { [""] = { x = function() return "empty part" end } }
    )");
    struct Case {
        const char* name;
        const char* expected;  // null: no function there
    };
    const Case cases[] = {
        {"Top", "top"},        {"A.b.c.d", "deep"},  {"A.b.c.e.f.g", "six"},     {"Proxy.f", "proxied"},
        {"Broken.f", nullptr}, {"A.b.x.d", nullptr}, {"A.b.c.d.e", nullptr},     {"Top.x", nullptr},
        {"", nullptr},         {"A.", nullptr},      {"Named..x", "empty part"}, {".x", nullptr},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            auto f = lua->GetFunction(c.name, false);
            if (c.expected)
                EXPECT_EQ(f.Invoke<std::string>(), c.expected);
            else
                EXPECT_FALSE(f);
            EXPECT_EQ(lua->Call(c.name, {}), c.expected != nullptr);
            EXPECT_EQ(lua_gettop(L()), 0);
        }
    }
    EXPECT_EQ(lua->GetTable("A.b.c").type(), LUA_TTABLE);
}

// A failing call by name reports the Lua message and traceback and leaves the stack as it
// found it, so a script that keeps failing cannot exhaust the stack.
TEST_F(CallByName, ErrorsCarryMessageAndTracebackAndRestoreTheStack)
{
    lua->DoString(R"(
        Game = {}
        function Game.Fail(what) error("refused " .. what) end
    )");
    lua_pushinteger(L(), 42);  // a caller's own value below the call
    for (int i = 0; i < 3000; ++i) {
        try {
            if (i % 2)
                lua->Call("Game.Fail", {Any("any")});
            else
                lua->CallArgs("Game.Fail", std::string("args"));
            FAIL() << "no exception";
        } catch (const LuaException& e) {
            EXPECT_NE(e.message().find(i % 2 ? "refused any" : "refused args"), std::string::npos) << e.what();
            EXPECT_NE(e.traceback().find("chunk\"]:3: in function"), std::string::npos) << e.what();
        }
        ASSERT_EQ(lua_gettop(L()), 1) << "after call " << i;
    }
    EXPECT_EQ(lua_tointeger(L(), 1), 42);
}

// More distinct names than are kept, and names too long to keep: all still resolve.
TEST_F(CallByName, ManyAndLongNamesStayCorrect)
{
    const int count = 3 * static_cast<int>(DottedNames::kMaxNames);
    lua->DoString("M = { hits = {} }");
    std::string longKey(DottedNames::kMaxNameBytes, 'k');
    lua->DoString("M['" + longKey + "'] = function() M.long = (M.long or 0) + 1 end");
    for (int i = 0; i < count; ++i)
        lua->DoString("M.f" + std::to_string(i) + " = function() M.hits[" + std::to_string(i + 1) + "] = (M.hits[" +
                      std::to_string(i + 1) + "] or 0) + 1 end");
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(lua->Call("M.f" + std::to_string(i), {}));
        ASSERT_TRUE(lua->Call("M." + longKey, {}));
    }
    auto hits = lua->GetTable("M.hits");
    for (int i = 1; i <= count; ++i) EXPECT_EQ(hits.Get<int>(i), 3) << i;
    EXPECT_EQ(lua->GetGlobal<int>("M.long"), 3);
    EXPECT_EQ(lua_gettop(L()), 0);
}

namespace {
// A C function that looks a name up through the same cache, as a host function called from
// a metamethod would: upvalue 1 is the cache, argument 1 the name.
int NestedLookup(lua_State* L)
{
    auto* names = static_cast<DottedNames*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string name = luaL_checkstring(L, 1);
    int top = lua_gettop(L);
    names->Walk(L, name);
    if (lua_gettop(L) != top + 1) {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    }
    return 1;
}
}  // namespace

// A lookup whose metamethod looks up further names while the cache is full must keep the
// outer lookup's keys: they are neither released nor handed to the new names.
TEST_F(CallByName, LookupsInsideALookupKeepTheOuterKeys)
{
    DottedNames names;
    lua_pushlightuserdata(L(), &names);
    lua_pushcclosure(L(), NestedLookup, 1);
    lua_setglobal(L(), "lookup");
    lua->DoString(R"(
        Inner = {}
        for i = 1, 400 do Inner["v" .. i] = i end
        Outer = setmetatable({}, { __index = function(t, k)
            return { value = lookup("Inner.v" .. (nextInner or 1)) * 1000 + #k }
        end })
        Filler = {}
    )");
    const int max = static_cast<int>(DottedNames::kMaxNames);
    for (int i = 0; i < max - 1; ++i) {
        std::string name = "Filler.x" + std::to_string(i);
        names.Walk(L(), name);
        lua_settop(L(), 0);
    }
    ASSERT_EQ(names.size(), DottedNames::kMaxNames - 1);

    // The outer name takes the last place; the inner ones find the cache full mid-walk,
    // before the outer walk reads its last key.
    for (int round = 0; round < 3; ++round) {
        lua_pushinteger(L(), round + 1);
        lua_setglobal(L(), "nextInner");
        ASSERT_EQ(names.Walk(L(), "Outer.fieldname.value"), LUA_TNUMBER) << round;
        EXPECT_EQ(lua_tointeger(L(), -1), (round + 1) * 1000 + 9) << round;
        lua_settop(L(), 0);
        EXPECT_EQ(names.size(), DottedNames::kMaxNames);
    }
    // Once no lookup is under way, a new name may start the cache over.
    ASSERT_EQ(names.Walk(L(), "Inner.v300"), LUA_TNUMBER);
    EXPECT_EQ(lua_tointeger(L(), -1), 300);
    lua_settop(L(), 0);
    EXPECT_EQ(names.size(), 1u);
    ASSERT_EQ(names.Walk(L(), "Outer.fieldname.value"), LUA_TNUMBER);
    EXPECT_EQ(lua_tointeger(L(), -1), 3 * 1000 + 9);
    lua_settop(L(), 0);
    names.Clear(L());
    EXPECT_EQ(names.size(), 0u);
}

TEST_F(CallByName, AClosedStateRefusesCalls)
{
    lua->DoString("function F() end");
    EXPECT_TRUE(lua->Call("F", {}));
    lua->Dispose();
    EXPECT_THROW(lua->Call("F", {}), LuaException);
    EXPECT_THROW(lua->CallArgs("F", 1), LuaException);
}
