// GameBehaviour driven by real script tables: every engine event reaches the function of
// its name with its arguments in order, only when the table defines it; attaching,
// replacing and detaching come in a fixed order.
#include "BehaviourFixture.h"
#include "engine/render/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/Renderer.h"
#include "lua/behaviours/GameBehaviour.h"
#include "lua/behaviours/InjectionBehaviour.h"

using namespace behaviourtest;
using engine::Entity;
using engine::Ref;
using luatest::Frames;

namespace {

// This is the source text of a Lua table, which Attach splices into a Recorder call. It holds 18
// names, and the first test expects exactly that many entries in mDictFunc, so adding a name here
// means changing the number there.
constexpr const char* kAllNames = R"({
    "Awake", "GameOnEnable", "Start", "GameUpdate", "GameLateUpdate", "GameFixedUpdate", "GameOnDisable",
    "OnDestroy", "OnAnimatorIK", "OnCollisionEnter", "OnCollisionStay", "OnCollisionExit", "OnTriggerEnter",
    "OnTriggerStay", "OnTriggerExit", "OnExit", "OnBecameVisible", "OnBecameInvisible"})";

// Make has to run before Attach or any script that uses the global "comp", because it creates the
// component and publishes it to Lua. Each test then drives frames or calls the component directly
// and compares the journal with the expected sequence.
struct GameBehaviourTest : BehaviourTest {
    // A scene object with a GameBehaviour, known to the journal as "go" and "comp".
    Ref<GameBehaviour> Make(const std::string& name)
    {
        auto go = Entity::Create(name);
        auto b = go->AddComponent<GameBehaviour>();
        Known("go", go);
        Known("comp", b);
        lua().SetGlobal("comp", b);
        return b;
    }
    // A recorder table for every event, known as "T".
    void Attach(const std::string& names = kAllNames)
    {
        // known.T is set before AddLuaFunc because Awake is called inside AddLuaFunc. Set
        // afterwards, the first line of the journal could not show the table as "T". The second
        // Recorder argument comes back as luaFile.
        Run("T = Recorder(" + names + ", 'Truck'); known.T = T; comp:AddLuaFunc(T)");
    }
};

}  // namespace

TEST_F(GameBehaviourTest, FrameAndLifetimeEventsReachTheTableInOrder)
{
    auto b = Make("truck");
    Attach();
    // Awake has arrived although no frame has run. GameOnEnable is absent even though the table
    // defines it: the component was enabled before the table was attached. Reading the trace also
    // empties it, so each later check lists only what is new.
    EXPECT_EQ(Trace(), (Seq{"Awake(T,go,comp)"}));
    EXPECT_TRUE(b->loadLuaSucc);
    EXPECT_EQ(b->luaFile, "Truck");
    EXPECT_EQ(b->mDictFunc.size(), 18u);

    Frames(1, 0.02f);  // exactly one fixed step
    EXPECT_EQ(Trace(), (Seq{"Start(T,go)", "GameFixedUpdate(T,go)", "GameUpdate(T,go)", "GameLateUpdate(T,go)"}));

    // The frame between the two switches would add update lines if a disabled component still
    // forwarded events. Start does not come again on enabling, and the 2 given to OnAnimatorIK
    // must arrive unchanged as the last argument.
    b->SetEnabled(false);
    Frames(1, 0.02f);  // a disabled component hears nothing
    b->SetEnabled(true);
    b->OnAnimatorIK(2);
    EXPECT_EQ(Trace(), (Seq{"GameOnDisable(T,go)", "GameOnEnable(T,go)", "OnAnimatorIK(T,go,2)"}));

    // Destruction disables first, then reports OnDestroy, and OnExit closes the sequence as the
    // table is detached. The checks below still read b, so they depend on the Ref reaching the
    // component's fields after its entity is destroyed.
    engine::Object::Destroy(b->entity());
    Frames(1, 0.02f);
    EXPECT_EQ(Trace(), (Seq{"GameOnDisable(T,go)", "OnDestroy(T,go)", "OnExit(T,go)"}));
    EXPECT_FALSE(b->loadLuaSucc);
    EXPECT_TRUE(b->mDictFunc.empty());
    EXPECT_TRUE(b->getTable().IsNull());
    EXPECT_TRUE(Texts(engine::LogLevel::Error).empty());
}

