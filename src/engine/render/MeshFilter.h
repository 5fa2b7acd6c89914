#pragma once
// Holds the mesh that a scene object's renderer draws. The mesh is shared: an asset of a
// bundle, never copied per object.
#include "engine/core/Component.h"
#include "engine/render/Mesh.h"

namespace engine {

class MeshFilter : public Component {
public:
    Ref<Mesh> sharedMesh;

    std::string TypeName() const override { return "MeshFilter"; }
};

}  // namespace engine
