// The content components as scenes and templates describe them: built by type name with
// their scene fields, and copied with them.
#include <gtest/gtest.h>

#include "content/ContentTypes.h"
#include "content/InstanceObject.h"
#include "content/InstantiateBehaviour.h"
#include "content/QuadTreeDataBehaviour.h"
#include "content/QuadTreeStreamBehaviour.h"
#include "engine/EngineTypes.h"
#include "engine/core/Log.h"
#include "engine/assets/Template.h"
#include "engine/render/MeshFilter.h"
#include "streaming/SceneCameraDetector.h"
#include "streaming/SceneObjectLoadController.h"
#include "streaming/SceneTransformDetector.h"
#include "shell/Registration.h"

using namespace engine;

// Describes entity trees in code, builds them by component type name, and holds the built tree and
// a copy of it to the same expectations. Each test registers the types first, since Build looks
// components up by name, then requires a log without warnings before copying with
// Entity::Instantiate. The first test follows plain values, an enum, bounds and an asset
// reference; the second follows a reference from one node's component to another's. Looping over
// both trees shows whether a field was lost in building or in copying.
TEST(ContentTypes, TemplatesCarryTheComponentsAndTheirSceneFields)
{
    // Capturing starts before registration and Build, so a warning from either one reaches the
    // check below.
    auto log = Log::Capture();
    LuaFramework::RegisterAllTypes();
    auto mesh = std::make_shared<Mesh>();
    mesh->SetName("RoadMesh");

    TemplateDesc d;
    TemplateNode root;
    root.name = "World";
    root.components.push_back({"QuadTreeDataBehaviour", true, {{"path", std::string("world2.bin")}}});
    // The enum is given as the plain integer 3, and the bounds as two dotted names that each set
    // one half of the struct.
    root.components.push_back({"QuadTreeStreamBehaviour",
                               true,
                               {{"desc", std::string("main roads")},
                                {"asyn", true},
                                {"treeType", 3},
                                {"bounds.center", Vector3(1, 2, 3)},
                                {"bounds.extents", Vector3(50, 5, 50)}}});
    root.components.push_back({"InstantiateBehaviour",
                               true,
                               {{"path", std::string("trees.bin")},
                                {"m_bounds.center", Vector3(0, 0, 100)},
                                {"m_bounds.extents", Vector3(500, 20, 500)}}});
    root.components.push_back({"InstanceObject", true, {}});
    root.components.push_back({"MeshFilter", true, {{"sharedMesh", TemplateRef::ToAsset("RoadMesh")}}});
    d.nodes = {root};
    // Build asks this function for assets by name. Only RoadMesh is known, so a reference to
    // another name would get null.
    auto built = d.Build("World", [&](const std::string& name) -> Ref<Object> {
        return name == "RoadMesh" ? Ref<Object>(mesh) : nullptr;
    });
    ASSERT_TRUE(built);
    for (auto& r : log->Records()) EXPECT_NE(r.level, LogLevel::Warning) << r.text;  // nothing skipped

    auto copy = Entity::Instantiate(built);
    for (const Ref<Entity>& go : {built, copy}) {
        EXPECT_EQ(go->GetComponent<QuadTreeDataBehaviour>()->path, "world2.bin");
        auto stream = go->GetComponent<QuadTreeStreamBehaviour>();
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->desc, "main roads");
        EXPECT_TRUE(stream->asyn);
        EXPECT_EQ(stream->treeType, TreeType::OcTree);
        // Bounds is constructed from center and size, while the fields above give extents, which
        // are half the size: 50, 5, 50 becomes 100, 10, 100.
        EXPECT_EQ(stream->bounds, Bounds({1, 2, 3}, {100, 10, 100}));
        auto scenery = go->GetComponent<InstantiateBehaviour>();
        ASSERT_TRUE(scenery);
        EXPECT_EQ(scenery->path, "trees.bin");
        EXPECT_EQ(scenery->m_bounds, Bounds({0, 0, 100}, {1000, 40, 1000}));
        EXPECT_TRUE(go->GetComponent<InstanceObject>());
        EXPECT_TRUE(go->GetComponent<InstanceObject>()->dict.empty());
        // This compares identity, not content: the copied entity must point at the same mesh,
        // because assets are shared between copies.
        EXPECT_TRUE(go->GetComponent<MeshFilter>()->sharedMesh == mesh);
    }
}

