// The engine's GPU side of instanced scenery: buffers with their bytes, the indirect
// instanced draw with everything it was given, and the batches that use both.
#include <gtest/gtest.h>

#include <cstring>

#include "content/InstantiateData.h"
#include "content/SceneRecords.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/InstancedDraw.h"
#include "engine/render/RenderSystem.h"

using namespace engine;

namespace {

// Steps the world by a sixtieth of a second, which carries queued indirect draws into a render
// pass. A draw is checked when it is requested and then waits as pending; one step moves it to the
// last pass and the render system's draw list, and the next step drops it unless it is requested
// again. InstantiateData sits on top of this: UpdateBuffers fills its argument and matrix buffers,
// and Draw then requests the draw. The world and the render system are shared singletons, so the
// tests read results between steps.
void Frame() { World::Instance().Step(1.0f / 60); }

// A mesh of 3 submeshes over 9 vertices: indices 0-5 (base 0), 6-8 (base 3), 9-17 (base 0).
Ref<Mesh> ThreePartMesh(const std::string& name = "Rock")
{
    auto m = std::make_shared<Mesh>();
    m->SetName(name);
    std::vector<Vector3> v(9);
    for (int i = 0; i < 9; ++i) v[static_cast<std::size_t>(i)] = Vector3(static_cast<float>(i), 0, 0);
    m->SetVertices(v);
    std::vector<std::uint32_t> idx = {0, 1, 2, 2, 1, 0, 0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Each triple is first index, index count and base vertex. The middle part's indices 0, 1, 2
    // count from its base 3 and so reach vertices 3, 4, 5. The counts 6, 3 and 9 all differ, so a
    // wrong submesh shows in the draw arguments.
    m->SetIndices(idx, {{0, 6, 0}, {6, 3, 3}, {9, 9, 0}});
    return m;
}

Ref<Material> InstancingMaterial(const std::string& name = "RockInstanced")
{
    auto m = std::make_shared<Material>("Instanced/Indirect");
    m->SetName(name);
    return m;
}

// Packs all the words into a single element whose stride is four bytes per word: five words give a
// stride of 20, ten give 40.
Ref<GpuBuffer> Args(std::vector<std::uint32_t> words)
{
    auto b = std::make_shared<GpuBuffer>(1, static_cast<int>(words.size() * 4), GpuBufferType::IndirectArguments);
    b->SetData(words);
    return b;
}

// With the defaults the camera stands at the origin and looks along positive z, where the tests
// put their boxes.
Ref<Camera> MakeCamera(Vector3 at = {}, Vector3 euler = {})
{
    auto go = Entity::Create("cam");
    go->transform()->SetPosition(at);
    go->transform()->SetEulerAngles(euler);
    return go->AddComponent<Camera>();
}

}  // namespace

TEST(GpuBuffer, KeepsTheBytesUploadedAndRefusesWhatDoesNotFit)
{
    // Two elements of 64 bytes hold two matrices of 16 floats, 128 bytes in all.
    GpuBuffer b(2, 64, GpuBufferType::Structured);
    EXPECT_EQ(b.count(), 2);
    EXPECT_EQ(b.stride(), 64);
    EXPECT_EQ(b.type(), GpuBufferType::Structured);
    ASSERT_EQ(b.bytes().size(), 128u);
    for (auto byte : b.bytes()) EXPECT_EQ(byte, 0);  // starts zeroed

    // Matrices go up column by column, 16 floats each.
    std::vector<Matrix4x4> ms = {Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), {2, 2, 2}),
                                 Matrix4x4::Translate({-4, 5, 6})};
    b.SetData(ms);
    float f[32];
    std::memcpy(f, b.bytes().data(), sizeof f);
    EXPECT_FLOAT_EQ(f[12], 1);  // translation: the fourth column
    EXPECT_FLOAT_EQ(f[13], 2);
    EXPECT_FLOAT_EQ(f[14], 3);
    EXPECT_FLOAT_EQ(f[15], 1);
    // The second matrix starts at float 16, so its x translation is float 28.
    EXPECT_FLOAT_EQ(f[16 + 12], -4);
    EXPECT_EQ(b.GetData<Matrix4x4>()[0], ms[0]);

    // A partial upload lands at its element.
    std::vector<std::uint32_t> words = {7, 8, 9};
    // The numbers are source start, buffer start and count, in elements of the source type. Words
    // 1 and 2 (8 and 9) land at elements 5 and 6, which Word reads by byte offset as 20 and 24.
    b.SetData(std::span<const std::uint32_t>(words), 1, 5, 2);
    EXPECT_EQ(b.Word(20), 8u);
    EXPECT_EQ(b.Word(24), 9u);
    // A word offset has to be a multiple of 4 and inside the buffer: 2 is misaligned, and 128 is
    // just past the end.
    EXPECT_THROW(b.Word(2), ArgumentException);
    EXPECT_THROW(b.Word(128), ArgumentException);
    EXPECT_THROW(b.SetData(std::vector<Matrix4x4>(3)), ArgumentException);
    // The buffer holds 32 words, and 31 + 2 runs one over. The next call overruns the source
    // instead: 2 + 2 is more than its 3 words.
    EXPECT_THROW(b.SetData(std::span<const std::uint32_t>(words), 0, 31, 2), ArgumentException);
    EXPECT_THROW(b.SetData(std::span<const std::uint32_t>(words), 2, 0, 2), ArgumentException);

    b.Release();
    EXPECT_FALSE(b.IsValid());
    EXPECT_TRUE(b.bytes().empty());
    // After a release the same upload that worked before fails for the buffer's state, hence a
    // different exception from the one for bad arguments.
    EXPECT_THROW(b.SetData(ms), InvalidOperationException);
    EXPECT_THROW(b.GetData<float>(), InvalidOperationException);

    struct Bad {
        int count, stride;
    };
    // Count and stride must be positive and the stride a multiple of 4, which 6 is not. 4096 is a
    // multiple but over the stride limit, and 1 << 30 elements of 64 bytes make 2^36 bytes, more
    // than 32 bits can hold.
    for (auto [count, stride] : {Bad{0, 4}, Bad{-1, 4}, Bad{1, 0}, Bad{1, 6}, Bad{1, 4096}, Bad{1 << 30, 64}})
        EXPECT_THROW(GpuBuffer(count, stride), ArgumentException) << count << " x " << stride;
}

