// GameBehaviour tables in the frame's passes: what a script changes while the update pass
// runs counts for the rest of the pass exactly when the changed component's turn is still
// ahead; the functions are the ones cached at attachment; a failing function or a
// neighbour that uses Lua itself leaves the other calls and the Lua stack as they were.
#include "BehaviourFixture.h"
#include "lua/behaviours/GameBehaviour.h"

using namespace behaviourtest;
using luatest::Frames;

namespace {

constexpr const char* kSpawn = R"(
    -- A table named `name` whose functions of the given names record (function, name).
    function Table(name, fns)
        local t = { name = name }
        for _, fn in ipairs(fns) do
            t[fn] = function(self) record(fn, self.name) end
        end
        return t
    end
    function Spawn(name, fns)
        local comp = Engine.Entity.New(name):AddComponent("GameBehaviour")
        comp:AddLuaFunc(Table(name, fns))
        return comp
    end
)";

struct FramePassTest : BehaviourTest {
    void SetUp() override
    {
        BehaviourTest::SetUp();
        Run(kSpawn);
    }
    int StackTop() { return lua_gettop(lua().L()); }
};

// A C++ component between scripted ones that calls into Lua itself, and delivers an
// event to a scripted component, noting the stack around it.
struct LuaNeighbour : engine::Behaviour {
    script::LuaState* lua = nullptr;
    engine::Ref<GameBehaviour> target;
    bool emptiesTheStack = false;
    int topBefore = -1, topAfter = -1;
    void Update() override
    {
        lua->DoString("record('neighbour')");
        topBefore = lua_gettop(lua->L());
        target->OnAnimatorIK(1);
        topAfter = lua_gettop(lua->L());
        if (emptiesTheStack) lua_settop(lua->L(), 0);
    }
};

}  // namespace

TEST_F(FramePassTest, ChangesMadeByAScriptDuringTheUpdatePass)
{
    Run(R"(
        early = Spawn("early", {})
        changer = Spawn("changer", {})
        doomed = Spawn("doomed", {"GameUpdate", "OnDestroy"})
        off = Spawn("off", {"GameUpdate", "GameOnDisable"})
        on = Spawn("on", {"GameUpdate"})
        gains = Spawn("gains", {})
        loses = Spawn("loses", {"GameUpdate", "OnExit"})
        local t = { name = "changer" }
        function t.GameUpdate(self)
            record("GameUpdate", self.name)
            if not armed then return end
            armed = false
            early:AddLuaFunc(Table("early2", {"GameUpdate"}))  -- its turn has passed
            Engine.Object.Destroy(doomed.entity)
            off.enabled = false
            on.enabled = true
            gains:AddLuaFunc(Table("gains2", {"GameUpdate"}))
            loses:AddLuaFunc(Table("loses2", {"GameLateUpdate"}))
            Spawn("newcomer", {"Start", "GameUpdate"})
        end
        changer:AddLuaFunc(t)
    )");
    Frames(1);
    Run("on.enabled = false; armed = true");
    Trace();

    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"GameUpdate(changer)", "GameOnDisable(off)", "OnExit(loses)", "GameUpdate(on)",
                            "GameUpdate(gains2)", "GameLateUpdate(loses2)", "OnDestroy(doomed)"}));
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"Start(newcomer)", "GameUpdate(early2)", "GameUpdate(changer)", "GameUpdate(on)",
                            "GameUpdate(gains2)", "GameUpdate(newcomer)", "GameLateUpdate(loses2)"}));
    EXPECT_TRUE(Texts(engine::LogLevel::Error).empty());
}

TEST_F(FramePassTest, TheFunctionsAreTheOnesCachedAtAttachment)
{
    Run(R"(
        comp = Spawn("truck", {})
        T = Table("t", {"GameUpdate"})
        comp:AddLuaFunc(T)
        T.GameUpdate = function() record("replaced") end
        T.GameLateUpdate = function() record("gained") end
    )");
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"GameUpdate(t)"}));
    Run("T.GameUpdate = nil; comp:AddLuaFunc(T)");  // the same table again changes nothing
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"GameUpdate(t)"}));
    // A table attached now is looked up now.
    Run("comp:AddLuaFunc({ GameLateUpdate = T.GameLateUpdate })");
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"gained()"}));
}

TEST_F(FramePassTest, AFailingFunctionIsLoggedWithItsTracebackAndThePassGoesOn)
{
    Run(R"(
        Spawn("first", {"GameUpdate"})
        local bad = Spawn("bad", {})
        bad:AddLuaFunc({ GameUpdate = function() error("axle snapped") end })
        Spawn("last", {"GameUpdate"})
    )");
    const int top = StackTop();
    Frames(2);
    EXPECT_EQ(Trace(), (Seq{"GameUpdate(first)", "GameUpdate(last)", "GameUpdate(first)", "GameUpdate(last)"}));
    auto errors = Texts(engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("axle snapped"), std::string::npos);
    EXPECT_NE(errors[0].find("\nstack traceback:"), std::string::npos);
    EXPECT_EQ(StackTop(), top);
}

TEST_F(FramePassTest, ANeighbourThatUsesLuaItselfBetweenScriptedCalls)
{
    Run(R"(Spawn("before", {"GameUpdate"}))");
    auto neighbour = engine::Entity::Create("neighbour")->AddComponent<LuaNeighbour>();
    neighbour->lua = &lua();
    Run(R"(after = Spawn("after", {"GameUpdate", "GameLateUpdate", "OnAnimatorIK"}))");
    neighbour->target = lua().GetGlobal<engine::Ref<GameBehaviour>>("after");
    ASSERT_TRUE(neighbour->target);
    const int top = StackTop();
    Frames(1);
    const Seq frame{"GameUpdate(before)", "neighbour()", "OnAnimatorIK(after)", "GameUpdate(after)",
                    "GameLateUpdate(after)"};
    EXPECT_EQ(Trace(), frame);
    EXPECT_EQ(StackTop(), top);
    EXPECT_EQ(neighbour->topAfter, neighbour->topBefore);  // the event left the stack as it was

    // One that empties the stack under the scripted calls does not take them down.
    neighbour->emptiesTheStack = true;
    Frames(1);
    EXPECT_EQ(Trace(), frame);
    EXPECT_EQ(StackTop(), 0);
    EXPECT_TRUE(Texts(engine::LogLevel::Error).empty());
}
