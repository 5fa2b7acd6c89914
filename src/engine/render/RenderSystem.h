#pragma once
// The render pass, run by the world after LateUpdate. For every enabled camera, in order
// of depth, it
//   1. culls the world boxes of the drawn renderers (enabled, on active objects, on a
//      layer of the camera's culling mask) against the camera's frustum planes
//      (occlusion is not modelled),
//   2. tells the behaviours on the object of each renderer that enters the view of a
//      camera after being seen by none OnBecameVisible, then OnWillRenderObject, and
//      records a draw,
//   3. culls and records the draws submitted for this frame (instanced scenery and
//      other draws without a renderer);
// and after the last camera it tells OnBecameInvisible to the behaviours of renderers
// that no camera saw. The draws of the last pass are kept in a list that tests and the
// player's report read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Bounds.h"
#include "engine/core/Object.h"
#include "engine/core/World.h"

namespace engine {

class Camera;
class Renderer;

enum class DrawKind : int {
    Renderer = 0,               // a renderer's mesh
    Mesh = 1,                   // a submitted mesh, drawn once
    MeshInstancedIndirect = 2,  // a submitted mesh drawn instanceCount times from GPU arguments
};

// One recorded draw, for one camera.
struct DrawCall {
    DrawKind kind = DrawKind::Renderer;
    Ref<Camera> camera;
    Ref<Renderer> renderer;  // for renderer draws
    std::string mesh;
    std::string material;
    int subMesh = 0;
    std::uint32_t instanceCount = 1;
    int layer = 0;
    Bounds bounds;  // the world box that was culled
    // The engine objects behind the names (mesh, material, argument buffer), when the
    // submitter has them.
    Ref<Object> meshObject;
    Ref<Object> materialObject;
    Ref<Object> arguments;
};

// A draw without a renderer, for the next render pass only.
struct DrawRequest {
    DrawKind kind = DrawKind::Mesh;
    std::string mesh;
    std::string material;
    int subMesh = 0;
    std::uint32_t instanceCount = 1;
    int layer = 0;
    Bounds bounds;  // world box culled against each camera
    // Only this camera; null for every camera.
    Ref<Camera> camera;
    Ref<Object> meshObject;
    Ref<Object> materialObject;
    Ref<Object> arguments;
};

class RenderSystem : public WorldSystem {
public:
    // The process's render pass, registered with the world on first use.
    static RenderSystem& Instance();

    void Render() override;

    // Queues a draw for the next pass; a pass that has run drops what it drew.
    void Submit(DrawRequest request);

    // The draws of the last pass, camera by camera in pass order.
    const std::vector<DrawCall>& draws() const { return draws_; }
    // Draws of the last pass for one camera.
    std::vector<DrawCall> DrawsFor(const Ref<Camera>& camera) const;
    // Render passes run so far.
    std::int64_t passCount() const { return passes_; }
    // Renderers that some camera saw in the last pass.
    int visibleCount() const { return visibleCount_; }
    // Renderers the pass keeps track of (drawn ones, and ones it has yet to let go).
    std::size_t rendererCount() const { return renderers_.size(); }

private:
    friend class Renderer;
    RenderSystem() = default;
    void Add(std::shared_ptr<Renderer> renderer);

    std::vector<std::shared_ptr<Renderer>> renderers_;
    std::vector<DrawRequest> requests_;
    std::vector<DrawCall> draws_;
    std::int64_t passes_ = 0;
    int visibleCount_ = 0;
};

}  // namespace engine