TEST(DrawInstancedIndirect, RecordsEveryParameterAndTheArgumentsForTheNextPass)
{
    auto front = MakeCamera();
    // Both cameras stand at the origin, this one turned half round, so the box from z 30 to 70 is
    // in view of the first alone.
    auto back = MakeCamera({}, {0, 180, 0});
    auto mesh = ThreePartMesh();
    auto mat = InstancingMaterial();
    // Two argument sets in one buffer; the draw reads the second.
    auto args = Args({0, 0, 0, 0, 0, 9, 250, 9, 0, 0});
    const Bounds ahead({0, 0, 50}, {100, 10, 40});
    // The offset is in bytes: 20 skips five words, so the set read is 9, 250, 9, 0, 0. Submesh,
    // shadow mode, layer and probe usage take distinctive values so that a swapped or dropped
    // parameter shows.
    DrawInstancedIndirect(mesh, 2, mat, ahead, args, 20, nullptr, ShadowCastingMode::TwoSided, false, 4, nullptr,
                          LightProbeUsage::Off);
    auto pending = PendingIndirectDraws();
    ASSERT_EQ(pending.size(), 1u);
    // The request has only been queued so far; it becomes part of a pass at the next step.
    EXPECT_TRUE(LastPassIndirectDraws().empty());
    Frame();

    auto issued = LastPassIndirectDraws();
    ASSERT_EQ(issued.size(), 1u);
    const IndirectInstancedDraw& d = issued[0];
    EXPECT_TRUE(d.mesh == mesh);
    EXPECT_EQ(d.submeshIndex, 2);
    EXPECT_TRUE(d.material == mat);
    EXPECT_EQ(d.bounds, ahead);
    EXPECT_TRUE(d.bufferWithArgs == args);
    EXPECT_EQ(d.argsOffset, 20);
    EXPECT_FALSE(d.properties);
    EXPECT_EQ(d.castShadows, ShadowCastingMode::TwoSided);
    EXPECT_FALSE(d.receiveShadows);
    EXPECT_EQ(d.layer, 4);
    EXPECT_FALSE(d.camera);
    EXPECT_EQ(d.lightProbeUsage, LightProbeUsage::Off);
    // In order: index count, instance count, first index, base vertex, first instance. Indices 9
    // to 17 are the range of submesh 2.
    EXPECT_EQ(d.args, (std::array<std::uint32_t, 5>{9, 250, 9, 0, 0}));

    // In the draw list: kept by the camera that sees the box, with the instance count
    // from the arguments.
    auto& rs = RenderSystem::Instance();
    auto seen = rs.DrawsFor(front);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, DrawKind::MeshInstancedIndirect);
    EXPECT_EQ(seen[0].mesh, "Rock");
    EXPECT_EQ(seen[0].material, "RockInstanced");
    EXPECT_EQ(seen[0].subMesh, 2);
    EXPECT_EQ(seen[0].instanceCount, 250u);
    EXPECT_EQ(seen[0].layer, 4);
    EXPECT_TRUE(seen[0].arguments == Ref<Object>(args));
    EXPECT_TRUE(seen[0].meshObject == Ref<Object>(mesh));
    // The draw names no camera and so is open to both; its bounds alone keep it out of this one.
    EXPECT_TRUE(rs.DrawsFor(back).empty());

    // A draw lasts one pass.
    Frame();
    EXPECT_TRUE(LastPassIndirectDraws().empty());
    EXPECT_TRUE(rs.draws().empty());
}

