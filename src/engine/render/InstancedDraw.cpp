/*
 * Turns one indirect draw call into two records: a DrawRequest handed to RenderSystem, and an
 * IndirectInstancedDraw kept in a list of the current context. The arguments are checked before
 * either is made. Each kept draw carries the number of the pass it waits for, and the two queries
 * at the end select by that number, so a draw goes from pending to last pass when the pass count
 * moves, without being touched itself.
 */
#include "engine/render/InstancedDraw.h"

#include "engine/core/Context.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"

namespace engine {

namespace {
// Draws of the last pass and of the next one; older ones are dropped as new ones come.
std::vector<IndirectInstancedDraw>& Issued()
{
    struct Issued {
        std::vector<IndirectInstancedDraw> draws;
    };
    return Context::Current().Get<Issued>().draws;
}

std::vector<IndirectInstancedDraw> ForPass(std::int64_t pass)
{
    std::vector<IndirectInstancedDraw> out;
    for (auto& d : Issued())
        if (d.pass == pass) out.push_back(d);
    return out;
}
}  // namespace

void DrawInstancedIndirect(const Ref<Mesh>& mesh, int submeshIndex, const Ref<Material>& material, const Bounds& bounds,
                           const Ref<GpuBuffer>& bufferWithArgs, int argsOffset,
                           std::shared_ptr<const PropertyBlock> properties, ShadowCastingMode castShadows,
                           bool receiveShadows, int layer, const Ref<Camera>& camera, LightProbeUsage lightProbeUsage)
{
    if (!mesh) throw ArgumentException("DrawInstancedIndirect: mesh is null");
    if (!material) throw ArgumentException("DrawInstancedIndirect: material is null");
    if (!bufferWithArgs) throw ArgumentException("DrawInstancedIndirect: bufferWithArgs is null");
    if (submeshIndex < 0 || submeshIndex >= mesh->subMeshCount())
        throw ArgumentException("DrawInstancedIndirect: submesh " + std::to_string(submeshIndex) +
                                " is outside the mesh's " + std::to_string(mesh->subMeshCount()) + " submeshes");
    if (bufferWithArgs->type() != GpuBufferType::IndirectArguments)
        throw ArgumentException("DrawInstancedIndirect: the argument buffer is not an IndirectArguments buffer");
    if (!bufferWithArgs->IsValid())
        throw InvalidOperationException("DrawInstancedIndirect: the argument buffer has been released");
    const std::size_t size = bufferWithArgs->bytes().size();
    // The order of the tests matters: a negative offset is refused before the cast to an unsigned
    // type, and one past the end before the subtraction, which would wrap. Five words take 20
    // bytes, so a 24-byte buffer accepts offsets 0 and 4 but not 8.
    if (argsOffset < 0 || argsOffset % 4 != 0 || static_cast<std::size_t>(argsOffset) > size ||
        size - static_cast<std::size_t>(argsOffset) < 20)
        throw ArgumentException("DrawInstancedIndirect: no five argument words at byte " + std::to_string(argsOffset));

    auto& rs = RenderSystem::Instance();
    IndirectInstancedDraw d;
    d.mesh = mesh;
    d.submeshIndex = submeshIndex;
    d.material = material;
    d.bounds = bounds;
    d.bufferWithArgs = bufferWithArgs;
    d.argsOffset = argsOffset;
    d.properties = std::move(properties);
    d.castShadows = castShadows;
    d.receiveShadows = receiveShadows;
    d.layer = layer;
    d.camera = camera;
    d.lightProbeUsage = lightProbeUsage;
    // The words are read at the call, so a later upload to the buffer doesn't change d.args.
    for (std::size_t i = 0; i < d.args.size(); ++i)
        d.args[i] = bufferWithArgs->Word(static_cast<std::size_t>(argsOffset) + 4 * i);
    d.pass = rs.passCount() + 1;

    DrawRequest q;
    q.kind = DrawKind::MeshInstancedIndirect;
    q.mesh = mesh->name();
    q.material = material->name();
    q.subMesh = submeshIndex;
    q.instanceCount = d.args[1];
    q.layer = layer;
    q.bounds = bounds;
    q.camera = camera;
    q.meshObject = mesh;
    q.materialObject = material;
    q.arguments = bufferWithArgs;
    q.argumentsOffset = argsOffset;
    // Copied rather than moved, because d keeps its own pointer for the issued list.
    q.properties = d.properties;
    rs.Submit(std::move(q));

    auto& issued = Issued();
    // With 7 passes counted, d.pass is 8 and draws below 7 go; those of pass 7 stay for
    // LastPassIndirectDraws. Pruning happens only when a draw is issued, so older entries can
    // linger, and ForPass filters them out.
    std::erase_if(issued, [&](const IndirectInstancedDraw& old) { return old.pass < d.pass - 1; });
    issued.push_back(std::move(d));
}

std::vector<IndirectInstancedDraw> LastPassIndirectDraws() { return ForPass(RenderSystem::Instance().passCount()); }

std::vector<IndirectInstancedDraw> PendingIndirectDraws() { return ForPass(RenderSystem::Instance().passCount() + 1); }

}  // namespace engine
