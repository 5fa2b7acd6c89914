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
// player's report read. With a backend installed (engine/render/RenderBackend.h), each
// camera's draws are also drawn, at its turn in the pass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/World.h"
#include "engine/math/Bounds.h"
#include "engine/render/DrawName.h"
#include "engine/render/ScreenDraw.h"

namespace engine {

class Camera;
class IRenderBackend;
class PropertyBlock;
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
    DrawName mesh;
    DrawName material;
    int subMesh = 0;
    std::uint32_t instanceCount = 1;
    int layer = 0;
    Bounds bounds;  // the world box that was culled
    // The engine objects behind the names (mesh, material, argument buffer), when the
    // submitter has them.
    Ref<Object> meshObject;
    Ref<Object> materialObject;
    Ref<Object> arguments;
    int argumentsOffset = 0;  // bytes into `arguments`
    std::shared_ptr<const PropertyBlock> properties;
};

// A draw without a renderer, for the next render pass only.
struct DrawRequest {
    DrawKind kind = DrawKind::Mesh;
    DrawName mesh;
    DrawName material;
    int subMesh = 0;
    std::uint32_t instanceCount = 1;
    int layer = 0;
    Bounds bounds;  // world box culled against each camera
    // Only this camera; null for every camera.
    Ref<Camera> camera;
    Ref<Object> meshObject;
    Ref<Object> materialObject;
    Ref<Object> arguments;
    int argumentsOffset = 0;
    std::shared_ptr<const PropertyBlock> properties;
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
    std::size_t rendererCount() const { return renderers_.size() - gone_; }

    // Sources of the draws laid over the pictures (the UI canvases), asked in the order
    // they were added. A source removes itself before it goes.
    void AddScreenSource(IScreenDrawSource* source);
    void RemoveScreenSource(IScreenDrawSource* source);
    const std::vector<IScreenDrawSource*>& screenSources() const { return screenSources_; }

    // The backend that draws the passes from now on; null (the default) draws nothing.
    void SetBackend(std::shared_ptr<IRenderBackend> backend);
    IRenderBackend* backend() const { return backend_.get(); }

    ~RenderSystem() override;

private:
    friend class Renderer;
    RenderSystem() = default;
    void Add(std::shared_ptr<Renderer> renderer);
    // The renderer at `index` or its object changed: its entry is looked at afresh.
    void Stale(std::uint32_t index);
    // Reads the flags and layer of an entry from its renderer; with the box, once its
    // renderer is drawn.
    void Look(std::size_t index, bool withBox);
    // Lets go of renderers no longer kept, and closes the gaps once they are many.
    void Drop(std::size_t index);
    void Compact();
    // The next draw of the pass, written over the last pass's draw in its place: a handle
    // given the object it already holds costs no change of its reference count, and a
    // pass mostly draws what the last one drew.
    DrawCall& NextDraw();
    // Drops the last pass's draws not yet written over: callbacks, and whoever reads the
    // list after the pass, see only this pass's draws.
    void EndDraws() { draws_.erase(draws_.begin() + static_cast<std::ptrdiff_t>(drawCount_), draws_.end()); }

    // What culling reads, kept beside renderers_ index for index and refreshed only for
    // the renderers whose objects told of a change: a pass reads no renderer that no
    // camera draws. A let-go renderer leaves a gap (null, kGone) until the next compaction.
    enum EntryFlag : std::uint8_t {
        kDrawn = 1,      // enabled, on an object active in the tree
        kListeners = 2,  // behaviours other than the renderer sit on its object
        kDestroyed = 4,
        kVisible = 8,  // Renderer::isVisible
        kSeen = 16,    // by a camera in this pass
        kQueued = 32,  // in stale_: changed since it was last looked at
        kGone = 64,
    };
    std::vector<std::shared_ptr<Renderer>> renderers_;
    std::vector<Bounds> boxes_;
    std::vector<int> layers_;
    std::vector<std::uint8_t> flags_;
    std::vector<std::uint32_t> stale_;
    std::size_t gone_ = 0;
    std::vector<DrawRequest> requests_;
    std::vector<DrawCall> draws_;
    std::size_t drawCount_ = 0;  // of this pass, while it runs
    std::int64_t passes_ = 0;
    int visibleCount_ = 0;
    std::vector<IScreenDrawSource*> screenSources_;
    std::shared_ptr<IRenderBackend> backend_;
};

}  // namespace engine