TEST_F(GameBehaviourTest, ContactsAndTriggersCarryTheOtherSide)
{
    auto ground = Entity::Create("ground");
    // The box is 1 high and centred at -0.5, so its upper face lies at y = 0.
    ground->transform()->SetPosition({0, -0.5f, 0});
    ground->AddComponent<engine::BoxCollider>()->SetSize({100, 1, 100});
    auto zone = Entity::Create("zone");
    zone->transform()->SetPosition({0, 5, 0});
    auto box = zone->AddComponent<engine::BoxCollider>();
    // Centred at y = 5 and 2 high, the trigger spans y = 4 to 6. The ball of radius 0.25 starts at
    // 8, touches the zone when its centre reaches 6.25, leaves it at 3.75 and lands with its
    // centre near 0.25. That gives the order of the expected trace.
    box->SetSize({4, 2, 4});
    box->SetIsTrigger(true);

    auto b = Make("ball");
    auto ball = b->entity();
    ball->transform()->SetPosition({0, 8, 0});
    ball->AddComponent<engine::SphereCollider>()->SetRadius(0.25f);
    ball->AddComponent<engine::PhysicsBody>();
    // The script wraps the recorder's OnCollisionEnter before attaching the table, and copies the
    // contact's numbers into "hit" during the call. The saved recorder function is called last, so
    // the event still appears in the journal.
    Run(R"(
        dedupe = true  -- stays repeat every step: one line per run of them
        T = Recorder({"OnCollisionEnter", "OnCollisionStay", "OnCollisionExit", "OnTriggerEnter", "OnTriggerStay",
                      "OnTriggerExit"})
        known.T = T
        -- The record is the engine's: what the script reads is what the contact was.
        local enter = T.OnCollisionEnter
        function T.OnCollisionEnter(self, go, c)
            hit = { n = c.contactCount, up = c:GetContactNormal(0).y, speed = c.relativeVelocity.y }
            enter(self, go, c)
        end
        comp:AddLuaFunc(T)
    )");
    // 120 steps of 0.02 s are 2.4 s, time for the fall and for some steps at rest, which produce
    // the stay events.
    Frames(120, 0.02f);
    // The jump to y = 20 lifts the ball off the ground and past the zone without sweeping through
    // it. Two steps are too short to fall back to 6.25, so only OnCollisionExit is added and no
    // second trigger entry.
    ball->transform()->SetPosition({0, 20, 0});
    Frames(2, 0.02f);
    EXPECT_EQ(Trace(), (Seq{"OnTriggerEnter(T,go,collider:zone)", "OnTriggerStay(T,go,collider:zone)",
                            "OnTriggerExit(T,go,collider:zone)", "OnCollisionEnter(T,go,collision:ground)",
                            "OnCollisionStay(T,go,collision:ground)", "OnCollisionExit(T,go,collision:ground)"}));
    auto hit = lua().GetTable("hit");
    ASSERT_FALSE(hit.IsNull());
    EXPECT_GE(hit.Get<int>("n"), 1);
    EXPECT_GT(hit.Get<float>("up"), 0.99f);  // away from the ground, towards the ball
    // The ball moves down, yet the value is positive: the velocity is that of the other side
    // relative to the ball. A ball falling at 5 on resting ground gives 0 - (-5) = 5.
    EXPECT_GT(hit.Get<float>("speed"), 4.0f);
}

