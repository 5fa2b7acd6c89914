#pragma once
// The editor's gizmo pass. After the render pass of every frame it asks each enabled
// component that draws gizmos to record its lines into engine::Gizmos, which then holds
// exactly what this frame's pass drew. Device builds have no gizmo pass: outside the
// editor platforms nothing is asked and nothing is recorded.
//
// Editor mode: while an object is selected (Select, or Engine.GizmoPass.selection from a
// script), the pass also asks the enabled components of that object, and of no other,
// that draw something only while selected, after every other drawer.
#include <cstdint>
#include <memory>

#include "engine/core/Entity.h"
#include "engine/core/World.h"

namespace engine {

class IDrawGizmos {
public:
    virtual ~IDrawGizmos() = default;
    virtual void OnDrawGizmos() = 0;
};

// A component that draws only while its object is selected in the editor.
class IDrawGizmosSelected {
public:
    virtual ~IDrawGizmosSelected() = default;
    virtual void OnDrawGizmosSelected() = 0;
};

class GizmoPass : public WorldSystem {
public:
    // Registers the pass with the world once; components that draw gizmos call it when
    // they wake.
    static std::shared_ptr<GizmoPass> Ensure();

    // Puts the pass in editor mode with this object selected; null leaves editor mode.
    static void Select(const Ref<Entity>& selected);
    // The selected object; null outside editor mode (or once it is destroyed).
    static Ref<Entity> selection();

    // Clears the recorded lines and asks every drawer, in scene order, when running as
    // the editor.
    void Run();
    void Render() override { Run(); }
    // Passes that ran in the editor.
    std::int64_t passCount() const { return passes_; }

private:
    std::int64_t passes_ = 0;
    Ref<Entity> selected_;
};

}  // namespace engine
