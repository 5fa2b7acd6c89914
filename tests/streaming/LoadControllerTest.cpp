#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Support.h"
#include "streaming/LinearSceneOcTree.h"
#include "streaming/LinearSceneQuadTree.h"
#include "streaming/SceneObjectLoadController.h"
#include "streaming/SceneTree.h"

using engine::Bounds;
using engine::Vector3;
using streamingtest::Journal;
using streamingtest::TestObject;

namespace {

constexpr float kDt = 0.25f;  // exact in binary: four frames make exactly one second

// A controller on its own scene object, refreshed every frame with a box detector whose
// tree queries are counted.
struct Rig {
    engine::Ref<engine::Entity> host = engine::Entity::Create("Stream");
    engine::Ref<SceneObjectLoadController> ctrl = host->AddComponent<SceneObjectLoadController>();
    engine::Ref<SceneTransformDetector> box;
    std::shared_ptr<streamingtest::CountingDetector> detector;
    std::shared_ptr<IDetector> active;  // what the controller is handed
    std::map<std::string, std::shared_ptr<TestObject>> objects;
    long lastCalls = 0;

    explicit Rig(Vector3 detectorSize = {4, 4, 4}, Vector3 start = {0, 0, 0})
    {
        box = streamingtest::MakeBoxDetector(start, detectorSize);
        detector = std::make_shared<streamingtest::CountingDetector>(*box);
        active = detector;
        auto driver = host->AddComponent<streamingtest::Driver>();
        driver->onUpdate = [this] { ctrl->RefreshDetector(active); };
        Journal().clear();
    }

    std::shared_ptr<TestObject> Add(const std::string& name, Vector3 at, bool showResult = true, float size = 1)
    {
        auto o = std::make_shared<TestObject>(name, Bounds(at, {size, size, size}), showResult);
        objects[name] = o;
        ctrl->AddSceneBlockObject(o);
        return o;
    }
    SceneObject* Wrapper(const std::string& name) const
    {
        for (auto& so : ctrl->SceneObjects())
            if (so->TargetObj() == objects.at(name)) return so;
        return nullptr;
    }
    void MoveTo(Vector3 p) { box->transform()->SetPosition(p); }
    // One frame; true when the controller queried the tree in it.
    bool Frame(float dt = kDt)
    {
        engine::World::Instance().Step(dt);
        long calls = detector->codeCalls + detector->detectCalls;
        bool refreshed = calls != lastCalls;
        lastCalls = calls;
        return refreshed;
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (auto& [name, o] : objects)
            if (o->shows > o->hides) out.push_back(name);
        return out;
    }
};

const Vector3 kCenter{0, 0, 0};
const Vector3 kSize{1024, 64, 1024};

}  // namespace

TEST(LoadController, InitialisationClampsCountsAndHappensOnce)
{
    Rig rig;
    rig.ctrl->AddSceneBlockObject(std::make_shared<TestObject>("early", Bounds()));
    rig.ctrl->RefreshDetector(rig.detector);
    EXPECT_TRUE(rig.ctrl->SceneObjects().empty());  // calls before Init do nothing
    EXPECT_EQ(rig.ctrl->Tree(), nullptr);

    rig.ctrl->Init(kCenter, kSize, false, -3, 7, 1.0f, 5.0f, TreeType::LinearOcTree, 5);
    EXPECT_EQ(rig.ctrl->MaxCreateCount(), 0);
    EXPECT_EQ(rig.ctrl->MinCreateCount(), 0);
    EXPECT_NE(dynamic_cast<LinearSceneOcTree<SceneObject>*>(rig.ctrl->Tree()), nullptr);
    rig.ctrl->Init(kCenter, kSize, true, TreeType::QuadTree);  // ignored
    EXPECT_FALSE(rig.ctrl->Asyn());
    EXPECT_NE(dynamic_cast<LinearSceneOcTree<SceneObject>*>(rig.ctrl->Tree()), nullptr);

    struct Case {
        TreeType type;
        bool linear, oct;
    } cases[] = {{TreeType::LinearQuadTree, true, false},
                 {TreeType::LinearOcTree, true, true},
                 {TreeType::QuadTree, false, false},
                 {TreeType::OcTree, false, true},
                 {static_cast<TreeType>(42), true, false}};
    for (auto& c : cases) {
        auto ctrl = engine::Entity::Create("c")->AddComponent<SceneObjectLoadController>();
        ctrl->Init(kCenter, kSize, false, c.type);
        EXPECT_EQ(ctrl->MaxCreateCount(), 25);
        EXPECT_EQ(ctrl->MinCreateCount(), 15);
        EXPECT_FLOAT_EQ(ctrl->MaxRefreshTime(), 1.0f);
        EXPECT_FLOAT_EQ(ctrl->MaxDestroyTime(), 5.0f);
        EXPECT_EQ(ctrl->Tree()->MaxDepth(), 5);
        auto* tree = ctrl->Tree();
        if (c.linear && c.oct) {
            EXPECT_NE(dynamic_cast<LinearSceneOcTree<SceneObject>*>(tree), nullptr);
        }
        if (c.linear && !c.oct) {
            EXPECT_NE(dynamic_cast<LinearSceneQuadTree<SceneObject>*>(tree), nullptr);
        }
        if (!c.linear) {
            auto* st = dynamic_cast<SceneTree<SceneObject>*>(tree);
            ASSERT_NE(st, nullptr);
            EXPECT_EQ(st->Root()->ChildCount(), c.oct ? 8 : 4);
        }
    }
    auto counts = engine::Entity::Create("c")->AddComponent<SceneObjectLoadController>();
    counts->Init(kCenter, kSize, false, 10, 40, TreeType::LinearQuadTree);
    EXPECT_EQ(counts->MinCreateCount(), 10);  // at most the maximum
}