TEST_F(GameBehaviourTest, VisibilityFollowsTheRenderPass)
{
    auto cam = Entity::Create("cam")->AddComponent<engine::Camera>();
    auto b = Make("sign");
    auto sign = b->entity();
    sign->transform()->SetPosition({0, 0, 10});
    auto r = sign->AddComponent<engine::MeshRenderer>();
    r->SetLocalBounds(engine::Bounds({}, {1, 1, 1}));
    Attach(R"({"OnBecameVisible", "OnBecameInvisible"})");
    // Two frames are run on each side of the camera, but one line is expected for each, so the
    // events must fire on a change of visibility and not on every rendered frame.
    Frames(2);
    sign->transform()->SetPosition({0, 0, -10});  // behind the camera
    Frames(2);
    EXPECT_EQ(Trace(), (Seq{"OnBecameVisible(T,go)", "OnBecameInvisible(T,go)"}));
}

TEST_F(GameBehaviourTest, ATableGetsOnlyTheEventsItDefines)
{
    auto b = Make("quiet");
    // The frames, the animator call and the destruction raise many events that this table lacks.
    // They must be skipped silently; trying to call a missing function would show up in the error
    // log checked at the end.
    Attach(R"({"Start"})");
    Frames(3, 0.02f);
    b->OnAnimatorIK(0);
    engine::Object::Destroy(b->entity());
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"Start(T,go)"}));
    EXPECT_TRUE(Texts(engine::LogLevel::Error).empty());
}

TEST_F(GameBehaviourTest, AttachReplaceAndDetachOrder)
{
    auto b = Make("truck");
    // A alone has GameUpdate and C alone has Start, so a function left over from an earlier table,
    // or a start hook run again, would be visible in the trace.
    Run(R"(
        A = Recorder({"Awake", "OnExit", "OnDestroy", "GameUpdate"}); known.A = A
        B = Recorder({"Awake", "OnExit", "OnDestroy"}); known.B = B
        C = Recorder({"Awake", "OnExit", "OnDestroy", "Start"}); known.C = C
        comp:AddLuaFunc(A)
        comp:AddLuaFunc(A)
    )");
    EXPECT_EQ(Trace(), (Seq{"Awake(A,go,comp)"}));  // the same table twice: one attachment

    Run("comp:AddLuaFunc(B)");
    // The old table is let go before the new one wakes. A also defines OnDestroy, but replacement
    // does not call it; that event belongs to the destruction of the object, as the end of this
    // test shows.
    EXPECT_EQ(Trace(), (Seq{"OnExit(A,go)", "Awake(B,go,comp)"}));
    Frames(2);  // A's GameUpdate went with A
    EXPECT_TRUE(Trace().empty());

    // Passing nil detaches B with the same OnExit as a replacement, logs a message and leaves
    // nothing attached.
    Run("comp:AddLuaFunc(nil)");
    EXPECT_EQ(Trace(), (Seq{"OnExit(B,go)"}));
    EXPECT_TRUE(log->Contains("null == luaTable  "));
    EXPECT_FALSE(b->loadLuaSucc);
    Frames(2);
    EXPECT_TRUE(Trace().empty());

    // Attached after the start hook ran: no "Start" ever.
    Run("comp:AddLuaFunc(C)");
    Frames(2);
    EXPECT_EQ(Trace(), (Seq{"Awake(C,go,comp)"}));

    engine::Object::Destroy(b->entity());
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"OnDestroy(C,go)", "OnExit(C,go)"}));
}

TEST_F(GameBehaviourTest, ATableAttachedWhileDisabledHearsTheNextEnabling)
{
    auto b = Make("late");
    // The component is disabled before its first frame, so its start hook is still pending when
    // the table arrives. That is why Start is heard here after enabling, unlike table C in the
    // test above.
    b->SetEnabled(false);
    Attach(R"({"GameOnEnable", "GameOnDisable", "Start", "GameUpdate"})");
    Frames(1);
    EXPECT_TRUE(Trace().empty());
    b->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(Trace(), (Seq{"GameOnEnable(T,go)", "Start(T,go)", "GameUpdate(T,go)"}));
}

