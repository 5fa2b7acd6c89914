#pragma once
// Pictures drawn by the OpenGL backend, compared with approved images in
// tests/data/render_gl. Scenes come as content brings them: templates, meshes, materials
// and textures in bundles written by the pipeline, instanced from the bundles.
//
// Approving new pictures: run the tests with TRUCK_UPDATE_GOLDEN=1; each comparison then
// writes the picture it got over the approved one (look at them before checking them in).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Template.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/render/Mesh.h"
#include "engine/render/PngCodec.h"
#include "engine/render/gl/GlBackend.h"
#include "pipeline/BundleWriter.h"

namespace gltest {

using namespace engine;

constexpr int kSide = 128;

// The backend installed in the current context, or null with the reason.
inline GlBackend* TryBackend(std::string& why)
{
    try {
        return &GlBackend::Install();
    } catch (const RenderDeviceUnavailable& e) {
        why = e.what();
        return nullptr;
    }
}

inline void DrawFrames(int n = 1)
{
    for (int i = 0; i < n; ++i) World::Instance().Step(1.0f / 30);
}

inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rasterisers differ in the pixels an edge just touches and in the last step of sRGB
// conversion, texture filtering and lighting. A pixel matches when every channel is within
// kChannelTolerance of the approved one; up to kEdgeShare of the pixels (the edges of the
// shapes) may differ by more. A wrong colour, a shape moved by a pixel along its whole
// edge, or a missing object is far beyond both.
constexpr int kChannelTolerance = 6;
constexpr double kEdgeShare = 0.005;

inline void ExpectMatchesGolden(const std::string& name, int width, int height, const std::vector<Color32>& pixels)
{
    const auto golden = std::filesystem::path(TRUCK_TESTDATA_DIR) / "render_gl" / (name + ".png");
    if (std::getenv("TRUCK_UPDATE_GOLDEN")) {
        const auto png = PngCodec::Encode(width, height, pixels);
        std::ofstream(golden, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        GTEST_SKIP() << "wrote " << golden;
    }
    PngImage approved;
    std::string why;
    ASSERT_TRUE(PngCodec::Decode(ReadBytes(golden), approved, &why)) << golden << ": " << why;
    ASSERT_EQ(approved.width, width);
    ASSERT_EQ(approved.height, height);
    ASSERT_EQ(pixels.size(), approved.pixels.size());
    std::size_t off = 0;
    int worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Color32 a = pixels[i], b = approved.pixels[i];
        const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        worst = std::max(worst, d);
        if (d > kChannelTolerance) ++off;
    }
    if (off > static_cast<std::size_t>(kEdgeShare * static_cast<double>(pixels.size()))) {
        const auto actual = std::filesystem::path(::testing::TempDir()) / (name + ".actual.png");
        const auto png = PngCodec::Encode(width, height, pixels);
        std::ofstream(actual, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        ADD_FAILURE() << name << ": " << off << " pixels differ from " << golden << " (worst by " << worst
                      << "); the picture drawn is " << actual;
    }
}

// The pixel at (x, y), bottom row first.
inline Color32 At(const std::vector<Color32>& pixels, int x, int y, int width = kSide)
{
    return pixels[static_cast<std::size_t>(y) * width + x];
}

// A unit cube centred on its origin, each face with its own normals and texture corners.
inline std::shared_ptr<Mesh> CubeMesh()
{
    auto m = std::make_shared<Mesh>();
    std::vector<Vector3> v, n;
    std::vector<Vector2> uv;
    std::vector<std::uint32_t> idx;
    const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& f : axes) {
        const Vector3 u = std::abs(f.y) > 0 ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
        const Vector3 w = Vector3::Cross(f, u);
        const auto base = static_cast<std::uint32_t>(v.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (auto& c : corners) {
            v.push_back(f * 0.5f + u * (0.5f * c[0]) + w * (0.5f * c[1]));
            n.push_back(f);
            uv.emplace_back((c[0] + 1) / 2, (c[1] + 1) / 2);
        }
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    m->SetVertices(v);
    m->SetNormals(n);
    m->SetUVs(uv);
    m->SetTriangles(idx);
    return m;
}

// A square of side 1 in the xy plane, facing -z, texture (0, 0) at its bottom left.
inline std::shared_ptr<Mesh> QuadMesh()
{
    auto m = std::make_shared<Mesh>();
    m->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    m->SetNormals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
    m->SetUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m->SetTriangles({0, 1, 2, 0, 2, 3});
    return m;
}

// A node drawing `mesh` with `material` (assets of the bundle).
inline TemplateNode Drawn(const std::string& name, const std::string& mesh, const std::string& material, Vector3 at,
                          Quaternion rotation = Quaternion::identity(), Vector3 scale = {1, 1, 1}, int layer = 0)
{
    TemplateNode n;
    n.name = name;
    n.parent = 0;
    n.position = at;
    n.rotation = rotation;
    n.scale = scale;
    n.layer = layer;
    n.components.push_back({"MeshFilter", true, {{"sharedMesh", TemplateRef::ToAsset(mesh)}}});
    n.components.push_back({"MeshRenderer",
                            true,
                            {{"meshName", mesh},
                             {"materialName", material},
                             {"sharedMaterial", TemplateRef::ToAsset(material)},
                             {"localBounds.extents", Vector3(0.5f, 0.5f, 0.5f)}}});
    return n;
}

// A camera node at `at` looking at `target`, with the Camera fields given.
inline TemplateNode CameraNode(const std::string& name, Vector3 at, Vector3 target,
                               std::vector<std::pair<std::string, TemplateValue>> fields)
{
    TemplateNode n;
    n.name = name;
    n.parent = 0;
    n.position = at;
    n.rotation = Quaternion::LookRotation(target - at);
    n.components.push_back({"Camera", true, std::move(fields)});
    return n;
}

// The scene as one template (a root holding the nodes) in a bundle with its assets,
// loaded and instanced; the copy's root.
inline Ref<Entity> LoadScene(pipeline::BundleWriter& w, std::vector<TemplateNode> nodes)
{
    TemplateDesc d;
    TemplateNode root;
    root.name = "Scene";
    d.nodes.push_back(root);
    for (auto& n : nodes) d.nodes.push_back(std::move(n));
    w.AddTemplate("Scene", d);
    auto bytes = w.Write();
    auto bundle = AssetBundle::LoadFromMemory(bytes);
    if (!bundle) return nullptr;
    return Entity::Instantiate(bundle->LoadAsset<Entity>("Scene"));
}

}  // namespace gltest