TEST(LoadController, RefreshesOnlyWhileTheDetectorMovesAtMostOncePerInterval)
{
    Rig rig;  // the detector sits exactly at the origin
    rig.ctrl->Init(kCenter, kSize, false, TreeType::LinearQuadTree);
    rig.Add("origin", {0, 0, 0});
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(rig.Frame());
    EXPECT_TRUE(rig.Shown().empty());

    // The first frame away from the stored position refreshes at once.
    rig.MoveTo({0.001f, 0, 0});
    EXPECT_TRUE(rig.Frame());
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"origin"}));

    // Standing still accumulates nothing, however long.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(rig.Frame());
    // Moving: 4 x 0.25 s make exactly 1.0 s, which is not more than the interval.
    std::vector<bool> refreshed;
    for (int i = 1; i <= 10; ++i) {
        rig.MoveTo({0.001f + i * 0.01f, 0, 0});
        refreshed.push_back(rig.Frame());
    }
    EXPECT_EQ(refreshed, (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));
    // A frame without delta time adds nothing either.
    rig.MoveTo({5, 0, 0});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(rig.Frame(0));
}

TEST(LoadController, AnElementReportedTwiceInOneRefreshCountsOnce)
{
    Rig rig({20, 4, 20}, {1, 0, 1});
    rig.ctrl->Init(kCenter, kSize, false, TreeType::LinearQuadTree);
    // Cells are 32 wide; this box straddles x = 0, a cell border, so it is reported twice.
    auto o = rig.Add("wide", {0, 0, 5}, true, 4);
    SceneObject* so = rig.Wrapper("wide");
    ASSERT_EQ(so->GetNodes()->size(), 2u);
    for (int refresh = 1; refresh <= 4; ++refresh) {
        rig.MoveTo({1.0f + refresh, 0, 1});
        while (!rig.Frame()) rig.MoveTo(rig.box->transform()->position() + Vector3(0.01f, 0, 0));
        EXPECT_EQ(o->shows, 1);
        EXPECT_FLOAT_EQ(so->Weight(), refresh - 1.0f);  // +1 per refresh, not per report
        EXPECT_EQ(so->Flag, CreateFlag::Old);           // marked after every refresh
    }
}

TEST(LoadController, WithoutAQueueObjectsAreHiddenAtTheNextRefresh)
{
    Rig rig({4, 4, 4}, {5, 0, 5});
    rig.ctrl->Init(kCenter, kSize, false, 25, 0, TreeType::QuadTree);
    rig.Add("a", {5, 0, 5});
    rig.Add("b", {50, 0, 5});
    EXPECT_TRUE(rig.Frame());
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"a"}));
    rig.MoveTo({50, 0, 5});
    while (!rig.Frame()) rig.MoveTo(rig.box->transform()->position() + Vector3(0.01f, 0, 0));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"show a", "show b", "hide a"}));
    EXPECT_EQ(rig.ctrl->PreDestroyQueue()->Count(), 0);
    EXPECT_EQ(rig.Wrapper("a")->Flag, CreateFlag::None);
    EXPECT_EQ(rig.ctrl->LoadedObjects(), (std::vector<SceneObject*>{rig.Wrapper("b")}));
}

