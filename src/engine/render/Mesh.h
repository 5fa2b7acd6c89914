#pragma once
// A mesh: vertex positions (with optional normals and texture coordinates), one index
// list, and submeshes that each draw a range of it. Nothing is rasterised; the data is
// what instanced draws and colliders read.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"

namespace engine {

struct SubMesh {
    std::uint32_t indexStart = 0;
    std::uint32_t indexCount = 0;
    std::int32_t baseVertex = 0;
    bool operator==(const SubMesh&) const = default;
};

class Mesh : public Object {
public:
    Mesh() = default;

    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<Vector3>& normals() const { return normals_; }
    const std::vector<Vector2>& uv() const { return uv_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    int vertexCount() const { return static_cast<int>(vertices_.size()); }
    int subMeshCount() const { return static_cast<int>(subMeshes_.size()); }

    // Normals and texture coordinates are either empty or one per vertex; anything else
    // throws ArgumentException.
    void SetVertices(std::vector<Vector3> vertices);
    void SetNormals(std::vector<Vector3> normals);
    void SetUVs(std::vector<Vector2> uv);
    // Replaces the index list and the submeshes. Each submesh's range must lie inside the
    // indices and every index it draws, plus its base vertex, must name a vertex;
    // otherwise ArgumentException and the mesh is unchanged.
    void SetIndices(std::vector<std::uint32_t> indices, std::vector<SubMesh> subMeshes);
    // One submesh drawing every index.
    void SetTriangles(std::vector<std::uint32_t> indices);

    // Throws ArgumentException for an index outside 0 .. subMeshCount - 1.
    const SubMesh& GetSubMesh(int index) const;
    std::uint32_t GetIndexCount(int subMesh) const { return GetSubMesh(subMesh).indexCount; }
    std::uint32_t GetIndexStart(int subMesh) const { return GetSubMesh(subMesh).indexStart; }
    std::int32_t GetBaseVertex(int subMesh) const { return GetSubMesh(subMesh).baseVertex; }
    // The box around every vertex (empty at the origin without vertices).
    Bounds bounds() const { return bounds_; }
    // Moves with every change of the data: a device keeps its copy until it moves.
    std::uint64_t version() const { return version_; }

    // The payload of a mesh asset (docs/bundle-format.md) and back. Decode throws
    // FormatException for bytes that do not describe a valid mesh.
    std::vector<unsigned char> Encode() const;
    static std::shared_ptr<Mesh> Decode(std::span<const unsigned char> payload, const std::string& name);

    std::string TypeName() const override { return "Mesh"; }

private:
    static void Check(const std::vector<std::uint32_t>& indices, const std::vector<SubMesh>& subMeshes,
                      std::size_t vertexCount);

    std::vector<Vector3> vertices_;
    std::vector<Vector3> normals_;
    std::vector<Vector2> uv_;
    std::vector<std::uint32_t> indices_;
    std::vector<SubMesh> subMeshes_;
    Bounds bounds_;
    std::uint64_t version_ = 0;
};

}  // namespace engine
