// The passes of a frame visit only the behaviours that take part in them, in attachment
// order, and a change made while a pass runs counts for the rest of that pass exactly
// when the changed behaviour's turn is still ahead.
#include <gtest/gtest.h>

#include "Support.h"
#include "engine/core/Entity.h"
#include "engine/core/TypeRegistry.h"

using namespace engine;
using enginetest::Frames;
using enginetest::Journal;
using enginetest::Recorder;

using Lines = std::vector<std::string>;

namespace {

// A recorder whose per-frame hooks are only those it declares.
struct Declaring : Recorder {
    explicit Declaring(std::uint8_t hooks = kNoFrameHooks) { SetFrameHooks(hooks); }
    void Declare(std::uint8_t hooks) { SetFrameHooks(hooks); }
};

// A recorder that, in its first Update, runs a change.
struct Changer : Recorder {
    std::function<void()> change;
    void Update() override
    {
        Recorder::Update();
        if (auto c = std::exchange(change, nullptr)) c();
    }
};

template <class T = Recorder, class... Args>
Ref<T> Make(const std::string& label, Args&&... args)
{
    auto b = Entity::Create(label)->AddComponent<T>(std::forward<Args>(args)...);
    b->label = label;
    return b;
}

// The journal of one frame, from the update pass on (Start and fixed steps left out).
Lines UpdatesOf(int frames = 1)
{
    Journal().clear();
    Frames(frames, 0.01f);
    Lines out;
    for (auto& line : Journal())
        if (line.ends_with(":Update")) out.push_back(line);
    return out;
}

}  // namespace

TEST(FramePasses, ABehaviourGetsOnlyTheFrameHooksItDeclares)
{
    auto quiet = Make<Declaring>("quiet");
    auto late = Make<Declaring>("late", Behaviour::kLateUpdate);
    Journal().clear();
    Frames(2, 0.02f);  // one fixed step each
    EXPECT_EQ(Journal(), (Lines{"quiet:Start", "late:Start", "late:LateUpdate", "late:LateUpdate"}));
}

TEST(FramePasses, AHookGainedDuringThePassCountsWhenTheTurnIsStillAhead)
{
    auto before = Make<Declaring>("before");
    auto changer = Make<Changer>("changer");
    auto after = Make<Declaring>("after");
    Frames(1);
    changer->change = [&] {
        before->Declare(Behaviour::kUpdate);
        after->Declare(Behaviour::kUpdate);
    };
    EXPECT_EQ(UpdatesOf(), (Lines{"changer:Update", "after:Update"}));
    EXPECT_EQ(UpdatesOf(), (Lines{"before:Update", "changer:Update", "after:Update"}));

    changer->change = [&] {
        before->Declare(Behaviour::kNoFrameHooks);
        after->Declare(Behaviour::kNoFrameHooks);
    };
    EXPECT_EQ(UpdatesOf(), (Lines{"before:Update", "changer:Update"}));
    EXPECT_EQ(UpdatesOf(), (Lines{"changer:Update"}));
    // Dropped and declared again: back in its place, not at the end.
    before->Declare(Behaviour::kUpdate);
    EXPECT_EQ(UpdatesOf(), (Lines{"before:Update", "changer:Update"}));
}

TEST(FramePasses, EnablingDisablingAndDestroyingDuringThePass)
{
    auto early = Make("early");
    auto changer = Make<Changer>("changer");
    auto doomed = Make("doomed");
    auto off = Make("off");
    auto on = Make("on");
    Frames(1);  // all started
    early->SetEnabled(false);
    on->SetEnabled(false);
    changer->change = [&] {
        early->SetEnabled(true);  // its turn has passed: from the next frame on
        Destroy(doomed->entity());
        off->SetEnabled(false);
        on->SetEnabled(true);
    };
    EXPECT_EQ(UpdatesOf(), (Lines{"changer:Update", "on:Update"}));
    EXPECT_EQ(UpdatesOf(), (Lines{"early:Update", "changer:Update", "on:Update"}));
}

TEST(FramePasses, RecordsOfDestroyedBehavioursAreTakenAgainWithoutChangingTheOrder)
{
    auto a = Make("a");
    auto b = Make("b");
    auto c = Make("c");
    Frames(1);
    Destroy(b->entity());
    Frames(1);
    auto d = Make("d");
    auto e = Make("e");
    EXPECT_EQ(UpdatesOf(), (Lines{"a:Update", "c:Update", "d:Update", "e:Update"}));
    EXPECT_EQ(b, nullptr);

    // Many come and go: the update pass keeps attachment order throughout.
    std::vector<Ref<Recorder>> wave;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) wave.push_back(Make("w" + std::to_string(round * 40 + i)));
        for (std::size_t i = 0; i < wave.size(); i += 2)
            if (wave[i]) Destroy(wave[i]->entity());
        Frames(1);
    }
    Lines expected{"a:Update", "c:Update", "d:Update", "e:Update"};
    for (auto& w : wave)
        if (w) expected.push_back(w->label + ":Update");
    EXPECT_EQ(UpdatesOf(), expected);
}

