// Instanced scenery end to end: "road.bin" written by the pipeline, models and materials
// in real enciphered bundles of an installed package, loaded by the bundle manager, and
// the batches' indirect draws in the render pass.
#include "ContentFixture.h"
#include "content/InstantiateBehaviour.h"
#include "engine/render/Camera.h"
#include "engine/render/InstancedDraw.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"

using namespace contenttest;
using engine::Vector3;

namespace {

std::shared_ptr<engine::Mesh> PartsMesh(int parts)
{
    auto m = std::make_shared<engine::Mesh>();
    m->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    std::vector<std::uint32_t> idx;
    std::vector<engine::SubMesh> subs;
    for (int p = 0; p < parts; ++p) {
        subs.push_back({static_cast<std::uint32_t>(idx.size()), static_cast<std::uint32_t>(3 * (p + 1)), 0});
        for (int i = 0; i <= p; ++i) idx.insert(idx.end(), {0, 1, 2});
    }
    m->SetIndices(idx, subs);
    return m;
}

// A model: a template with a mesh filter on its own mesh (unless left out) and a renderer.
std::vector<unsigned char> ModelBundle(const std::string& name, int parts, bool withFilter = true)
{
    engine::TemplateDesc d;
    engine::TemplateNode root;
    root.name = name;
    root.position = {0, -500, 0};
    if (withFilter)
        root.components.push_back({"MeshFilter", true, {{"sharedMesh", engine::TemplateRef::ToAsset(name + "Mesh")}}});
    root.components.push_back(
        {"MeshRenderer", true, {{"meshName", name + "Mesh"}, {"materialName", std::string("Plain")}}});
    d.nodes = {root};
    pipeline::BundleWriter w;
    w.AddTemplate(name, d);
    w.AddMesh(name + "Mesh", *PartsMesh(parts));
    return w.Write();
}

std::vector<unsigned char> MaterialBundle(const std::string& name)
{
    pipeline::BundleWriter w;
    w.AddMaterial(name, engine::Material("Instanced/Indirect"));
    return w.Write();
}

// The tree's bundle waits for a chain of two dependencies, so its material is asked for
// later than the rock's although the tree comes first in the file.
std::vector<BundleSpec> Scenery()
{
    return {
        {"Assets/Models/Tree.entity", "tree.ab", {"bark.ab"}, 1, ModelBundle("Tree", 1)},
        {"Assets/Misc/Bark.txt", "bark.ab", {"moss.ab"}},
        {"Assets/Misc/Moss.txt", "moss.ab", {}},
        {"Assets/Models/Rock.entity", "rock.ab", {}, 1, ModelBundle("Rock", 3)},
        {"Assets/Models/Bare.entity", "bare.ab", {}, 1, ModelBundle("Bare", 1, false)},
        {"Assets/Materials/TreeInstanced.mat", "treeinstanced.ab", {}, 1, MaterialBundle("TreeInstanced")},
        {"Assets/Materials/RockInstanced.mat", "rockinstanced.ab", {}, 1, MaterialBundle("RockInstanced")},
        {"Assets/Materials/Broken.mat", "broken.ab", {}},
    };
}

json Placement(Vector3 p, Vector3 euler = {}, Vector3 scale = {1, 1, 1})
{
    return {{"position", {p.x, p.y, p.z}},
            {"eulerAngles", {euler.x, euler.y, euler.z}},
            {"scale", {scale.x, scale.y, scale.z}}};
}

json Kind(const std::string& model, const std::string& mat, json placements)
{
    return {{"m_transforms", std::move(placements)},
            {"m_model_path", "Assets/Models/" + model + ".entity"},
            {"m_mat_path", "Assets/Materials/" + mat + ".mat"},
            {"center", {0, 0, 0}},
            {"size", {10, 10, 10}}};
}

int CopiesNamed(const std::string& name)
{
    int n = 0;
    for (auto& go : engine::World::Instance().Objects())
        if (go->name() == name && go->activeInTree()) ++n;
    return n;
}

std::vector<engine::DrawCall> IndirectDraws()
{
    std::vector<engine::DrawCall> out;
    for (auto& d : engine::RenderSystem::Instance().draws())
        if (d.kind == engine::DrawKind::MeshInstancedIndirect) out.push_back(d);
    return out;
}

class SceneryFixture : public ContentFixture {
protected:
    engine::Ref<InstantiateBehaviour> scenery;
    const engine::Bounds box{{0, 0, 60}, {200, 50, 100}};