TEST(DrawInstancedIndirect, RefusesWhatCannotBeDrawn)
{
    auto mesh = ThreePartMesh();
    auto mat = InstancingMaterial();
    auto args = Args({6, 1, 0, 0, 0});
    // It has the same 20 bytes as a valid argument buffer, so its type is the only thing wrong
    // with it.
    auto structured = std::make_shared<GpuBuffer>(5, 4, GpuBufferType::Structured);
    auto released = Args({6, 1, 0, 0, 0});
    released->Release();
    const Bounds box({0, 0, 10}, {1, 1, 1});
    struct Case {
        const char* what;
        Ref<Mesh> mesh;
        int submesh;
        Ref<Material> mat;
        Ref<GpuBuffer> args;
        int offset;
    };
    // Each row spoils one argument and keeps the others valid, so the exception can only come from
    // the named cause. Offset 4, for example, is aligned but leaves 16 of the 20 bytes, one word
    // short of a full set.
    for (const Case& c :
         {Case{"no mesh", nullptr, 0, mat, args, 0}, Case{"no material", mesh, 0, nullptr, args, 0},
          Case{"no arguments", mesh, 0, mat, nullptr, 0}, Case{"submesh past the end", mesh, 3, mat, args, 0},
          Case{"negative submesh", mesh, -1, mat, args, 0}, Case{"not an argument buffer", mesh, 0, mat, structured, 0},
          Case{"offset not a word", mesh, 0, mat, args, 2},
          Case{"too few words after the offset", mesh, 0, mat, args, 4},
          Case{"negative offset", mesh, 0, mat, args, -4}})
        EXPECT_THROW(DrawInstancedIndirect(c.mesh, c.submesh, c.mat, box, c.args, c.offset), ArgumentException)
            << c.what;
    EXPECT_THROW(DrawInstancedIndirect(mesh, 0, mat, box, released), InvalidOperationException);
    // Refusal comes before queueing, so a failed call leaves nothing behind for the next pass.
    EXPECT_TRUE(PendingIndirectDraws().empty());
    Frame();
    EXPECT_TRUE(RenderSystem::Instance().draws().empty());
}

