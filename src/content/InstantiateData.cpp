#include "content/InstantiateData.h"

#include <algorithm>
#include <cmath>

#include "content/SceneRecords.h"
#include "engine/math/MathUtil.h"

InstantiateData::InstantiateData()
    : argsBuffer(std::make_shared<engine::GpuBuffer>(1, static_cast<int>(sizeof(std::uint32_t) * 5),
                                                     engine::GpuBufferType::IndirectArguments))
{
}

InstantiateData::~InstantiateData()
{
    if (positionBuffer) positionBuffer->Release();
    positionBuffer.reset();
    if (argsBuffer) argsBuffer->Release();
    argsBuffer.reset();
}

engine::Matrix4x4 InstantiateData::PlacementMatrix(const TransformSerializable& t)
{
    const engine::Vector3 p = t.position.Vector(), e = t.eulerAngles.Vector(), s = t.scale.Vector();
    if (e.x != 0 || e.z != 0) return engine::Matrix4x4::TRS(p, engine::Quaternion::Euler(e), s);
    const float yaw = e.y * engine::MathUtil::Deg2Rad;
    const float sin = std::sin(yaw), cos = std::cos(yaw);
    engine::Matrix4x4 m;
    m(0, 0) = cos * s.x;
    m(2, 0) = -sin * s.x;
    m(1, 1) = s.y;
    m(0, 2) = sin * s.z;
    m(2, 2) = cos * s.z;
    m(0, 3) = p.x;
    m(1, 3) = p.y;
    m(2, 3) = p.z;
    m(3, 3) = 1;
    return m;
}

void InstantiateData::SetPlacements(const std::vector<TransformSerializable>& placements)
{
    matrix.clear();
    matrix.reserve(placements.size());
    for (const TransformSerializable& t : placements) matrix.push_back(PlacementMatrix(t));
}

void InstantiateData::UpdateBuffers()
{
    if (m_mesh) subMeshIndex = std::clamp(subMeshIndex, 0, std::max(0, m_mesh->subMeshCount() - 1));
    Count = static_cast<int>(matrix.size());
    if (positionBuffer) positionBuffer->Release();
    positionBuffer.reset();
    // A device refuses an empty buffer; a batch without placements simply draws nothing.
    if (Count > 0) positionBuffer = std::make_shared<engine::GpuBuffer>(std::span<const engine::Matrix4x4>(matrix));
    if (m_mat) m_mat->SetBuffer(kPositionBuffer, positionBuffer);

    args = {};
    if (m_mesh && m_mesh->subMeshCount() > 0) {
        const engine::SubMesh& sub = m_mesh->GetSubMesh(subMeshIndex);
        args[0] = sub.indexCount;
        args[2] = sub.indexStart;
        args[3] = static_cast<std::uint32_t>(sub.baseVertex);
    }
    if (m_mesh) args[1] = static_cast<std::uint32_t>(Count);
    argsBuffer->SetData(std::span<const std::uint32_t>(args));
}

void InstantiateData::Draw(const engine::Bounds& bounds)
{
    // A mesh without submeshes has nothing to draw (and no arguments to draw it with).
    if (!m_mesh || !m_mat || m_mesh->subMeshCount() == 0) return;
    // The batch's own matrices go with the draw: batches that share one material (two
    // kinds of placement drawn with the same material asset) would otherwise all draw
    // with whichever buffer was bound to it last.
    if (!properties_ || properties_->buffers().begin()->second.get() != positionBuffer.get()) {
        auto block = std::make_shared<engine::PropertyBlock>();
        block->SetBuffer(kPositionBuffer, positionBuffer);
        properties_ = std::move(block);
    }
    engine::DrawInstancedIndirect(m_mesh, subMeshIndex, m_mat, bounds, argsBuffer, 0, properties_,
                                  engine::ShadowCastingMode::On, true, 0, nullptr,
                                  engine::LightProbeUsage::BlendProbes);
}
