/*
 * Keeps a mesh's arrays consistent as they are replaced, and turns them into a byte payload and
 * back. Each setter checks its input against what the mesh already holds, and only then moves it
 * in and advances the version, so a rejected call changes nothing. Vertices go in first, since
 * normals, texture coordinates and indices are measured against them. Decode builds its mesh
 * through the same setters, so loaded data meets the same rules.
 */
#include "engine/render/Mesh.h"

#include "engine/core/Errors.h"
#include "engine/io/BinaryIO.h"

namespace engine {

namespace {
constexpr std::uint32_t kHasNormals = 1;
constexpr std::uint32_t kHasUVs = 2;
}  // namespace

void Mesh::SetVertices(std::vector<Vector3> vertices)
{
    // Indices already set must fit the new vertices too: with index 5 drawn at base vertex 0, a
    // list of 5 vertices throws. Shrinking a mesh that far means replacing its indices first.
    Check(indices_, subMeshes_, vertices.size());
    vertices_ = std::move(vertices);
    ++version_;
    // Channels whose length no longer matches are dropped; with an unchanged vertex count the old
    // ones stay.
    if (!normals_.empty() && normals_.size() != vertices_.size()) normals_.clear();
    if (!uv_.empty() && uv_.size() != vertices_.size()) uv_.clear();
    bounds_ = Bounds();
    if (!vertices_.empty()) {
        // Starting from the first vertex, not from zero, keeps the origin out of the box of a mesh
        // that lies away from it.
        Vector3 mn = vertices_.front(), mx = vertices_.front();
        for (auto& v : vertices_) {
            mn = Vector3::Min(mn, v);
            mx = Vector3::Max(mx, v);
        }
        bounds_.SetMinMax(mn, mx);
    }
}

void Mesh::SetNormals(std::vector<Vector3> normals)
{
    if (!normals.empty() && normals.size() != vertices_.size())
        throw ArgumentException("Mesh.normals: the array needs one normal per vertex");
    normals_ = std::move(normals);
    ++version_;
}

void Mesh::SetUVs(std::vector<Vector2> uv)
{
    if (!uv.empty() && uv.size() != vertices_.size())
        throw ArgumentException("Mesh.uv: the array needs one coordinate per vertex");
    uv_ = std::move(uv);
    ++version_;
}

void Mesh::Check(const std::vector<std::uint32_t>& indices, const std::vector<SubMesh>& subMeshes,
                 std::size_t vertexCount)
{
    for (std::size_t s = 0; s < subMeshes.size(); ++s) {
        const auto& d = subMeshes[s];
        // Subtracting avoids a 32-bit wrap of start plus count. With 10 indices, start 8 and count
        // 3, 3 exceeds 10 - 8 = 2 and the range is refused.
        if (d.indexStart > indices.size() || d.indexCount > indices.size() - d.indexStart)
            throw ArgumentException("Submesh " + std::to_string(s) + " lies outside the index list");
        for (std::uint32_t i = d.indexStart; i < d.indexStart + d.indexCount; ++i) {
            // Signed 64-bit arithmetic lets a negative sum show: index 2 with base vertex -3 gives
            // -1 and is refused.
            std::int64_t v = static_cast<std::int64_t>(indices[i]) + d.baseVertex;
            if (v < 0 || v >= static_cast<std::int64_t>(vertexCount))
                throw ArgumentException("Submesh " + std::to_string(s) + " names vertex " + std::to_string(v) + " of " +
                                        std::to_string(vertexCount));
        }
    }
}

void Mesh::SetIndices(std::vector<std::uint32_t> indices, std::vector<SubMesh> subMeshes)
{
    Check(indices, subMeshes, vertices_.size());
    indices_ = std::move(indices);
    subMeshes_ = std::move(subMeshes);
    ++version_;
}

void Mesh::SetTriangles(std::vector<std::uint32_t> indices)
{
    // The size has to be read before the list is moved from.
    SubMesh all{0, static_cast<std::uint32_t>(indices.size()), 0};
    SetIndices(std::move(indices), {all});
}

const SubMesh& Mesh::GetSubMesh(int index) const
{
    if (index < 0 || index >= subMeshCount())
        throw ArgumentException(
            "Specified sub mesh is out of range. Must be greater or equal to 0 and less than "
            "subMeshCount.");
    return subMeshes_[static_cast<std::size_t>(index)];
}

std::vector<unsigned char> Mesh::Encode() const
{
    ByteWriter w;
    std::uint32_t flags = (normals_.empty() ? 0 : kHasNormals) | (uv_.empty() ? 0 : kHasUVs);
    w.U32(static_cast<std::uint32_t>(vertices_.size()));
    w.U32(flags);
    for (auto& v : vertices_) w.Vec3(v);
    for (auto& n : normals_) w.Vec3(n);
    for (auto& t : uv_) w.Vec2(t);
    w.U32(static_cast<std::uint32_t>(indices_.size()));
    for (auto i : indices_) w.U32(i);
    w.U32(static_cast<std::uint32_t>(subMeshes_.size()));
    for (auto& s : subMeshes_) {
        w.U32(s.indexStart);
        w.U32(s.indexCount);
        w.I32(s.baseVertex);
    }
    return w.Take();
}

std::shared_ptr<Mesh> Mesh::Decode(std::span<const unsigned char> payload, const std::string& name)
{
    ByteReader r(payload, "Mesh '" + name + "'");
    std::uint32_t n = r.Count(12, "vertices");
    std::uint32_t flags = r.U32();
    if (flags & ~(kHasNormals | kHasUVs)) r.Fail("unknown vertex channels");
    std::vector<Vector3> vertices(n), normals;
    for (auto& v : vertices) v = r.Vec3();
    if (flags & kHasNormals) {
        // Dividing what remains, rather than multiplying n by 12 in 32 bits, keeps a huge n from
        // wrapping past the test: 357913942 * 12 would come out as 8.
        if (n > r.remaining() / 12) r.Fail("the normals are cut off");
        normals.resize(n);
        for (auto& v : normals) v = r.Vec3();
    }
    std::vector<Vector2> uv;
    if (flags & kHasUVs) {
        if (n > r.remaining() / 8) r.Fail("the texture coordinates are cut off");
        uv.resize(n);
        for (auto& t : uv) t = r.Vec2();
    }
    std::vector<std::uint32_t> indices(r.Count(4, "indices"));
    for (auto& i : indices) i = r.U32();
    std::vector<SubMesh> subs(r.Count(12, "submeshes"));
    for (auto& s : subs) {
        s.indexStart = r.U32();
        s.indexCount = r.U32();
        s.baseVertex = r.I32();
    }
    if (!r.AtEnd()) r.Fail("unexpected bytes after the submeshes");
    auto mesh = std::make_shared<Mesh>();
    mesh->SetName(name);
    try {
        // The order matters: the later three setters compare against the vertices set here.
        mesh->SetVertices(std::move(vertices));
        mesh->SetNormals(std::move(normals));
        mesh->SetUVs(std::move(uv));
        mesh->SetIndices(std::move(indices), std::move(subs));
    } catch (const ArgumentException& e) {
        r.Fail(e.what());
    }
    return mesh;
}

}  // namespace engine