TEST(InstantiateData, BuildsTheBuffersAndClampsTheSubmesh)
{
    auto mesh = ThreePartMesh();
    struct Case {
        int asked, used;
        std::array<std::uint32_t, 5> args;
    };
    // The submesh index is clamped to 0 to 2: 7 becomes 2 and -3 becomes 0. For submesh 1 the
    // words are 3 indices, 2 instances, first index 6, base vertex 3.
    for (auto [asked, used, expect] : {Case{0, 0, {6, 2, 0, 0, 0}}, Case{1, 1, {3, 2, 6, 3, 0}},
                                       Case{7, 2, {9, 2, 9, 0, 0}}, Case{-3, 0, {6, 2, 0, 0, 0}}}) {
        InstantiateData batch;
        EXPECT_EQ(batch.argsBuffer->count(), 1);
        EXPECT_EQ(batch.argsBuffer->stride(), 20);
        EXPECT_EQ(batch.argsBuffer->type(), GpuBufferType::IndirectArguments);
        // A new batch already owns its argument buffer, all zero, so it stands for no instances
        // until UpdateBuffers runs.
        EXPECT_EQ(batch.Args(), (std::array<std::uint32_t, 5>{}));
        batch.matrix = {Matrix4x4::Translate({1, 0, 0}), Matrix4x4::Translate({2, 0, 0})};
        batch.m_mesh = mesh;
        batch.m_mat = InstancingMaterial();
        batch.subMeshIndex = asked;
        batch.UpdateBuffers();
        // UpdateBuffers writes the clamped index back into the field, so the value asked for is
        // gone afterwards.
        EXPECT_EQ(batch.subMeshIndex, used) << asked;
        EXPECT_EQ(batch.Count, 2);
        EXPECT_EQ(batch.Args(), expect) << asked;
        // What the GPU reads: the words and the matrices, bound under the shader's name.
        EXPECT_EQ(batch.argsBuffer->GetData<std::uint32_t>(), std::vector<std::uint32_t>(expect.begin(), expect.end()));
        ASSERT_TRUE(batch.positionBuffer);
        EXPECT_EQ(batch.positionBuffer->count(), 2);
        EXPECT_EQ(batch.positionBuffer->stride(), 64);
        EXPECT_EQ(batch.positionBuffer->GetData<Matrix4x4>(), batch.matrix);
        EXPECT_TRUE(batch.m_mat->GetBuffer("positionBuffer") == Ref<Object>(batch.positionBuffer));
    }
}

// A placement turned only about the vertical takes the short way to its matrix; it must
// agree with the full rotation, whichever quadrant the angle lies in.
TEST(InstantiateData, PlacementMatricesAgreeWithTheFullRotation)
{
    // 251.5 and -30 lie beyond the half turn, and 725 is two full turns plus 5. The last three
    // turn about x or z as well, so they need the full rotation.
    const Vector3 eulers[] = {{0, 0, 0},   {0, 37, 0},  {0, 90, 0},   {0, 180, 0}, {0, 251.5f, 0},
                              {0, -30, 0}, {0, 725, 0}, {10, 20, 30}, {0, 45, 5},  {-15, 0, 0}};
    for (Vector3 e : eulers) {
        TransformSerializable t;
        t.position = Vector3Serializable(Vector3(3, -1, 7));
        t.eulerAngles = Vector3Serializable(e);
        t.scale = Vector3Serializable(Vector3(1.5f, 2, 0.5f));
        EXPECT_EQ(InstantiateData::PlacementMatrix(t),
                  Matrix4x4::TRS({3, -1, 7}, Quaternion::Euler(e), {1.5f, 2, 0.5f}))
            << e;
    }
}

TEST(InstantiateData, RebuildingReplacesThePositionBufferAndDestructionReleasesBoth)
{
    // These references outlive the batch on purpose: its buffers can still be inspected after its
    // destructor has run.
    Ref<GpuBuffer> oldPositions, newPositions, args;
    {
        InstantiateData batch;
        batch.matrix = {Matrix4x4::identity()};
        batch.m_mesh = ThreePartMesh();
        batch.m_mat = InstancingMaterial();
        batch.UpdateBuffers();
        oldPositions = batch.positionBuffer;
        batch.matrix.push_back(Matrix4x4::Translate({0, 0, 5}));
        batch.UpdateBuffers();
        newPositions = batch.positionBuffer;
        args = batch.argsBuffer;
        EXPECT_FALSE(oldPositions->IsValid());
        EXPECT_TRUE(newPositions->IsValid());
        EXPECT_EQ(newPositions->count(), 2);
        EXPECT_EQ(batch.Args()[1], 2u);
        // The material has to be bound to the new buffer on every rebuild; otherwise it would keep
        // pointing at the released one.
        EXPECT_TRUE(batch.m_mat->GetBuffer("positionBuffer") == Ref<Object>(newPositions));
    }
    // A reference is still held here, so the buffer became invalid through an explicit release by
    // the batch and not because its last owner went away.
    EXPECT_FALSE(newPositions->IsValid());
    EXPECT_FALSE(args->IsValid());
}

