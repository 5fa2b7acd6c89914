// The tree component: handing objects to the load controller, and the whole road of a
// streamed object driven by a real script: data read from "object.bin", handed over with
// a detector, shown around it through "Game"."quadTreeShow", hidden once left behind.
#include <random>

#include "ContentFixture.h"
#include "content/QuadTreeDataBehaviour.h"
#include "content/QuadTreeStreamBehaviour.h"
#include "engine/render/Gizmos.h"
#include "streaming/SceneTransformDetector.h"
#include "streaming/SceneTree.h"

using namespace contenttest;
using engine::Vector3;

namespace {

std::vector<std::shared_ptr<TestSceneObject>> Markers(int n, Vector3 from, const std::string& prefix)
{
    std::vector<std::shared_ptr<TestSceneObject>> out;
    for (int i = 0; i < n; ++i) {
        Vector3 at = from + Vector3(static_cast<float>(i), 0, 0);
        out.push_back(std::make_shared<TestSceneObject>(engine::Bounds(at, {1, 1, 1}), at, Vector3(), Vector3(1, 1, 1),
                                                        std::nullopt, std::nullopt, nullptr, std::nullopt, i,
                                                        prefix + std::to_string(i)));
    }
    return out;
}

engine::Ref<SceneTransformDetector> MakeDetector(Vector3 at, Vector3 size)
{
    auto go = engine::Entity::Create("Detector");
    go->transform()->SetPosition(at);
    auto d = go->AddComponent<SceneTransformDetector>();
    d->detectorSize = size;
    return d;
}

// Occurrences of part in the callback log; "show" entries are told from "onshow" ones by
// the separator before them.
int Count(std::string text, const std::string& part)
{
    text = ";" + text;
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

TEST_F(ContentFixture, SetObjectInitialisesTheControllerOnceAndAddsEveryList)
{
    auto go = engine::Entity::Create("World");
    auto stream = go->AddComponent<QuadTreeStreamBehaviour>();
    EXPECT_EQ(stream->path, "object.bin");
    EXPECT_EQ(stream->treeType, TreeType::LinearQuadTree);
    EXPECT_FALSE(stream->asyn);
    stream->asyn = true;
    stream->treeType = TreeType::QuadTree;
    const engine::Bounds first({50, 0, 50}, {200, 20, 100});
    auto a = Markers(3, {0, 0, 0}, "a");
    stream->SetObject(first, a);

    auto controller = go->GetComponent<SceneObjectLoadController>();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(stream->controller() == controller);
    EXPECT_TRUE(controller->IsInitialized());
    EXPECT_EQ(controller->MaxCreateCount(), 25);
    EXPECT_EQ(controller->MinCreateCount(), 15);
    EXPECT_FLOAT_EQ(controller->MaxRefreshTime(), 1.0f);
    EXPECT_FLOAT_EQ(controller->MaxDestroyTime(), 5.0f);
    EXPECT_TRUE(controller->Asyn());
    auto* tree = dynamic_cast<SceneTree<SceneObject>*>(controller->Tree());
    ASSERT_NE(tree, nullptr);  // the pointer quadtree that was asked for
    EXPECT_EQ(tree->MaxDepth(), 5);
    EXPECT_EQ(tree->Bounds(), first);

    // A second list: kept with its box, added to the same tree; the settings stay.
    stream->asyn = false;
    const engine::Bounds second({0, 0, 0}, {10, 10, 10});
    auto b = Markers(2, {5, 0, 5}, "b");
    stream->SetObject(second, b);
    EXPECT_EQ(stream->bounds, second);
    ASSERT_EQ(stream->loadObjects.size(), 2u);
    EXPECT_EQ(stream->loadObjects[0], b[0]);
    EXPECT_EQ(go->GetComponents<SceneObjectLoadController>().size(), 1u);
    EXPECT_TRUE(controller->Asyn());
    EXPECT_EQ(controller->Tree()->Bounds(), first);
    ASSERT_EQ(controller->SceneObjects().size(), 5u);
    EXPECT_EQ(controller->SceneObjects()[3]->TargetObj(), b[0]);
    for (auto& so : controller->SceneObjects()) EXPECT_TRUE(controller->Tree()->Contains(so));
}

TEST_F(ContentFixture, AControllerAlreadyOnTheObjectIsTheOneUsed)
{
    auto go = engine::Entity::Create("World");
    auto own = go->AddComponent<SceneObjectLoadController>();
    auto stream = go->AddComponent<QuadTreeStreamBehaviour>();
    stream->SetObject(engine::Bounds({0, 0, 0}, {10, 10, 10}), Markers(1, {}, "m"));
    EXPECT_TRUE(stream->controller() == own);
    EXPECT_TRUE(own->IsInitialized());
}

TEST_F(ContentFixture, WithoutADetectorNothingIsStreamed)
{
    auto go = engine::Entity::Create("World");
    auto stream = go->AddComponent<QuadTreeStreamBehaviour>();
    auto objs = Markers(2, {1, 0, 1}, "m");
    stream->SetObject(engine::Bounds({0, 0, 0}, {100, 10, 100}), objs);
    Frames(90);
    EXPECT_FALSE(objs[0]->LoadedTemplate());
    // Once the scripts assign one, the next frames stream.
    stream->detector = MakeDetector({1, 0, 1}, {10, 10, 10});
    Frames(2);
    EXPECT_TRUE(objs[0]->LoadedTemplate());
    EXPECT_TRUE(objs[1]->LoadedTemplate());
}

TEST_F(ContentFixture, TheSelectedComponentShowsItsBoxInGreen)
{
    auto stream = engine::Entity::Create("World")->AddComponent<QuadTreeStreamBehaviour>();
    stream->bounds = engine::Bounds({1, 2, 3}, {4, 6, 8});
    engine::Gizmos::Clear();
    stream->OnDrawGizmosSelected();
    auto lines = engine::Gizmos::Lines();
    ASSERT_EQ(lines.size(), 12u);
    engine::Bounds drawn({1, 2, 3}, {0, 0, 0});
    for (auto& l : lines) {
        EXPECT_EQ(l.color, engine::Color(0, 1, 0, 1));
        drawn.Encapsulate(l.from);
        drawn.Encapsulate(l.to);
    }
    EXPECT_EQ(drawn, stream->bounds);
}

// The component hands its objects to the controller at once; the controller shows what a
// controller given the same objects one by one shows, frame by frame, while a detector
// drives through a seeded random world, and also for a second list handed over while the
// world streams (its objects in view are shown at once).
TEST_F(ContentFixture, ObjectsHandedOverAtOnceStreamAsOneByOne)
{
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> coord(-200, 200), side(0.5f, 6);
    auto world = [&](int n, int first) {
        std::vector<engine::Bounds> boxes;
        for (int i = 0; i < n; ++i)
            boxes.emplace_back(Vector3(coord(rng), 0, coord(rng)), Vector3(side(rng), 2, side(rng)));
        auto copy = [&] {
            std::vector<std::shared_ptr<TestSceneObject>> out;
            for (int i = 0; i < n; ++i)
                out.push_back(std::make_shared<TestSceneObject>(boxes[i], boxes[i].center, Vector3(), Vector3(1, 1, 1),
                                                                std::nullopt, std::nullopt, nullptr, std::nullopt,
                                                                first + i, "m" + std::to_string(first + i)));
            return out;
        };
        return std::pair(copy(), copy());
    };
    const engine::Bounds box({0, 0, 0}, {420, 20, 420});
    auto [atOnce, oneByOne] = world(2000, 0);

    auto bulkWorld = engine::Entity::Create("BulkWorld");
    auto bulk = bulkWorld->AddComponent<QuadTreeStreamBehaviour>();
    bulk->SetObject(box, atOnce);
    // The same controller, filled one by one before the component takes it over.
    auto singleWorld = engine::Entity::Create("SingleWorld");
    auto single = singleWorld->AddComponent<SceneObjectLoadController>();
    single->Init(box.center, box.size(), false, 25, 15, 1.0f, 5.0f, TreeType::LinearQuadTree, 5);
    for (auto& obj : oneByOne) single->AddSceneBlockObject(obj);
    auto singleStream = singleWorld->AddComponent<QuadTreeStreamBehaviour>();
    singleStream->SetObject(box, {});
    ASSERT_TRUE(singleStream->controller() == single);

    auto detector = MakeDetector({-180, 0, -150}, {60, 20, 60});
    bulk->detector = detector;
    singleStream->detector = detector;
    auto shown = [](const SceneObjectLoadController& c) {
        std::vector<int> out;
        for (SceneObject* so : c.LoadedObjects())
            out.push_back(static_cast<TestSceneObject&>(*so->TargetObj()).m_value);
        return out;
    };
    std::size_t most = 0;
    for (int frame = 0; frame < 600; ++frame) {
        detector->transform()->SetPosition({-180.0f + frame * 0.6f, 0, -150.0f + frame * 0.5f});
        if (frame == 300) {
            auto [secondAtOnce, secondOneByOne] = world(400, 2000);
            bulk->SetObject(engine::Bounds({0, 0, 0}, {10, 10, 10}), secondAtOnce);
            for (auto& obj : secondOneByOne) single->AddSceneBlockObject(obj);
            ASSERT_EQ(shown(*bulk->controller()), shown(*single)) << "the second list";
        }
        Frames(1, 1.0f / 30);
        const auto expected = shown(*single);
        ASSERT_EQ(shown(*bulk->controller()), expected) << "frame " << frame;
        most = std::max(most, expected.size());
    }
    EXPECT_GT(most, 50u);  // the drive does meet the world
    ASSERT_EQ(bulk->controller()->SceneObjects().size(), 2400u);
    for (std::size_t i = 0; i < 2400; ++i) {
        auto& a = static_cast<TestSceneObject&>(*bulk->controller()->SceneObjects()[i]->TargetObj());
        auto& b = static_cast<TestSceneObject&>(*single->SceneObjects()[i]->TargetObj());
        ASSERT_EQ(a.m_value, b.m_value);
        ASSERT_EQ(bool(a.LoadedTemplate()), bool(b.LoadedTemplate())) << "object " << i;
        if (a.LoadedTemplate()) {
            EXPECT_EQ(a.LoadedTemplate()->active(), b.LoadedTemplate()->active()) << "object " << i;
        }
    }
}

TEST_F(ContentFixture, ScriptsStreamTheWorldFileAroundTheirDetector)
{
    // A house with a template and 29 markers near the start; a barn far away.
    json objects = json::array();
    objects.push_back(ObjectRecord("House", {5, 0, 5}));
    for (int i = 0; i < 29; ++i)
        objects.push_back(ObjectRecord("M" + std::to_string(i), {6.0f + i * 0.2f, 0, 5}, nullptr));
    objects.push_back(ObjectRecord("Barn", {150, 0, 150}));
    WriteSceneFile({{"center", {80, 0, 80}}, {"size", {200, 20, 200}}, {"loadObjects", objects}});
    Ship({});
    // The script makes its detector by type name and configures it.
    StartLua(R"(
        function Stream(data, stream)
            local go = Engine.Entity.New("Detector")
            go.transform.position = Engine.Vector3.New(5, 0, 5)
            local detector = go:AddComponent("SceneTransformExDetector")
            detector.detectorSize = Engine.Vector3.New(20, 20, 20)
            detector.rightExtDis = 4
            stream.detector = detector
            stream:SetObject(data:GetBounds(), data:GetSceneObjects())
            return #stream.loadObjects
        end
    )");
    auto world = engine::Entity::Create("World");
    auto data = world->AddComponent<QuadTreeDataBehaviour>();
    auto stream = world->AddComponent<QuadTreeStreamBehaviour>();
    L().SetGlobal("template", engine::Entity::Create("HouseTemplate"));
    Frames(1);  // the data component reads its file when it starts
    ASSERT_TRUE(L().CallArgs("Stream", data, stream));
    ASSERT_EQ(stream->loadObjects.size(), 31u);
    auto detectorObject = engine::Entity::Find("Detector");
    ASSERT_TRUE(detectorObject);
    auto detector = detectorObject->GetComponent<SceneTransformExDetector>();
    ASSERT_TRUE(detector);
    EXPECT_TRUE(stream->detector == detector);
    EXPECT_EQ(detector->detectorSize, Vector3(20, 20, 20));
    EXPECT_EQ(detector->rightExtDis, 4);

    // The first frame refreshes at once: everything near the detector is shown.
    Frames(1);
    std::string log = ScriptLog();
    EXPECT_EQ(Count(log, ";show House;"), 1);
    EXPECT_EQ(Count(log, "onshow House;"), 1);
    EXPECT_EQ(Count(log, "onshow M"), 29);
    EXPECT_EQ(Count(log, ";show Barn;"), 0);
    auto house = stream->loadObjects[0];
    ASSERT_TRUE(house->LoadedTemplate());
    // Instances live under the scene object of the tree component.
    EXPECT_TRUE(house->LoadedTemplate()->transform()->parent() == world->transform());
    EXPECT_EQ(world->transform()->childCount(), 30);
    EXPECT_EQ(house->LoadedTemplate()->transform()->position(), Vector3(5, 0, 5));

    // Off to the barn: it is shown by the next refresh, the others wait, still shown.
    ClearScriptLog();
    detector->transform()->SetPosition({150, 0, 150});
    Frames(40, 1.0f / 30);
    log = ScriptLog();
    EXPECT_EQ(log, "show Barn;onshow Barn;");
    EXPECT_TRUE(house->LoadedTemplate()->active());
    // Kept moving: after five seconds of it the surplus is hidden, down to 15 waiting.
    for (int i = 0; i < 200; ++i) {
        detector->transform()->SetPosition({150.0f + (i % 2), 0, 150});
        Frames(1, 1.0f / 30);
    }
    log = ScriptLog();
    EXPECT_EQ(Count(log, "onhide "), 15);
    int inactive = 0;
    for (int i = 0; i < 30; ++i)
        if (!stream->loadObjects[i]->LoadedTemplate()->active()) ++inactive;
    EXPECT_EQ(inactive, 15);
    EXPECT_TRUE(stream->loadObjects[30]->LoadedTemplate()->active());
    // Nothing was destroyed: hiding only deactivates.
    EXPECT_EQ(world->transform()->childCount(), 31);
}