TEST(LoadController, DefaultsKeepLeftObjectsUntilTheQueueIsFullThenHideTheHeaviest)
{
    Rig rig({4, 4, 4}, {5, 0, 5});
    rig.ctrl->Init(kCenter, kSize, false, 25, 15, 1.0f, 5.0f, TreeType::LinearQuadTree, 5);
    // A row of objects 10 apart; the detector sees one at a time and dwells on object i
    // for 1 + i % 4 refreshes, so weights run 0..3.
    const int n = 40;
    for (int i = 0; i < n; ++i) rig.Add("o" + std::to_string(100 + i), {5.0f + 10 * i, 0, 5});
    auto name = [](int i) { return "o" + std::to_string(100 + i); };

    int current = 0, dwell = 1, frame = 0, hiddenAt = -1, fullAt = -1;
    std::map<std::string, float> weightWhenQueued;
    std::vector<std::string> hideOrder;
    while (current < n && hiddenAt < 0) {
        rig.MoveTo({5.0f + 10 * current + (frame++ % 2) * 0.5f, 0, 5});
        std::size_t before = Journal().size();
        int queued = rig.ctrl->PreDestroyQueue()->Count();
        if (rig.Frame() && --dwell == 0) {
            ++current;
            dwell = 1 + current % 4;
        }
        for (std::size_t k = before; k < Journal().size(); ++k)
            if (Journal()[k].rfind("hide ", 0) == 0) hideOrder.push_back(Journal()[k].substr(5));
        if (!hideOrder.empty()) {
            hiddenAt = queued;
            break;
        }
        if (fullAt < 0 && rig.ctrl->PreDestroyQueue()->Count() >= 25) fullAt = frame;
    }
    // Nothing was hidden before 25 waited and the detector had moved for more than 5 s
    // (21 frames of 0.25 s, the one that filled the queue included) since.
    ASSERT_GE(hiddenAt, 25);
    ASSERT_GE(fullAt, 0);
    EXPECT_EQ(frame - fullAt + 1, 21);
    // Only the surplus over 15 went, and nothing that is still waiting outweighs it.
    EXPECT_EQ(static_cast<int>(hideOrder.size()), hiddenAt - 15);
    EXPECT_EQ(rig.ctrl->PreDestroyQueue()->Count(), 15);
    float lightestHidden = 1e9f;
    for (std::size_t k = 0; k < hideOrder.size(); ++k) {
        float w = static_cast<float>((std::stoi(hideOrder[k].substr(1)) - 100) % 4);  // dwell - 1
        if (k > 0) {
            EXPECT_LE(w, lightestHidden) << "heaviest first";
        }
        lightestHidden = std::min(lightestHidden, w);
    }
    auto waiting = rig.ctrl->PreDestroyQueue()->heap().first(15);
    for (SceneObject* so : waiting) {
        EXPECT_LE(so->Weight(), lightestHidden);
        EXPECT_EQ(so->Flag, CreateFlag::OutofBounds);
    }
    // Hidden objects had their weight reset.
    EXPECT_EQ(rig.Wrapper(hideOrder[0])->Weight(), 0);
    EXPECT_EQ(rig.Wrapper(hideOrder[0])->Flag, CreateFlag::None);
    (void)name;
}

TEST(LoadController, AnObjectQueuedTwiceIsDestroyedOnceAndDroppedOnce)
{
    Rig rig({4, 4, 4}, {5, 0, 5});
    rig.ctrl->Init(kCenter, kSize, false, 2, 1, 1.0f, 5.0f, TreeType::OcTree, 5);
    rig.Add("A", {5, 0, 5});
    rig.Add("B", {105, 0, 5});
    int frame = 0;
    auto refreshAt = [&](float x) {
        do rig.MoveTo({x + (frame++ % 2) * 0.25f, 0, 5});
        while (!rig.Frame());
    };
    for (int i = 0; i < 3; ++i) refreshAt(5);  // A gains weight 2
    refreshAt(55);                             // A leaves: queued
    refreshAt(5);                              // back: in range again, still queued
    refreshAt(105);                            // A leaves again: queued twice; B shown
    refreshAt(55);                             // B leaves: queued
    EXPECT_EQ(rig.ctrl->PreDestroyQueue()->Count(), 3);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"show A", "show B"}));
    // Keep moving until the destruction pass: two pops (3 > 1), the first hides A, the
    // second finds A already destroyed and drops it; B stays.
    for (int i = 0; i < 40; ++i) {
        rig.MoveTo({55 + (frame++ % 2) * 0.25f, 0, 5});
        rig.Frame();
    }
    EXPECT_EQ(Journal(), (std::vector<std::string>{"show A", "show B", "hide A"}));
    EXPECT_EQ(rig.ctrl->PreDestroyQueue()->Count(), 1);
    EXPECT_EQ(rig.ctrl->PreDestroyQueue()->Top(), rig.Wrapper("B"));
}