    // The component beside a bundle manager, started; frames until every load is done
    // (or, when the component never gets as far as asking the manager, a few frames).
    void StartScenery(bool reaches = true)
    {
        auto camera = engine::Entity::Create("Camera");
        camera->AddComponent<engine::Camera>();
        auto manager = NewManager("Scenery");
        manager->CancelInvoke("CheckUnusedBundle");
        scenery = manager->entity()->AddComponent<InstantiateBehaviour>();
        scenery->m_bounds = box;
        if (!reaches) {
            Frames(30);
            return;
        }
        bool idle = false;
        RunUntil([&] {
            idle = manager->InitState == Tarvo::ABSystem::EnumInitState::Finish && !manager->isCurrentLoading() &&
                   manager->requestQueueSize() == 0;
            return idle;
        });
        Frames(5);
    }
};

}  // namespace

TEST_F(SceneryFixture, BatchesJoinInMaterialOrderAndDrawOncePerFrameEach)
{
    Ship(Scenery());
    WriteSceneryFile({
        Kind("Tree", "TreeInstanced",
             json::array({Placement({1, 0, 40}, {0, 90, 0}, {2, 2, 2}), Placement({-3, 0, 70})})),
        Kind("Rock", "RockInstanced", json::array({Placement({5, 0, 30}, {10, 20, 30}, {1, 3, 1})})),
        Kind("Tree", "TreeInstanced", json::array({Placement({9, 0, 80})})),
        Kind("Bare", "TreeInstanced", json::array({Placement({0, 0, 50})})),  // no mesh filter: left out
        Kind("Rock", "Broken", json::array({Placement({0, 0, 50})})),         // not a material: left out
        Kind("Rock", "RockInstanced", json::array()),                         // no placements: no batch
    });
    StartScenery();

    ASSERT_EQ(scenery->dictData.size(), 6u);
    ASSERT_EQ(scenery->m_data.size(), 3u);
    // The rock's material was asked for first; the two tree batches follow.
    EXPECT_EQ(scenery->m_data[0]->m_mesh->name(), "RockMesh");
    EXPECT_EQ(scenery->m_data[1]->m_mesh->name(), "TreeMesh");
    EXPECT_EQ(scenery->m_data[2]->m_mesh->name(), "TreeMesh");
    const InstantiateData& rock = *scenery->m_data[0];
    EXPECT_EQ(rock.m_mat->name(), "RockInstanced");
    EXPECT_EQ(rock.Count, 1);
    EXPECT_EQ(rock.matrix[0], engine::Matrix4x4::TRS({5, 0, 30}, engine::Quaternion::Euler(10, 20, 30), {1, 3, 1}));
    EXPECT_EQ(rock.Args(), (std::array<std::uint32_t, 5>{3, 1, 0, 0, 0}));
    EXPECT_EQ(rock.positionBuffer->GetData<engine::Matrix4x4>(), rock.matrix);
    // Both tree batches: two counts, in file order of their own placements.
    const int treeCounts = scenery->m_data[1]->Count * 10 + scenery->m_data[2]->Count;
    EXPECT_TRUE(treeCounts == 21 || treeCounts == 12) << treeCounts;
    for (auto& b : scenery->m_data)
        if (b->Count == 2) {
            EXPECT_EQ(b->matrix[1], engine::Matrix4x4::TRS({-3, 0, 70}, engine::Quaternion::identity(), {1, 1, 1}));
        }

    // Every record with a model made its copy; the copies draw with the batch's material.
    EXPECT_EQ(CopiesNamed("Tree"), 2);
    EXPECT_EQ(CopiesNamed("Rock"), 3);
    EXPECT_EQ(CopiesNamed("Bare"), 1);
    for (auto& go : engine::World::Instance().Objects())
        if (go->name() == "Tree" && go->activeInTree()) {
            EXPECT_EQ(go->GetComponent<engine::MeshRenderer>()->materialName, "TreeInstanced");
        }
    EXPECT_TRUE(Logged("the model Assets/Models/Bare.entity has no MeshFilter"));
    EXPECT_TRUE(Logged("Assets/Materials/Broken.mat is not a material"));

    // Each frame: one draw per batch, in m_data order, culled by the scene's box.
    for (int frame = 0; frame < 2; ++frame) {
        Frames(1);
        auto issued = engine::LastPassIndirectDraws();
        ASSERT_EQ(issued.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(issued[i].mesh == scenery->m_data[i]->m_mesh);
            EXPECT_TRUE(issued[i].bufferWithArgs == scenery->m_data[i]->argsBuffer);
            EXPECT_EQ(issued[i].bounds, box);
            EXPECT_EQ(issued[i].args, scenery->m_data[i]->Args());
            // The tree batches share their material asset; each draw still carries its
            // own matrices.
            ASSERT_TRUE(issued[i].properties);
            EXPECT_TRUE(issued[i].properties->buffers().at("positionBuffer") ==
                        engine::Ref<engine::Object>(scenery->m_data[i]->positionBuffer));
        }
        EXPECT_TRUE(scenery->m_data[1]->m_mat == scenery->m_data[2]->m_mat);
        EXPECT_FALSE(issued[1].properties->buffers().at("positionBuffer") ==
                     issued[2].properties->buffers().at("positionBuffer"));
        auto drawn = IndirectDraws();
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0].mesh, "RockMesh");
        EXPECT_EQ(drawn[0].material, "RockInstanced");
        EXPECT_EQ(drawn[0].instanceCount, 1u);
        EXPECT_EQ(drawn[1].mesh, "TreeMesh");
    }
}

