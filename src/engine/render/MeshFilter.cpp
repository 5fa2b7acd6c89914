/*
 * Adds MeshFilter to the type registry, with sharedMesh as its registered field.
 */
#include "engine/render/MeshFilter.h"

#include "engine/TypeRegistry.h"

namespace engine {

void RegisterMeshFilter()
{
    TypeRegistry::Instance().Register<MeshFilter>("MeshFilter").Field("sharedMesh", &MeshFilter::sharedMesh);
}

}  // namespace engine
