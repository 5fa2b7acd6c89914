/*
 * Tests coroutines hosted by behaviours, and delayed calls by method name. A routine is started
 * through its behaviour, runs at once up to its first wait and is then resumed by the frame loop
 * at the point that wait stands for. Most tests start one, step frames and look at the journal or
 * a counter; the others end routines by stopping, deactivation, destruction or an exception.
 * RunningRoutines shows that ended routines are also removed from their behaviour.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

using namespace engine;
using enginetest::Frames;
using enginetest::Journal;
using enginetest::Recorder;

namespace {

// Derives from Recorder so that the notes of its routines land in the same journal as the frame
// hooks, which lets a test compare their relative order.
struct Host : Recorder {
    Routine Steps()
    {
        Note("begin");
        co_await NextFrame{};
        Note("after-next-frame");
        co_await EndOfFrame{};
        Note("end-of-frame");
        co_await WaitForSeconds{0.05f};
        Note("after-seconds");
    }
    // The coroutine keeps a reference, not a copy, so the caller's counter must outlive the
    // routine.
    Routine Inner(int& counter)
    {
        ++counter;
        co_await NextFrame{};
        ++counter;
    }
    Routine Outer(int& counter)
    {
        co_await Inner(counter);
        Note("inner-done");
        co_await Inner(counter);
        Note("outer-done");
    }
    // Has no end of its own: it goes on until it is stopped or its object is deactivated or
    // destroyed.
    Routine Forever()
    {
        for (;;) {
            Note("tick");
            co_await NextFrame{};
        }
    }
    Routine Failing()
    {
        // Waits first so that the exception comes out during a frame, not inside the StartRoutine
        // call.
        co_await NextFrame{};
        throw std::runtime_error("routine failed");
    }
};

}  // namespace

TEST(Routines, WaitsResumeAtTheirPointsOfTheFrame)
{
    auto host = Entity::Create("h")->AddComponent<Host>();
    // Gets Awake, OnEnable and Start out of the way, so they do not mix with the lines compared
    // below.
    Frames(1);
    Journal().clear();
    host->StartRoutine(host->Steps());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"r:begin"}));  // runs at once to its first wait
    Journal().clear();

    Frames(1, 0.02f);
    // Next frame resumes after Update and before LateUpdate; the end-of-frame wait comes
    // after the GUI pass of the same frame.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"r:FixedUpdate", "r:Update", "r:after-next-frame", "r:LateUpdate",
                                                   "r:OnGUI", "r:end-of-frame"}));
    Journal().clear();
    Frames(2, 0.02f);  // 0.04 s since the wait began: not yet
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:after-seconds"), 0);
    // The third frame brings the wait to 0.06 s, past the requested 0.05 s; waits end on a frame,
    // not at the exact time.
    Frames(1, 0.02f);
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:after-seconds"), 1);
    EXPECT_EQ(host->RunningRoutines(), 0u);
}

TEST(Routines, NestedRoutinesRunToTheirEndBeforeTheOuterGoesOn)
{
    auto host = Entity::Create("h")->AddComponent<Host>();
    int counter = 0;
    host->StartRoutine(host->Outer(counter));
    // Starting the outer routine also enters the inner one and runs it to its first wait, without
    // a frame in between.
    EXPECT_EQ(counter, 1);
    // In this one frame the first inner routine raises the counter to 2 and ends, and the second,
    // entered straight away, raises it to 3.
    Frames(1);
    EXPECT_EQ(counter, 3);  // first inner finished, outer went on into the second at once
    EXPECT_NE(std::find(Journal().begin(), Journal().end(), "r:inner-done"), Journal().end());
    Frames(1);
    EXPECT_EQ(counter, 4);
    EXPECT_NE(std::find(Journal().begin(), Journal().end(), "r:outer-done"), Journal().end());
}

TEST(Routines, WaitUntilIsCheckedOncePerFrame)
{
    struct P : Behaviour {
        int checks = 0;
        bool flag = false;
        bool done = false;
        Routine Wait()
        {
            co_await WaitUntil{[this] {
                ++checks;
                return flag;
            }};
            done = true;
        }
    };
    auto p = Entity::Create("p")->AddComponent<P>();
    p->StartRoutine(p->Wait());
    // Starting the routine does not test the condition yet; the first check belongs to the next
    // frame.
    EXPECT_EQ(p->checks, 0);
    Frames(3);
    EXPECT_EQ(p->checks, 3);
    p->flag = true;
    Frames(1);
    EXPECT_TRUE(p->done);
}

TEST(Routines, StopAllDeactivateDestroyAndErrorsEndThem)
{
    auto log = Log::Capture();
    auto go = Entity::Create("h");
    auto host = go->AddComponent<Host>();
    host->StartRoutine(host->Forever());
    host->StartRoutine(host->Failing());
    EXPECT_EQ(host->RunningRoutines(), 2u);
    Frames(1);
    EXPECT_TRUE(log->Contains("routine failed"));
    // The exception ends only the routine that threw; its sibling on the same behaviour keeps
    // running.
    EXPECT_EQ(host->RunningRoutines(), 1u);

    host->StopAllRoutines();
    Journal().clear();
    Frames(1);
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:tick"), 0);

    auto c = host->StartRoutine(host->Forever());
    EXPECT_TRUE(static_cast<bool>(c));
    go->SetActive(false);
    // Deactivation discards the routines instead of pausing them.
    EXPECT_EQ(host->RunningRoutines(), 0u);
    EXPECT_FALSE(static_cast<bool>(host->StartRoutine(host->Forever())));  // inactive: refused
    go->SetActive(true);

    host->StartRoutine(host->Forever());
    Destroy(go);
    // Cleared after the start, because the new routine wrote its first tick immediately.
    Journal().clear();
    Frames(1);
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:tick"), 0);
}

TEST(Routines, StoppingFromInsideTheRoutineIsSafe)
{
    struct S : Behaviour {
        int after = 0;
        Routine Self()
        {
            co_await NextFrame{};
            // Stops the very routine that is executing. It still runs on to its next wait, so the
            // counter reaches 1, but is not resumed from there.
            StopAllRoutines();
            ++after;  // the frame lives until this routine suspends
            co_await NextFrame{};
            ++after;
        }
    };
    auto s = Entity::Create("s")->AddComponent<S>();
    s->StartRoutine(s->Self());
    Frames(3);
    EXPECT_EQ(s->after, 1);
}

TEST(Invoke, DelayRepeatCancelAndUnknownMethods)
{
    struct I : Behaviour {
        std::vector<double> calls;
        I()
        {
            // Invoke works from a string, so a callable has to be stored under that name before it
            // can be scheduled.
            DefineMethod("Tick", [this] { calls.push_back(Time::timeAsDouble()); });
        }
    };
    auto log = Log::Capture();
    auto i = Entity::Create("i")->AddComponent<I>();
    // First call after 0.1 s, then one every 0.2 s: due at 0.1, 0.3, 0.5 and so on.
    i->InvokeRepeating("Tick", 0.1f, 0.2f);
    EXPECT_TRUE(i->IsInvoking("Tick"));
    Frames(5, 0.02f);  // t = 0.10
    ASSERT_EQ(i->calls.size(), 1u);
    EXPECT_NEAR(i->calls[0], 0.1, 1e-6);
    Frames(10, 0.02f);  // t = 0.30
    EXPECT_EQ(i->calls.size(), 2u);
    i->CancelInvoke("Tick");
    // Runs on to t = 0.70, past the call due at 0.5, so a failed cancel would show in the count.
    Frames(20, 0.02f);
    EXPECT_EQ(i->calls.size(), 2u);
    EXPECT_FALSE(i->IsInvoking());

    i->Invoke("Tick", 0);
    Frames(1);
    EXPECT_EQ(i->calls.size(), 3u);
    Frames(2);
    EXPECT_EQ(i->calls.size(), 3u);  // once only

    i->Invoke("Nope", 0);
    Frames(1);
    EXPECT_TRUE(log->Contains("Trying to Invoke method: I.Nope couldn't be called."));
}

TEST(Routines, ARoutineMayStartMoreRoutinesOnItsOwnBehaviour)
{
    struct Chain : Behaviour {
        int finished = 0;
        Routine Link(int depth)
        {
            co_await NextFrame{};
            // Adds routines to the behaviour while one of its own is being resumed, so the
            // bookkeeping must cope with growing at that moment. Depth 0 starts none, which ends
            // the chain.
            for (int i = 0; i < 8 && depth > 0; ++i) StartRoutine(Link(depth - 1));
            co_await EndOfFrame{};
            ++finished;
        }
    };
    auto c = Entity::Create("c")->AddComponent<Chain>();
    c->StartRoutine(c->Link(2));
    Frames(4);
    // Depth 2 starts 8 links of depth 1, and each of those starts 8 of depth 0: 73 in all, and
    // every one must finish.
    EXPECT_EQ(c->finished, 1 + 8 + 64);
    EXPECT_EQ(c->RunningRoutines(), 0u);
}