// A level's template carries the scenery without a bundle manager: it loads through the
// game's newest one, not the first one made.
TEST_F(SceneryFixture, WithoutAManagerBesideItTheSceneryLoadsThroughTheGamesNewest)
{
    Ship(Scenery());
    WriteSceneryFile(json::array({Kind("Rock", "RockInstanced", json::array({Placement({5, 0, 30})}))}));
    engine::Entity::Create("Camera")->AddComponent<engine::Camera>();
    auto first = NewManager("First");
    first->CancelInvoke("CheckUnusedBundle");
    auto newest = NewManager("Newest");
    newest->CancelInvoke("CheckUnusedBundle");
    scenery = engine::Entity::Create("World")->AddComponent<InstantiateBehaviour>();
    scenery->m_bounds = box;
    RunUntil([&] { return scenery->m_data.size() == 1; });
    EXPECT_EQ(scenery->m_data[0]->m_mat->name(), "RockInstanced");
    EXPECT_EQ(first->loadedCount(), 0u);
    EXPECT_GT(newest->loadedCount(), 0u);
    Frames(1);
    EXPECT_EQ(IndirectDraws().size(), 1u);
}

TEST_F(SceneryFixture, AMissingFileDrawsNothing)
{
    Ship(Scenery());
    StartScenery();
    EXPECT_TRUE(scenery->dictData.empty());
    EXPECT_TRUE(scenery->m_data.empty());
    Frames(1);
    EXPECT_TRUE(IndirectDraws().empty());
    EXPECT_EQ(CopiesNamed("Tree"), 0);
}

TEST_F(SceneryFixture, AFileThatIsNoSceneryListIsAnErrorAndLoadsNothing)
{
    Ship(Scenery());
    // An object file is a valid stream, but its root is no list of instanced models.
    WriteSceneFile({{"center", {0, 0, 0}}, {"size", {1, 1, 1}}, {"loadObjects", json::array()}}, "road.bin");
    StartScenery(false);
    EXPECT_EQ(scenery->GetComponent<Tarvo::ABSystem::AssetBundleManager>()->InitState,
              Tarvo::ABSystem::EnumInitState::None);
    EXPECT_TRUE(scenery->m_data.empty());
    EXPECT_TRUE(Logged("QuadTreeData"));
    Frames(1);
    EXPECT_TRUE(IndirectDraws().empty());

    // Bytes that are no stream at all: the same.
    WriteFile(DataDir() / "broken.bin", Bytes("not a binary formatter stream"));
    auto other = NewManager("Other")->entity()->AddComponent<InstantiateBehaviour>();
    other->path = "broken.bin";
    Frames(3);
    EXPECT_TRUE(other->dictData.empty());
    EXPECT_TRUE(other->m_data.empty());
}

TEST_F(SceneryFixture, AFileNameLeavingTheDataDirectoryIsRefused)
{
    Ship(Scenery());
    // A real scenery file just outside the data directory.
    auto bytes = pipeline::WriteInstancedSceneryFile(
        json::array({Kind("Rock", "RockInstanced", json::array({Placement({0, 0, 40})}))}));
    WriteFile(DataDir().parent_path().parent_path() / "road.bin", bytes);
    for (const char* name : {"../road.bin", "lua/../../road.bin", "..\\road.bin", ""}) {
        auto manager = NewManager(name);
        auto other = manager->entity()->AddComponent<InstantiateBehaviour>();
        other->path = name;
        Frames(30);
        EXPECT_TRUE(other->dictData.empty()) << name;
        EXPECT_EQ(manager->InitState, Tarvo::ABSystem::EnumInitState::None) << name;
    }
    EXPECT_TRUE(Logged("leaves the data directory"));
}