TEST(LoadController, ObjectsAddedAfterTheFirstRefreshAreShownAtOnce)
{
    Rig rig({10, 4, 10}, {5, 0, 5});
    rig.active = rig.box.shared();  // the component itself, so that its destruction shows
    rig.ctrl->Init(kCenter, kSize, false, TreeType::LinearQuadTree);
    rig.Add("before", {5, 0, 5});
    EXPECT_EQ(rig.objects["before"]->shows, 0);  // waits for the first refresh
    rig.Frame();
    auto inside = rig.Add("inside", {6, 0, 6});
    auto outside = rig.Add("outside", {60, 0, 6});
    EXPECT_EQ(inside->shows, 1);
    EXPECT_TRUE(inside->lastParent == rig.host->transform());  // shown under the controller
    EXPECT_EQ(outside->shows, 0);
    EXPECT_EQ(rig.ctrl->LoadedObjects(), (std::vector<SceneObject*>{rig.Wrapper("inside"), rig.Wrapper("before")}));

    // A detector that has been destroyed since is not asked.
    engine::Destroy(rig.box);
    auto late = rig.Add("late", {5, 0, 4});
    EXPECT_EQ(late->shows, 0);
    rig.Frame();
    EXPECT_EQ(late->shows, 0);
}

TEST(LoadController, AsynchronousShowsOnePerEndOfFrameInReportingOrder)
{
    Rig rig({40, 4, 40}, {1, 0, 1});
    rig.ctrl->Init(kCenter, kSize, true, TreeType::LinearQuadTree);
    for (int i = 0; i < 4; ++i) rig.Add("s" + std::to_string(i), {-15.0f + 10 * i, 0, -15.0f + 9 * i});
    std::vector<std::string> order;
    rig.ctrl->Tree()->Trigger(*rig.box, [&](SceneObject* so) {
        order.push_back("show " + static_cast<TestObject*>(so->TargetObj().get())->name);
    });
    ASSERT_EQ(order.size(), 4u);

    rig.Frame();  // the refresh shows the first at once, the end of the frame the second
    EXPECT_EQ(Journal(), std::vector<std::string>(order.begin(), order.begin() + 2));
    EXPECT_TRUE(rig.ctrl->IsTaskRunning());
    rig.Frame();
    EXPECT_EQ(Journal().size(), 3u);
    rig.Frame();
    EXPECT_EQ(Journal(), order);
    rig.Frame();
    EXPECT_FALSE(rig.ctrl->IsTaskRunning());
    EXPECT_EQ(rig.ctrl->PendingTaskCount(), 0u);
    for (auto& so : rig.ctrl->SceneObjects()) EXPECT_EQ(so->ProcessFlag, CreatingProcessFlag::None);
}

TEST(LoadController, AsynchronousShowsThatDoNoRealWorkRunInTheSameFrame)
{
    Rig rig({40, 4, 40}, {1, 0, 1});
    rig.ctrl->Init(kCenter, kSize, true, TreeType::LinearOcTree);
    for (int i = 0; i < 5; ++i) rig.Add("f" + std::to_string(i), {-15.0f + 7 * i, 0, 3}, false);
    rig.Frame();
    EXPECT_EQ(Journal().size(), 5u);
    EXPECT_FALSE(rig.ctrl->IsTaskRunning());
}

