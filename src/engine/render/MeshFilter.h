#pragma once
// Holds the mesh that a scene object's renderer draws. The mesh is shared: an asset of a
// bundle, never copied per object.
#include "engine/Component.h"
#include "engine/assets/Mesh.h"

namespace engine {

class MeshFilter : public Component {
public:
    Ref<Mesh> sharedMesh;

    std::string TypeName() const override { return "MeshFilter"; }
};

// Registers "MeshFilter" with its field "sharedMesh" (a mesh asset), so that templates can
// carry one. Safe to call more than once.
void RegisterMeshFilter();

}  // namespace engine
