// The timer manager driven from a script: entries run in registration order once per
// interval; stopping, removing and resuming them; changing and stopping the schedule.
#include "BehaviourFixture.h"
#include "engine/core/Context.h"
#include "lua/behaviours/BaseBehaviour.h"
#include "shell/services/ITimerBehaviour.h"
#include "shell/services/TimerManager.h"

using namespace behaviourtest;
using engine::Entity;
using engine::Ref;
using LuaFramework::TimerManager;
using luatest::Frames;

namespace {

std::vector<std::string>& Beeps()
{
    // Per engine context: each test case starts with an empty list.
    struct Lines {
        std::vector<std::string> lines;
    };
    return engine::Context::Current().Get<Lines>().lines;
}

class Beeper : public engine::Behaviour, public LuaFramework::ITimerBehaviour {
public:
    void TimerUpdate() override { Beeps().push_back(name()); }
};

std::vector<std::string> TakeBeeps() { return std::exchange(Beeps(), {}); }

struct TimerTest : BehaviourTest {
    Ref<TimerManager> timers;

    void SetUp() override
    {
        BehaviourTest::SetUp();
        timers = Entity::Create("Timers")->AddComponent<TimerManager>();
        lua().SetGlobal("timers", timers);
        for (const char* name : {"A", "B", "C"})
            lua().SetGlobal(name, Ref<engine::Behaviour>(Entity::Create(name)->AddComponent<Beeper>()));
        // A target that is no timer target.
        lua().SetGlobal("D", Ref<engine::Behaviour>(Entity::Create("D")->AddComponent<BaseBehaviour>()));
        Run(R"(
            local TimerInfo = LuaFramework.TimerInfo
            a, b, c, d = TimerInfo.New("A", A), TimerInfo.New("B", B), TimerInfo.New("C", C), TimerInfo.New("D", D)
            timers:AddTimerEvent(a)
            timers:AddTimerEvent(b)
            timers:AddTimerEvent(a)  -- already there: still called once per interval
            timers:AddTimerEvent(c)
            timers:AddTimerEvent(d)
            timers:AddTimerEvent(nil)
        )");
    }
    std::shared_ptr<LuaFramework::TimerInfo> Info(const std::string& name)
    {
        return lua().GetGlobal<std::shared_ptr<LuaFramework::TimerInfo>>(name);
    }
    std::int64_t Tick(const std::string& name) { return Info(name)->tick; }
};

}  // namespace

TEST_F(TimerTest, EntriesRunInRegistrationOrderOncePerInterval)
{
    Frames(1, 0.25f);  // the manager starts: at once, then every second
    EXPECT_EQ(TakeBeeps(), (Seq{"A", "B", "C"}));
    Frames(3, 0.25f);
    EXPECT_TRUE(TakeBeeps().empty());
    Frames(1, 0.25f);
    EXPECT_EQ(TakeBeeps(), (Seq{"A", "B", "C"}));
    EXPECT_FLOAT_EQ(timers->Interval(), 1.0f);
    EXPECT_EQ(Tick("a"), 2);
    EXPECT_EQ(Tick("d"), 0);  // skipped: not a timer target
    EXPECT_EQ(timers->Objects().size(), 4u);
}

TEST_F(TimerTest, StopRemoveAndResume)
{
    Frames(1, 0.25f);
    TakeBeeps();
    Run(R"(
        timers:StopTimerEvent(b)
        timers:ResumeTimerEvent(b)    -- takes back removals only: b stays stopped
        timers:RemoveTimerEvent(c)
        timers:ResumeTimerEvent(c)    -- before the next pass: c keeps running
        timers:RemoveTimerEvent(a)
        removing = a["delete"]
    )");
    EXPECT_TRUE(lua().GetGlobal<bool>("removing"));
    Frames(4, 0.25f);
    EXPECT_EQ(TakeBeeps(), (Seq{"C"}));
    EXPECT_EQ(timers->Objects().size(), 3u);  // a went at the end of the pass
    EXPECT_EQ(Tick("a"), 1);
    EXPECT_EQ(Tick("b"), 1);
    EXPECT_EQ(Tick("c"), 2);
    EXPECT_TRUE(Info("b")->stop);
}

TEST_F(TimerTest, AStartedTimerReplacesTheScheduleAndStopTimerEndsIt)
{
    Frames(1, 0.25f);
    TakeBeeps();
    Run("timers:StartTimer(0.5)");
    Frames(4, 0.25f);  // at once, then every half second: three passes, and no 1-second pass besides
    EXPECT_EQ(TakeBeeps().size(), 9u);
    EXPECT_FLOAT_EQ(timers->Interval(), 0.5f);
    Run("timers:StopTimer()");
    Frames(8, 0.25f);
    EXPECT_TRUE(TakeBeeps().empty());
}
