#pragma once
// Instanced drawing with GPU-side arguments: one call draws a submesh of a mesh as many
// times as the argument buffer says, each instance finding its own data in the buffers
// the material binds. The call is recorded, not rasterised: it becomes a draw request of
// the next render pass (culled there against each camera like any draw without a
// renderer), and the full set of its parameters, with the five argument words read from
// the buffer, is kept beside the pass's draw list.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Bounds.h"
#include "engine/core/Object.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/GpuBuffer.h"

namespace engine {

class Camera;

enum class ShadowCastingMode : int { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };
enum class LightProbeUsage : int { Off = 0, BlendProbes = 1, UseProxyVolume = 2, CustomProvided = 4 };

// Per-draw overrides of material properties.
class PropertyBlock {
public:
    void SetFloat(const std::string& name, float v) { floats_[name] = v; }
    void SetBuffer(const std::string& name, const Ref<Object>& buffer) { buffers_[name] = buffer; }
    bool isEmpty() const { return floats_.empty() && buffers_.empty(); }
    const std::map<std::string, float>& floats() const { return floats_; }
    const std::map<std::string, Ref<Object>>& buffers() const { return buffers_; }

private:
    std::map<std::string, float> floats_;
    std::map<std::string, Ref<Object>> buffers_;
};

// Everything one indirect instanced draw was given.
struct IndirectInstancedDraw {
    Ref<Mesh> mesh;
    int submeshIndex = 0;
    Ref<Material> material;
    Bounds bounds;
    Ref<GpuBuffer> bufferWithArgs;
    int argsOffset = 0;
    std::shared_ptr<const PropertyBlock> properties;
    ShadowCastingMode castShadows = ShadowCastingMode::On;
    bool receiveShadows = true;
    int layer = 0;
    Ref<Camera> camera;  // null: every camera
    LightProbeUsage lightProbeUsage = LightProbeUsage::BlendProbes;
    // The argument words at argsOffset when the draw was issued: index count per
    // instance, instance count, first index, base vertex, first instance.
    std::array<std::uint32_t, 5> args{};
    // The render pass that draws it.
    std::int64_t pass = 0;
};

// Issues the draw for the next render pass. The argument buffer must be an
// IndirectArguments buffer holding five words at argsOffset (a multiple of 4); the
// submesh must exist. Anything else throws ArgumentException, a released buffer
// InvalidOperationException; nothing is recorded then.
void DrawInstancedIndirect(const Ref<Mesh>& mesh, int submeshIndex, const Ref<Material>& material, const Bounds& bounds,
                           const Ref<GpuBuffer>& bufferWithArgs, int argsOffset = 0,
                           std::shared_ptr<const PropertyBlock> properties = nullptr,
                           ShadowCastingMode castShadows = ShadowCastingMode::On, bool receiveShadows = true,
                           int layer = 0, const Ref<Camera>& camera = nullptr,
                           LightProbeUsage lightProbeUsage = LightProbeUsage::BlendProbes);

// The indirect draws issued for the last render pass, in the order they were issued
// (the pass's draw list holds what each camera kept of them after culling).
std::vector<IndirectInstancedDraw> LastPassIndirectDraws();
// Those issued since, waiting for the next pass.
std::vector<IndirectInstancedDraw> PendingIndirectDraws();

}  // namespace engine
