// Small scenes drawn by the OpenGL backend at 128 x 128, compared with approved pictures.
#include "GlFixture.h"
#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Texture.h"

using namespace gltest;

namespace {

class GlScene : public ::testing::Test {
protected:
    GlBackend* gl = nullptr;

    void SetUp() override
    {
        RegisterEngineTypes();
        std::string why;
        gl = TryBackend(why);
        if (!gl) GTEST_SKIP() << why;
        Screen::SetResolution(kSide, kSide);
    }

    static std::shared_ptr<Material> Coloured(const std::string& shader, Color c)
    {
        auto m = std::make_shared<Material>(shader);
        m->SetColor("_Color", c);
        return m;
    }
};

// Equal colours up to the rounding of the framebuffer's sRGB conversion.
::testing::AssertionResult Near(Color32 a, Color32 b)
{
    if (std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == b.a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(a.r) << ", " << int(a.g) << ", " << int(a.b) << ", " << int(a.a)
                                         << ") is not (" << int(b.r) << ", " << int(b.g) << ", " << int(b.b) << ", "
                                         << int(b.a) << ")";
}

const Color32 kBackground = Color32::From(Color(0.1f, 0.1f, 0.2f, 1));

const std::vector<std::pair<std::string, TemplateValue>> kSolid = {
    {"clearFlags", static_cast<int>(CameraClearFlags::SolidColor)}, {"backgroundColor", Color(0.1f, 0.1f, 0.2f, 1)}};

TEST_F(GlScene, LitCubeShowsThreeFacesShadedByTheLight)
{
    pipeline::BundleWriter w;
    w.AddMesh("Cube", *CubeMesh());
    w.AddMaterial("Clay", *Coloured("Standard", Color(0.9f, 0.5f, 0.3f)));
    auto scene = LoadScene(
        w, {CameraNode("Eye", {1.3f, 1.2f, -1.7f}, {0, 0, 0}, kSolid), Drawn("Cube", "Cube", "Clay", {0, 0, 0})});
    ASSERT_TRUE(scene);
    DrawFrames(1);
    const auto picture = gl->ReadScreen();
    ExpectMatchesGolden("lit_cube", kSide, kSide, picture);

    // The background where nothing is drawn, and three faces with three levels of light.
    EXPECT_TRUE(Near(At(picture, 2, 2), kBackground));
    const Color32 top = At(picture, 64, 90), left = At(picture, 45, 55), right = At(picture, 80, 50);
    EXPECT_NE(top.r, left.r);
    EXPECT_NE(left.r, right.r);
    for (Color32 face : {top, left, right}) EXPECT_GT(face.r, face.b) << int(face.r) << " " << int(face.b);
}

TEST_F(GlScene, TexturedQuadShowsItsImageTheRightWayUp)
{
    // Four quarters of 8 x 8 texels (bottom row first): red and green along the bottom of
    // the image, blue and white along the top. Sampled with the asset's bilinear filter,
    // each quarter's middle keeps its colour.
    std::vector<Color32> texels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            texels.push_back(y < 8 ? (x < 8 ? Color32(255, 0, 0, 255) : Color32(0, 255, 0, 255))
                                   : (x < 8 ? Color32(0, 0, 255, 255) : Color32(255, 255, 255, 255)));
    pipeline::BundleWriter w;
    w.AddMesh("Quad", *QuadMesh());
    w.AddTexture("Tiles", PngCodec::Encode(16, 16, texels));
    // A material names its texture; the bundle's texture asset of that name is the one drawn.
    Material tiled("Unlit/Texture");
    auto named = std::make_shared<Texture2D>(1, 1);
    named->SetName("Tiles");
    tiled.SetTexture("_MainTex", Ref<Texture>(named));
    w.AddMaterial("Tiled", tiled);
    auto scene =
        LoadScene(w, {CameraNode("Eye", {0, 0, -1.2f}, {0, 0, 0}, kSolid), Drawn("Quad", "Quad", "Tiled", {})});
    ASSERT_TRUE(scene);
    DrawFrames(1);
    const auto picture = gl->ReadScreen();
    ExpectMatchesGolden("textured_quad", kSide, kSide, picture);
    // Unlit: the texels' own colours near each corner of the quad.
    EXPECT_EQ(At(picture, 30, 30), Color32(255, 0, 0, 255));
    EXPECT_EQ(At(picture, 97, 30), Color32(0, 255, 0, 255));
    EXPECT_EQ(At(picture, 30, 97), Color32(0, 0, 255, 255));
    EXPECT_EQ(At(picture, 97, 97), Color32(255, 255, 255, 255));
}

TEST_F(GlScene, ViewportRectAndCullingMasksSplitWhatEachCameraDraws)
{
    // The main camera sees layer 0 only and clears the whole screen; a second one, drawn
    // after it (greater depth), sees layer 8 only in the top right quarter and clears
    // only depth there, so the main camera's picture shows around its objects.
    pipeline::BundleWriter w;
    w.AddMesh("Cube", *CubeMesh());
    w.AddMaterial("Red", *Coloured("Unlit", Color(1, 0, 0)));
    w.AddMaterial("Green", *Coloured("Unlit", Color(0, 1, 0)));
    auto inset =
        std::vector<std::pair<std::string, TemplateValue>>{{"clearFlags", static_cast<int>(CameraClearFlags::Depth)},
                                                           {"rect", Vector4(0.5f, 0.5f, 0.5f, 0.5f)},
                                                           {"cullingMask", 1 << 8},
                                                           {"depth", 1.0f}};
    auto main = kSolid;
    main.push_back({"cullingMask", 1 << 0});
    main.push_back({"depth", 0.0f});
    auto scene =
        LoadScene(w, {CameraNode("Inset", {0, 0, -3}, {0, 0, 0}, inset),
                      CameraNode("Main", {0, 0, -3}, {0, 0, 0}, main), Drawn("RedCube", "Cube", "Red", {-0.6f, 0, 0}),
                      Drawn("GreenCube", "Cube", "Green", {0.6f, 0, 0}, Quaternion::identity(), {1, 1, 1}, 8)});
    ASSERT_TRUE(scene);
    DrawFrames(1);
    const auto picture = gl->ReadScreen();
    ExpectMatchesGolden("viewport_and_mask", kSide, kSide, picture);

    // The main camera: the red cube left of centre, no green one right of it.
    EXPECT_EQ(At(picture, 40, 64), Color32(255, 0, 0, 255));
    EXPECT_TRUE(Near(At(picture, 100, 40), kBackground));
    // The inset (x, y from 64): its own view of the scene at half size, green right of its
    // centre and no red; its cleared depth leaves the main picture's colour around.
    EXPECT_EQ(At(picture, 109, 97), Color32(0, 255, 0, 255));
    EXPECT_TRUE(Near(At(picture, 83, 97), kBackground));
}

}  // namespace

namespace {

// Lays two batches over the screen (and nothing over a camera's picture): a half
// transparent red rectangle over the left half, and a green one over the right half
// drawn through a glyph-like coverage texture and clipped to its bottom right quarter.
class Overlay : public IScreenDrawSource {
public:
    std::vector<std::tuple<const Camera*, int, int>> asked;
    Ref<Texture2D> coverage;

