#pragma once
// One batch of instanced scenery: every placement of one model as an object-to-world
// matrix in a GPU buffer, drawn with one indirect instanced draw. The batch owns its two
// buffers and releases them when it goes.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/InstancedDraw.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

class TransformSerializable;

class InstantiateData {
public:
    // The shader property the instancing material reads the matrices from.
    static constexpr const char* kPositionBuffer = "positionBuffer";

    std::vector<engine::Matrix4x4> matrix;
    engine::Ref<engine::GpuBuffer> positionBuffer;  // Count matrices of 64 bytes
    engine::Ref<engine::GpuBuffer> argsBuffer;      // the five argument words
    int subMeshIndex = 0;
    int Count = 0;
    engine::Ref<engine::Mesh> m_mesh;
    engine::Ref<engine::Material> m_mat;

    InstantiateData();
    ~InstantiateData();
    InstantiateData(const InstantiateData&) = delete;
    InstantiateData& operator=(const InstantiateData&) = delete;

    // The object-to-world matrix of one placement. Scenery mostly turns only about the
    // vertical: such a matrix comes straight from the angle's sine and cosine; any other
    // turn goes through the rotation's quaternion.
    static engine::Matrix4x4 PlacementMatrix(const TransformSerializable& placement);
    // The matrices of the placements, in their order.
    void SetPlacements(const std::vector<TransformSerializable>& placements);

    // Rebuilds the GPU side from the matrices, the mesh and the material: the submesh is
    // clamped to the mesh's, a new position buffer replaces the old one (released) and is
    // bound to the material, and the draw arguments are uploaded. Without placements
    // there is no position buffer and the draw has no instances.
    void UpdateBuffers();
    // Issues the batch's draw culled by bounds, its own position buffer bound for the draw;
    // nothing without mesh (or submeshes) or material.
    void Draw(const engine::Bounds& bounds);

    // Index count, instance count, first index, base vertex, first instance.
    const std::array<std::uint32_t, 5>& Args() const { return args; }

private:
    std::array<std::uint32_t, 5> args{};
    std::shared_ptr<engine::PropertyBlock> properties_;
};
