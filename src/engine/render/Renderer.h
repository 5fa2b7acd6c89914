#pragma once
// Something the render pass draws. Nothing is rasterised: a renderer is a box in its
// object's space (what its mesh would cover) and the names of what it draws with. Each
// frame the render pass culls its world box against every camera, keeps its visibility
// and records its draws (engine/render/RenderSystem.h).
#include <cstdint>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"
#include "engine/render/DrawName.h"
#include "engine/render/Material.h"

namespace engine {

class RenderSystem;

class Renderer : public Behaviour {
public:
    Renderer() { watchesOwner_ = true; }

    // What a draw of this renderer records: the mesh and the material it draws with.
    DrawName meshName;
    DrawName materialName;
    // The material a backend draws it with (null: a plain white lit one). Its mesh is
    // the MeshFilter's of the same object.
    Ref<Material> sharedMaterial;

    // The box around what is drawn, in the object's local space (scale applies).
    Bounds localBounds() const { return localBounds_; }
    void SetLocalBounds(const Bounds& b)
    {
        localBounds_ = b;
        OwnerChanged();
    }
    // The world-space box around the local box at the object's current pose.
    Bounds bounds() const;

    // Whether some camera sees it: true from the moment a render pass finds it in a
    // camera's view, false once a pass finds it in none (or it is no longer drawn).
    bool isVisible() const { return visible_; }

protected:
    void OnEnable() override;
    void OwnerChanged() override;

private:
    friend class RenderSystem;
    Bounds localBounds_;
    bool visible_ = false;
    // The render system that lists it (null when none does), and where.
    RenderSystem* system_ = nullptr;
    std::uint32_t index_ = 0;
};

// The renderer of a scene object that carries a mesh.
class MeshRenderer : public Renderer {};

}  // namespace engine
