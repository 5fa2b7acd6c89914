#pragma once
// The editor's gizmo pass. After the render pass of every frame it asks each enabled
// component that draws gizmos to record its lines into engine::Gizmos, which then holds
// exactly what this frame's pass drew. Device builds have no gizmo pass: outside the
// editor platforms nothing is asked and nothing is recorded.
#include <cstdint>
#include <memory>

#include "engine/core/World.h"

namespace engine {

class IDrawGizmos {
public:
    virtual ~IDrawGizmos() = default;
    virtual void OnDrawGizmos() = 0;
};

class GizmoPass : public WorldSystem {
public:
    // Registers the pass with the world once; components that draw gizmos call it when
    // they wake.
    static std::shared_ptr<GizmoPass> Ensure();

    // Clears the recorded lines and asks every drawer, in scene order, when running as
    // the editor.
    void Run();
    void Render() override { Run(); }
    // Passes that ran in the editor.
    std::int64_t passCount() const { return passes_; }

private:
    std::int64_t passes_ = 0;
};

}  // namespace engine