    void FillScreenDraws(const Camera* camera, int width, int height, ScreenDrawList& out) override
    {
        asked.emplace_back(camera, width, height);
        if (camera) return;
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        Rect(out, 0, 0, w / 2, h, 0x800000ffu);
        out.batches.push_back({nullptr, ScreenTextureUse::Colour, 0, 6});
        Rect(out, w / 2, 0, w, h, 0xff00ff00u);
        out.batches.push_back(
            {coverage, ScreenTextureUse::Coverage, 6, 6, true, engine::Rect(w * 0.75f, 0, w / 4, h / 4)});
    }

private:
    static void Rect(ScreenDrawList& out, float x0, float y0, float x1, float y1, std::uint32_t rgba)
    {
        const auto base = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.push_back({x0, y0, 0, 0, rgba});
        out.vertices.push_back({x1, y0, 1, 0, rgba});
        out.vertices.push_back({x1, y1, 1, 1, rgba});
        out.vertices.push_back({x0, y1, 0, 1, rgba});
        out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
};

TEST_F(GlScene, ScreenDrawListsAreBlendedOverThePictureBatchByBatch)
{
    pipeline::BundleWriter w;
    w.AddMesh("Cube", *CubeMesh());
    w.AddMaterial("Red", *Coloured("Unlit", Color(1, 0, 0)));
    auto scene = LoadScene(w, {CameraNode("Eye", {0, 0, -3}, {0, 0, 0}, kSolid)});
    ASSERT_TRUE(scene);
    Overlay overlay;
    // Full coverage in the alpha channel, as a glyph atlas keeps it.
    overlay.coverage = Ref<Texture2D>(std::make_shared<Texture2D>(1, 1, TextureFormat::Alpha8, false));
    overlay.coverage->SetPixel(0, 0, Color(1, 1, 1, 1));
    overlay.coverage->Apply();
    RenderSystem::Instance().AddScreenSource(&overlay);
    DrawFrames(1);
    RenderSystem::Instance().RemoveScreenSource(&overlay);

    // Asked once over the camera's picture, once over the screen, with the target's size.
    const Camera* eye = scene->transform()->Find("Eye")->GetComponent<Camera>().get();
    ASSERT_EQ(overlay.asked.size(), 2u);
    EXPECT_EQ(overlay.asked[0], std::make_tuple(eye, kSide, kSide));
    EXPECT_EQ(overlay.asked[1], std::make_tuple(static_cast<const Camera*>(nullptr), kSide, kSide));

    const auto picture = gl->ReadScreen();
    ExpectMatchesGolden("screen_draws", kSide, kSide, picture);
    const Color32 half = At(picture, 20, 64);
    EXPECT_GT(half.r, 150);  // half red over a dark background
    EXPECT_LT(half.r, 230);
    EXPECT_EQ(At(picture, 120, 8), Color32(0, 255, 0, 255));
    EXPECT_TRUE(Near(At(picture, 80, 64), kBackground));  // outside the clip
}

}  // namespace

namespace {

TEST_F(GlScene, ARenderTextureKeepsWhatTheEngineWroteUnderWhatACameraDrawsWithoutClearing)
{
    pipeline::BundleWriter w;
    w.AddMesh("Cube", *CubeMesh());
    w.AddMaterial("Red", *Coloured("Unlit", Color(1, 0, 0)));
    auto scene = LoadScene(
        w, {CameraNode("Eye", {0, 0, -3}, {0, 0, 0}, {{"clearFlags", static_cast<int>(CameraClearFlags::Nothing)}}),
            Drawn("Cube", "Cube", "Red", {})});
    ASSERT_TRUE(scene);
    auto target = Ref<RenderTexture>(std::make_shared<RenderTexture>(kSide, kSide));
    target->Clear(Color(0, 0, 1, 1));
    scene->transform()->Find("Eye")->GetComponent<Camera>()->SetTargetTexture(target);
    DrawFrames(1);

    // Read as scripts read it: the active render texture into a texture.
    Texture2D image(kSide, kSide, TextureFormat::RGBA32, false);
    RenderTexture::SetActive(target);
    image.ReadPixels(engine::Rect(0, 0, kSide, kSide), 0, 0);
    EXPECT_EQ(image.GetPixel32(64, 64), Color32(255, 0, 0, 255));  // the cube, drawn
    EXPECT_EQ(image.GetPixel32(3, 3), Color32(0, 0, 255, 255));    // the engine's clear, kept

    // A clear by the engine after the frame is what the next frame draws over.
    target->Clear(Color(0, 1, 0, 1));
    DrawFrames(1);
    EXPECT_EQ(target->Pixel(3, 3), Color32(0, 255, 0, 255));
    EXPECT_EQ(target->Pixel(64, 64), Color32(255, 0, 0, 255));
}

TEST_F(GlScene, DeviceCopiesFollowTheirObjects)
{
    pipeline::BundleWriter w;
    w.AddMesh("Cube", *CubeMesh());
    w.AddMaterial("Red", *Coloured("Unlit", Color(1, 0, 0)));
    auto scene = LoadScene(w, {CameraNode("Eye", {0, 0, -3}, {0, 0, 0}, kSolid), Drawn("Cube", "Cube", "Red", {})});
    ASSERT_TRUE(scene);
    DrawFrames(1);
    const std::size_t held = gl->deviceCopies();
    EXPECT_GT(held, 0u);
    EXPECT_EQ(At(gl->ReadScreen(), 64, 64), Color32(255, 0, 0, 255));

    // A mesh changed after its upload is drawn as it is now: half as wide.
    auto cube = scene->transform()->Find("Cube")->GetComponent<MeshFilter>()->sharedMesh;
    std::vector<Vector3> narrow = cube->vertices();
    for (auto& v : narrow) v.x *= 0.5f;
    cube->SetVertices(narrow);
    DrawFrames(2);
    EXPECT_EQ(gl->deviceCopies(), held);
    const auto picture = gl->ReadScreen();
    EXPECT_EQ(At(picture, 64, 64), Color32(255, 0, 0, 255));
    EXPECT_TRUE(Near(At(picture, 64 - 30, 64), kBackground));

    // Once the mesh is destroyed, its copy goes with it.
    Object::Destroy(cube);
    DrawFrames(2);
    EXPECT_EQ(gl->deviceCopies(), held - 1);
}

}  // namespace