TEST(LoadController, AsynchronousRequestsCancelEachOther)
{
    // Twenty objects keep the step routine busy for twenty frames; T is reported last.
    Rig rig({60, 4, 60}, {-20, 0, -20});
    rig.ctrl->Init(kCenter, kSize, true, 25, 0, 1.0f, 5.0f, TreeType::LinearQuadTree, 5);
    for (int i = 0; i < 20; ++i) rig.Add("g" + std::to_string(i), {-40.0f + 2 * i, 0, -40.0f + i});
    auto t = rig.Add("T", {-3, 0, -3});  // in the last cell the walk reaches
    int frame = 0;
    auto refreshAt = [&](Vector3 p) {
        do rig.MoveTo(p + Vector3((frame++ % 2) * 0.25f, 0, 0));
        while (!rig.Frame());
    };
    refreshAt({-20, 0, -20});  // all 21 queued; T last
    EXPECT_EQ(rig.ctrl->PendingTaskCount(), 19u);
    refreshAt({-40, 0, -40});  // T left before its show ran: the show is cancelled
    EXPECT_EQ(rig.Wrapper("T")->Flag, CreateFlag::None);
    EXPECT_EQ(rig.Wrapper("T")->ProcessFlag, CreatingProcessFlag::None);
    refreshAt({-20, 0, -20});  // back again: queued a second time
    EXPECT_EQ(t->shows, 0);
    for (int i = 0; i < 40; ++i) rig.Frame();
    EXPECT_EQ(t->shows, 1);  // never shown twice
    EXPECT_EQ(t->hides, 0);

    // A queued hide that is overtaken by the object's return is cancelled.
    Rig rig2({4, 4, 4}, {200, 0, 200});
    rig2.ctrl->Init(kCenter, kSize, true, 25, 0, 1.0f, 5.0f, TreeType::QuadTree, 5);
    auto h = rig2.Add("H", {200, 0, 200});
    for (int i = 0; i < 20; ++i) rig2.Add("k" + std::to_string(i), {300.0f + 0.1f * i, 0, 200});
    frame = 0;
    auto refresh2 = [&](Vector3 p) {
        do rig2.MoveTo(p + Vector3((frame++ % 2) * 0.25f, 0, 0));
        while (!rig2.Frame());
    };
    refresh2({200, 0, 200});  // H shown
    rig2.Frame();
    EXPECT_EQ(h->shows, 1);
    rig2.box->detectorSize = {100, 4, 4};
    refresh2({300, 0, 200});  // the k objects queued; H out of range: its hide queued behind them
    EXPECT_EQ(rig2.Wrapper("H")->ProcessFlag, CreatingProcessFlag::IsPrepareDestroy);
    refresh2({250, 0, 200});  // H back in range before its hide ran
    EXPECT_EQ(rig2.Wrapper("H")->ProcessFlag, CreatingProcessFlag::None);
    for (int i = 0; i < 40; ++i) rig2.Frame();
    EXPECT_EQ(h->hides, 0);
    EXPECT_EQ(h->shows, 1);
}

TEST(LoadController, QueuedWorkResumesAfterTheObjectIsReactivated)
{
    Rig rig({40, 4, 40}, {1, 0, 1});
    rig.ctrl->Init(kCenter, kSize, true, TreeType::LinearQuadTree);
    for (int i = 0; i < 5; ++i) rig.Add("r" + std::to_string(i), {-15.0f + 7 * i, 0, 3});
    rig.Frame();
    EXPECT_EQ(Journal().size(), 2u);
    rig.host->SetActive(false);  // stops the step routine
    EXPECT_FALSE(rig.ctrl->IsTaskRunning());
    for (int i = 0; i < 3; ++i) rig.Frame();
    EXPECT_EQ(Journal().size(), 2u);
    rig.host->SetActive(true);
    for (int i = 0; i < 5; ++i) rig.Frame();
    EXPECT_EQ(Journal().size(), 5u);
    for (auto& [name, o] : rig.objects) EXPECT_EQ(o->shows, 1) << name;
}

TEST(LoadController, DestroyingTheControllerDropsTheTreeButHidesNothing)
{
    Rig rig({40, 4, 40}, {1, 0, 1});
    rig.ctrl->Init(kCenter, kSize, false, TreeType::LinearQuadTree);
    rig.Add("x", {0, 0, 0});
    rig.Frame();
    ASSERT_EQ(rig.Shown().size(), 1u);
    auto ctrl = rig.ctrl;
    engine::Destroy(rig.ctrl);
    rig.Frame();
    EXPECT_EQ(ctrl->Tree(), nullptr);
    EXPECT_TRUE(ctrl->LoadedObjects().empty());
    EXPECT_EQ(rig.objects["x"]->hides, 0);
    ctrl->RefreshDetector(rig.detector);  // harmless
    ctrl->AddSceneBlockObject(std::make_shared<TestObject>("y", Bounds()));
}

TEST(LoadController, FirstAttachedIsTheOldestLiveControllerWhateverItsObject)
{
    EXPECT_FALSE(SceneObjectLoadController::FirstAttached());
    auto older = engine::Entity::Create("Older");
    auto first = older->AddComponent<SceneObjectLoadController>();
    auto inactive = engine::Entity::Create("Inactive");
    inactive->SetActive(false);
    auto second = inactive->AddComponent<SceneObjectLoadController>();
    EXPECT_EQ(SceneObjectLoadController::FirstAttached().get(), first.get());
    engine::Destroy(first);
    EXPECT_EQ(SceneObjectLoadController::FirstAttached().get(), second.get());
    engine::Object::DestroyImmediate(inactive);
    EXPECT_FALSE(SceneObjectLoadController::FirstAttached());
}