TEST_F(GameBehaviourTest, InjectionsAndTheComponentAreOnTheTableBeforeAwake)
{
    auto b = Make("car");
    auto left = Entity::Create("Left");
    auto right = Entity::Create("Right");
    auto injection = b->entity()->AddComponent<InjectionBehaviour>();
    // The empty slot in the middle must be passed over without ending the loop, otherwise Right
    // would never reach the table. Each object is stored under its own name.
    injection->Injections = {left, nullptr, right};
    Known("Left", left);
    Known("Right", right);
    // Awake itself records the fields. Checking them after AddLuaFunc returned could not show that
    // they were already there when Awake ran.
    Run(R"(
        T = { }
        function T.Awake(self, go, c)
            record("Awake", self.Left, self.Right, self.this, rawequal(self.this, c))
        end
        comp:AddLuaFunc(T)
        same = rawequal(comp:getTable(), T)
        file = comp.luaFile
    )");
    EXPECT_EQ(Trace(), (Seq{"Awake(Left,Right,comp,true)"}));
    EXPECT_TRUE(lua().GetGlobal<bool>("same"));
    EXPECT_EQ(lua().GetGlobal<std::string>("file"), "");  // no "__cname": no class name
}

TEST_F(GameBehaviourTest, ALuaErrorInAnEventIsLoggedAndTheTableStaysAttached)
{
    auto b = Make("flaky");
    // The counter is raised before the error, so n counts the calls, including the failing one.
    // Four frames must give 4, which proves that the event is still delivered after the error in
    // the second frame.
    Run(R"(
        T = { n = 0 }
        function T.GameUpdate(self)
            self.n = self.n + 1
            if self.n == 2 then error("wheel fell off") end
        end
        comp:AddLuaFunc(T)
    )");
    Frames(4);
    EXPECT_EQ(lua().GetTable("T").Get<int>("n"), 4);
    EXPECT_TRUE(Logged("wheel fell off"));
    EXPECT_EQ(Texts(engine::LogLevel::Error).size(), 1u);
    EXPECT_TRUE(b->loadLuaSucc);
}

TEST_F(GameBehaviourTest, AClosedLuaStateDetachesTheTableQuietly)
{
    auto b = Make("orphan");
    Attach(R"({"GameUpdate"})");
    Frames(1);
    // The table has a GameUpdate that the next frames would call. From here on the test reads only
    // the component's own fields and the log, as the Lua state is gone.
    mgr->Close();
    Frames(2);
    EXPECT_FALSE(b->loadLuaSucc);
    EXPECT_TRUE(b->mDictFunc.empty());
    EXPECT_TRUE(Texts(engine::LogLevel::Error).empty());
}

TEST_F(GameBehaviourTest, AFunctionMayReplaceItsOwnTable)
{
    Make("shifter");
    // A.GameUpdate replaces the table while it is itself running, so its own entry is dropped
    // during the call. It records only self, hence "GameUpdate(A)" without "go".
    Run(R"(
        A = Recorder({"Awake", "OnExit"}); known.A = A
        B = Recorder({"Awake", "GameUpdate"}); known.B = B
        function A.GameUpdate(self) record("GameUpdate", self); comp:AddLuaFunc(B) end
        comp:AddLuaFunc(A)
    )");
    // In the first frame A runs and B is attached, in the second B gets its update. A single
    // GameUpdate(B) shows that the new table is not called again within the frame that attached
    // it.
    Frames(2);
    EXPECT_EQ(Trace(),
              (Seq{"Awake(A,go,comp)", "GameUpdate(A)", "OnExit(A,go)", "Awake(B,go,comp)", "GameUpdate(B,go)"}));
}

TEST_F(GameBehaviourTest, AFailingOnDestroyStillDetachesTheTable)
{
    auto b = Make("doomed");
    Run(R"(
        T = Recorder({"OnExit"}); known.T = T
        function T.OnDestroy() error("cannot let go") end
        comp:AddLuaFunc(T)
    )");
    // OnDestroy raises an error before the detaching step. OnExit must still be called and
    // loadLuaSucc must still be cleared.
    engine::Object::Destroy(b->entity());
    Frames(1);
    EXPECT_TRUE(Logged("cannot let go"));
    EXPECT_EQ(Trace(), (Seq{"OnExit(T,go)"}));
    EXPECT_FALSE(b->loadLuaSucc);
}