TEST(InstantiateData, WithoutMeshOrMaterialOrPlacementsNothingIsDrawn)
{
    MakeCamera();
    const Bounds box({0, 0, 20}, {10, 10, 10});
    InstantiateData noMesh;
    noMesh.matrix = {Matrix4x4::identity()};
    noMesh.m_mat = InstancingMaterial();
    noMesh.subMeshIndex = 5;  // nothing to clamp against
    noMesh.UpdateBuffers();
    EXPECT_EQ(noMesh.subMeshIndex, 5);
    EXPECT_EQ(noMesh.Args(), (std::array<std::uint32_t, 5>{}));
    EXPECT_EQ(noMesh.Count, 1);
    noMesh.Draw(box);

    InstantiateData noMaterial;
    noMaterial.matrix = {Matrix4x4::identity()};
    noMaterial.m_mesh = ThreePartMesh();
    noMaterial.UpdateBuffers();
    // The arguments depend on mesh and matrices alone, so they are filled in even without a
    // material; it is Draw that then declines.
    EXPECT_EQ(noMaterial.Args()[0], 6u);
    noMaterial.Draw(box);

    InstantiateData empty;
    empty.m_mesh = ThreePartMesh();
    empty.m_mat = InstancingMaterial();
    empty.UpdateBuffers();
    // A GpuBuffer refuses a count of 0, so with no placements there is no position buffer at all,
    // and code using it must allow for null.
    EXPECT_FALSE(empty.positionBuffer);
    EXPECT_EQ(empty.Count, 0);
    EXPECT_EQ(empty.Args()[1], 0u);

    InstantiateData ready;
    ready.matrix = {Matrix4x4::identity(), Matrix4x4::identity(), Matrix4x4::identity()};
    ready.m_mesh = ThreePartMesh("Tree");
    ready.m_mat = InstancingMaterial("TreeInstanced");
    ready.UpdateBuffers();
    ready.Draw(box);
    // The count covers every Draw call so far, so the two incomplete batches above have queued
    // nothing.
    EXPECT_EQ(PendingIndirectDraws().size(), 1u);
    Frame();
    auto issued = LastPassIndirectDraws();
    ASSERT_EQ(issued.size(), 1u);
    // The scenery's fixed choices: offset 0, shadows cast and received, layer 0, every
    // camera, blended light probes; its only per-draw property is its own matrices.
    EXPECT_EQ(issued[0].argsOffset, 0);
    ASSERT_TRUE(issued[0].properties);
    EXPECT_EQ(issued[0].properties->buffers().size(), 1u);
    EXPECT_TRUE(issued[0].properties->buffers().at("positionBuffer") == Ref<Object>(ready.positionBuffer));
    EXPECT_TRUE(issued[0].properties->floats().empty());
    EXPECT_EQ(issued[0].castShadows, ShadowCastingMode::On);
    EXPECT_TRUE(issued[0].receiveShadows);
    EXPECT_EQ(issued[0].layer, 0);
    EXPECT_FALSE(issued[0].camera);
    EXPECT_EQ(issued[0].lightProbeUsage, LightProbeUsage::BlendProbes);
    EXPECT_EQ(issued[0].bounds, box);
    // Submesh 0 has 6 indices from index 0, and the three matrices give three instances.
    EXPECT_EQ(issued[0].args, (std::array<std::uint32_t, 5>{6, 3, 0, 0, 0}));
    ASSERT_EQ(RenderSystem::Instance().draws().size(), 1u);
    EXPECT_EQ(RenderSystem::Instance().draws()[0].mesh, "Tree");
}
