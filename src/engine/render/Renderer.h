#pragma once
// Something the render pass draws. Nothing is rasterised: a renderer is a box in its
// object's space (what its mesh would cover) and the names of what it draws with. Each
// frame the render pass culls its world box against every camera, keeps its visibility
// and records its draws (engine/render/RenderSystem.h).
#include <cstdint>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"

namespace engine {

class RenderSystem;

class Renderer : public Behaviour {
public:
    // What a draw of this renderer records: the mesh and the material it draws with.
    std::string meshName;
    std::string materialName;

    // The box around what is drawn, in the object's local space (scale applies).
    Bounds localBounds() const { return localBounds_; }
    void SetLocalBounds(const Bounds& b) { localBounds_ = b; }
    // The world-space box around the local box at the object's current pose.
    Bounds bounds() const;

    // Whether some camera sees it: true from the moment a render pass finds it in a
    // camera's view, false once a pass finds it in none (or it is no longer drawn).
    bool isVisible() const { return visible_; }

protected:
    void OnEnable() override;

private:
    friend class RenderSystem;
    Bounds localBounds_;
    bool visible_ = false;
    bool listed_ = false;         // in the render system's list
    std::int64_t seenPass_ = -1;  // the last pass in which a camera saw it
};

// The renderer of a scene object that carries a mesh.
class MeshRenderer : public Renderer {};

}  // namespace engine