// A level template brings its detectors: the tree component's detector is the copy's own,
// configured as the template says.
TEST(ContentTypes, TemplatesBringTheDetectorsTheirTreeComponentsUse)
{
    auto log = Log::Capture();
    LuaFramework::RegisterAllTypes();
    TemplateDesc d;
    TemplateNode root, box, camera;
    root.name = "Level";
    // ToComponent(1, 0) means component 0 of node 1 in d.nodes, the Truck's detector. It points
    // forward to a later node, so the order of d.nodes and of the Truck's components must stay in
    // step with these indices.
    root.components.push_back({"QuadTreeStreamBehaviour", true, {{"detector", TemplateRef::ToComponent(1, 0)}}});
    root.components.push_back({"SceneObjectLoadController", true, {}});
    box.name = "Truck";
    box.parent = 0;
    box.components.push_back({"SceneTransformExDetector",
                              true,
                              {{"detectorSize", Vector3(300, 50, 300)},
                               {"leftExtDis", 10.0f},
                               {"rightExtDis", 20.0f},
                               {"topExtDis", 30.0f},
                               {"bottomExtDis", 40.0f}}});
    camera.name = "Eye";
    // Parents are indices into d.nodes too: 1 hangs Eye under Truck, which is why it is looked up
    // below from the truck and not from the root.
    camera.parent = 1;
    camera.components.push_back({"Camera", true, {}});
    camera.components.push_back(
        {"SceneCameraExDetector", true, {{"horizontalExtDis", 0.25f}, {"topExtDis", 0.5f}, {"bottomExtDis", 0.75f}}});
    camera.components.push_back({"SceneCameraDetector", true, {}});
    d.nodes = {root, box, camera};
    auto built = d.Build("Level", [](const std::string&) -> Ref<Object> { return nullptr; });
    ASSERT_TRUE(built);
    for (auto& r : log->Records()) EXPECT_NE(r.level, LogLevel::Warning) << r.text;

    auto copy = Entity::Instantiate(built);
    for (const Ref<Entity>& go : {built, copy}) {
        auto truck = go->transform()->Find("Truck");
        ASSERT_TRUE(truck);
        auto detector = truck->entity()->GetComponent<SceneTransformExDetector>();
        ASSERT_TRUE(detector);
        // The detector was found beneath go, so on the second pass a reference still pointing into
        // the first tree would fail here.
        EXPECT_TRUE(go->GetComponent<QuadTreeStreamBehaviour>()->detector == detector);
        EXPECT_TRUE(go->GetComponent<SceneObjectLoadController>());
        EXPECT_EQ(detector->detectorSize, Vector3(300, 50, 300));
        EXPECT_EQ(detector->leftExtDis, 10);
        EXPECT_EQ(detector->rightExtDis, 20);
        EXPECT_EQ(detector->topExtDis, 30);
        EXPECT_EQ(detector->bottomExtDis, 40);
        auto eye = truck->Find("Eye");
        ASSERT_TRUE(eye);
        auto ex = eye->entity()->GetComponent<SceneCameraExDetector>();
        ASSERT_TRUE(ex);
        // 0.25, 0.5 and 0.75 are exact in binary, so plain equality works without a tolerance.
        EXPECT_EQ(ex->horizontalExtDis, 0.25f);
        EXPECT_EQ(ex->topExtDis, 0.5f);
        EXPECT_EQ(ex->bottomExtDis, 0.75f);
        // The Ex detector also counts as a SceneCameraDetector, so a search by that type finds it
        // and the plain one beside it: 1 + 1 = 2.
        EXPECT_EQ(eye->entity()->GetComponents<SceneCameraDetector>().size(), 2u);
    }
}
