/*
 * Drives the World singleton frame by frame and compares the lines that Recorder components write
 * to the shared Journal with the expected order of hooks. Frames or Step advances time; creation,
 * activation and Destroy act between or inside those frames. The journal accumulates, so tests
 * clear it before the stretch they want to examine. The expected object counts, times and journal
 * contents assume that a test begins with an empty world, clock and journal.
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

using Lines = std::vector<std::string>;

// Step adds its time to a remainder and runs FixedUpdate once for each full 0.02 s in it, so a
// frame may have none, one or several. Start comes before even the first FixedUpdate and does not
// repeat.
TEST(Lifecycle, CreationHooksAtOnceStartBeforeFirstUpdateThenFrameOrder)
{
    auto go = Entity::Create("obj");
    go->AddComponent<Recorder>();
    EXPECT_EQ(Journal(), (Lines{"r:Awake", "r:OnEnable"}));
    Journal().clear();

    World::Instance().Step(0.02f);  // exactly one fixed step
    EXPECT_EQ(Journal(), (Lines{"r:Start", "r:FixedUpdate", "r:Update", "r:LateUpdate", "r:OnGUI"}));
    Journal().clear();

    World::Instance().Step(0.01f);  // no fixed step this frame
    EXPECT_EQ(Journal(), (Lines{"r:Update", "r:LateUpdate", "r:OnGUI"}));
    Journal().clear();
    World::Instance().Step(0.03f);  // 0.01 carried over + 0.03: two fixed steps
    EXPECT_EQ(Journal(), (Lines{"r:FixedUpdate", "r:FixedUpdate", "r:Update", "r:LateUpdate", "r:OnGUI"}));
}

TEST(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame)
{
    struct Spawner : Behaviour {
        bool done = false;
        void Update() override
        {
            // Without this guard the second frame would add another recorder.
            if (done) return;
            done = true;
            // Awake and OnEnable run before this call returns. The rest of the current frame
            // passes the newcomer by: no Start, and no LateUpdate or OnGUI either.
            auto r = entity()->AddComponent<Recorder>();
            r->label = "late";
        }
    };
    Entity::Create("spawner")->AddComponent<Spawner>();
    Frames(1);
    EXPECT_EQ(Journal(), (Lines{"r:Awake", "r:OnEnable"}));  // at once, before its label was set
    Journal().clear();
    Frames(1);
    EXPECT_EQ(Journal().front(), "late:Start");
}

TEST(Lifecycle, DisabledBehaviourAwakesButDoesNotRun)
{
    auto go = Entity::Create("obj");
    go->SetActive(false);
    auto r = go->AddComponent<Recorder>();
    EXPECT_TRUE(Journal().empty());  // inactive object: nothing yet
    // Disabled while the object is still inactive, so the activation below triggers Awake but not
    // OnEnable.
    r->SetEnabled(false);
    go->SetActive(true);
    EXPECT_EQ(Journal(), (Lines{"r:Awake"}));
    Frames(1);
    EXPECT_EQ(Journal(), (Lines{"r:Awake"}));
    // Awake is not repeated. Enabling brings OnEnable, then Start and the usual frame order.
    r->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(Journal(),
              (Lines{"r:Awake", "r:OnEnable", "r:Start", "r:FixedUpdate", "r:Update", "r:LateUpdate", "r:OnGUI"}));
}

TEST(Lifecycle, DeactivatingAParentDisablesChildrenAndStopsTheirCallbacks)
{
    auto parent = Entity::Create("p");
    auto child = Entity::Create("c");
    child->transform()->SetParent(parent->transform());
    auto r = child->AddComponent<Recorder>();
    Frames(1);
    Journal().clear();
    parent->SetActive(false);
    // activeInTree takes the ancestors into account, while active is the object's own flag and
    // stays true when only the parent is switched off.
    EXPECT_FALSE(child->activeInTree());
    EXPECT_TRUE(child->active());
    EXPECT_FALSE(r->activeAndEnabled());
    Frames(1);
    EXPECT_EQ(Journal(), (Lines{"r:OnDisable"}));
    EXPECT_EQ(Entity::Find("c"), nullptr);  // Find sees only active objects
}

TEST(Destroy, NullAtOnceCallbacksAndRemovalAtEndOfFrame)
{
    auto go = Entity::Create("victim");
    auto r = go->AddComponent<Recorder>();
    // A second handle to the same object, to show that destruction is seen through all handles and
    // not just the one passed to Destroy.
    Ref<Entity> other = go;
    Frames(1);
    Journal().clear();

    struct Killer : Behaviour {
        Ref<Entity> target;
        bool sawNullAtOnce = false;
        void Update() override
        {
            // Update runs again in later frames; a cleared or dead target ends it here.
            if (!target) return;
            // Destroy gets a local copy, and that copy is tested right after, within the same
            // Update.
            auto t = target;
            Destroy(t);
            sawNullAtOnce = (t == nullptr);
            target = nullptr;
        }
    };
    auto killer = Entity::Create("killer")->AddComponent<Killer>();
    killer->target = go;
    Frames(1);  // killer starts
    EXPECT_TRUE(killer->sawNullAtOnce);
    EXPECT_TRUE(go == nullptr);
    EXPECT_TRUE(other == nullptr);
    EXPECT_TRUE(r == nullptr);            // its components go with it
    EXPECT_TRUE(other == Ref<Entity>());  // equal to any other dead handle
    // The victim ran its own update in the same frame (it came before the killer), and
    // got its last callbacks at the end of the frame.
    EXPECT_EQ(Journal(), (Lines{"r:FixedUpdate", "r:Update", "r:OnDisable", "r:OnDestroy"}));
    EXPECT_EQ(Entity::Find("victim"), nullptr);
    // What remains is the killer's own entity.
    EXPECT_EQ(World::Instance().Objects().size(), 1u);
}

TEST(Destroy, DestroyingAComponentLeavesItsObject)
{
    auto go = Entity::Create("obj");
    auto r = go->AddComponent<Recorder>();
    // Called between frames, and still the handle and GetComponent report the component as gone at
    // once.
    Destroy(r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    EXPECT_TRUE(static_cast<bool>(go));
    auto log = Log::Capture();
    // An object cannot lose its transform: the request is refused, leaves the transform in place
    // and logs one error.
    Destroy(go->transform());
    EXPECT_TRUE(static_cast<bool>(go->transform()));
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
}

TEST(Scenes, LoadReplacesObjectsExceptKeptOnesAtNextFrame)
{
    auto& world = World::Instance();
    // A scene is a callback that builds its objects. The label is set after Awake and OnEnable
    // have run, so only later hooks carry the "a" prefix.
    world.RegisterScene("A", [] { Entity::Create("fromA")->AddComponent<Recorder>()->label = "a"; });
    world.RegisterScene("B", [] { Entity::Create("fromB"); });
    // Boot makes the scene current immediately, unlike LoadScene, which only records a request for
    // the next frame.
    world.Boot("A");
    EXPECT_EQ(world.activeScene(), "A");
    auto kept = Entity::Create("kept");
    Entity::KeepAcrossScenes(kept);
    auto child = Entity::Create("keptChild");
    // The child is not marked itself and is attached after its parent was; it survives because it
    // belongs to a kept root.
    child->transform()->SetParent(kept->transform());

    world.LoadScene("B");
    EXPECT_EQ(world.activeScene(), "A");  // not before the next frame
    EXPECT_TRUE(static_cast<bool>(Entity::Find("fromA")));
    Journal().clear();
    Frames(1);
    EXPECT_EQ(world.activeScene(), "B");
    EXPECT_EQ(Entity::Find("fromA"), nullptr);
    // No update lines from the old recorder: the switch comes before that frame's callbacks.
    EXPECT_EQ(Journal(), (Lines{"a:OnDisable", "a:OnDestroy"}));
    EXPECT_TRUE(static_cast<bool>(Entity::Find("fromB")));
    EXPECT_TRUE(static_cast<bool>(Entity::Find("kept")));
    EXPECT_TRUE(static_cast<bool>(Entity::Find("kept/keptChild")));
    EXPECT_EQ(kept->scene(), "KeepAcrossScenes");

    auto log = Log::Capture();
    // An unknown scene name logs an error and leaves the current scene running.
    world.LoadScene("Nowhere");
    Frames(1);
    EXPECT_EQ(world.activeScene(), "B");
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
}

TEST(Scenes, AfterFirstSceneHookRunsAfterItsObjectsWokeAndBeforeStart)
{
    auto& world = World::Instance();
    world.RegisterScene("First", [] { Entity::Create("x")->AddComponent<Recorder>(); });
    // Must be added before Boot, which runs the hook right after the scene's objects have woken.
    // No frame has been stepped yet, so there is no Start in the journal.
    world.AddAfterFirstSceneLoad([] { Journal().push_back("hook"); });
    world.Boot("First");
    EXPECT_EQ(Journal(), (Lines{"r:Awake", "r:OnEnable", "hook"}));
}

TEST(Find, ByNameTagAndPath)
{
    auto a = Entity::Create("car");
    a->SetTag("Player");
    auto wheel = Entity::Create("wheel");
    wheel->transform()->SetParent(a->transform());
    Entity::Create("wheel");  // a second root of the same name

    EXPECT_EQ(Entity::FindByTag("Player"), a);
    EXPECT_EQ(Entity::FindAllByTag("").size(), 2u);
    EXPECT_EQ(Entity::Find("car/wheel"), wheel);
    EXPECT_EQ(Entity::Find("/car/wheel"), wheel);
    // A leading slash anchors the path at a root. The root named wheel has no child named car, so
    // nothing matches.
    EXPECT_EQ(Entity::Find("/wheel/car"), nullptr);
    // A bare name is not limited to roots: the child wheel wins over the root wheel because it was
    // created earlier.
    EXPECT_EQ(Entity::Find("wheel"), wheel);  // first created
}

TEST(TimeState, FrameCountTimeAndScale)
{
    Frames(3, 0.1f);
    EXPECT_EQ(Time::frameCount(), 3);
    EXPECT_NEAR(Time::time(), 0.3f, 1e-5);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.1f);
    // Scaling affects deltaTime, 0.1 * 0.5 = 0.05, but neither the unscaled delta nor the length
    // of a fixed step.
    Time::SetTimeScale(0.5f);
    Frames(1, 0.1f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.02f);
}

TEST(Lifecycle, ExceptionInAHookIsLoggedAndTheFrameGoesOn)
{
    struct Thrower : Behaviour {
        void Update() override { throw std::runtime_error("boom"); }
    };
    auto log = Log::Capture();
    Entity::Create("t")->AddComponent<Thrower>();
    // Created after the thrower, so it shows that the exception stops neither later objects nor
    // the later phases of the frame.
    Entity::Create("r")->AddComponent<Recorder>();
    Frames(1);
    EXPECT_TRUE(log->Contains("boom"));
    EXPECT_NE(std::find(Journal().begin(), Journal().end(), "r:LateUpdate"), Journal().end());
}