TEST(FramePasses, RoutinesAndInvokesRunInAttachmentOrderWhicheverStartedFirst)
{
    struct Scheduled : Recorder {
        Scheduled()
        {
            SetFrameHooks(kNoFrameHooks);
            DefineMethod("Ping", [this] { Note("Ping"); });
        }
        Routine Ticks()
        {
            for (int i = 0; i < 2; ++i) {
                Note("tick");
                co_await NextFrame{};
            }
        }
    };
    auto first = Make<Scheduled>("first");
    auto second = Make<Scheduled>("second");
    Frames(1);
    Journal().clear();
    second->Invoke("Ping", 0);
    first->Invoke("Ping", 0);
    second->StartRoutine(second->Ticks());
    first->StartRoutine(first->Ticks());
    Frames(2);
    // Each routine ran to its first wait when started; then the frames take them in order.
    EXPECT_EQ(Journal(),
              (Lines{"second:tick", "first:tick", "first:tick", "second:tick", "first:Ping", "second:Ping"}));
}

TEST(FramePasses, ABehaviourAddedWhileThePassRunsTakesPartFromTheNextPassOn)
{
    struct Spawner : Recorder {
        void Start() override
        {
            Recorder::Start();
            auto child = entity()->AddComponent<Recorder>();
            child->label = "child";
        }
    };
    Make<Spawner>("spawner");
    Journal().clear();
    Frames(1, 0.005f);  // no fixed step in either frame
    EXPECT_EQ(Journal(), (Lines{"spawner:Start", "r:Awake", "r:OnEnable", "spawner:Update", "spawner:LateUpdate",
                                "spawner:OnGUI"}));
    Journal().clear();
    Frames(1, 0.005f);
    EXPECT_EQ(Journal(), (Lines{"child:Start", "spawner:Update", "child:Update", "spawner:LateUpdate",
                                "child:LateUpdate", "spawner:OnGUI", "child:OnGUI"}));
}

namespace {

// Behaviour types that override some hooks in the ways C++ allows: directly, through a base
// between them and Behaviour, privately, or none at all.
struct Plain : Behaviour {
    std::uint8_t hooks() const { return frameHooks(); }
};
struct Updating : Plain {
    int updates = 0;
    void Update() override { ++updates; }
};
struct InheritsUpdating : Updating {};
class PrivatelyLate : public Plain {
public:
    int lates = 0;

private:
    void LateUpdate() override { ++lates; }
};

}  // namespace

TEST(FramePasses, ABehaviourTypeTakesPartOnlyInThePassesWhoseHookItOverrides)
{
    auto plain = Entity::Create("plain")->AddComponent<Plain>();
    auto updating = Entity::Create("updating")->AddComponent<Updating>();
    auto inherits = Entity::Create("inherits")->AddComponent<InheritsUpdating>();
    auto late = Entity::Create("late")->AddComponent<PrivatelyLate>();
    EXPECT_EQ(plain->hooks(), Behaviour::kNoFrameHooks);
    EXPECT_EQ(updating->hooks(), Behaviour::kUpdate);
    EXPECT_EQ(inherits->hooks(), Behaviour::kUpdate);
    // An override that cannot be named from outside counts as one.
    EXPECT_EQ(late->hooks(), Behaviour::kLateUpdate);

    // Made by the type registry, as templates and scripts make components.
    TypeRegistry::Instance().Register<InheritsUpdating>("InheritsUpdating");
    auto made = std::dynamic_pointer_cast<InheritsUpdating>(TypeRegistry::Instance().Create("InheritsUpdating"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->hooks(), Behaviour::kUpdate);
    Entity::Create("made")->Attach(made);
    // Made elsewhere: nothing is known of its type, every pass visits it.
    auto shared = std::make_shared<Plain>();
    EXPECT_EQ(shared->hooks(), Behaviour::kAllFrameHooks);

    enginetest::Frames(3, 0.01f);
    EXPECT_EQ(updating->updates, 3);
    EXPECT_EQ(inherits->updates, 3);
    EXPECT_EQ(made->updates, 3);
    EXPECT_EQ(late->lates, 3);
}
