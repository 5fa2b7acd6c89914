// Scenes that need the rest of the system: the instanced scenery read from "road.bin" and
// loaded through the bundle manager, and the screenshot component saving a camera's picture.
#include "GlFixture.h"
#include "content/ContentFixture.h"
#include "content/InstantiateBehaviour.h"
#include "engine/core/Input.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Texture.h"
#include "ui/SaveRenderTexture.h"

using namespace contenttest;
using gltest::At;
using gltest::kSide;

namespace {

class GlContent : public ContentFixture {
protected:
    engine::GlBackend* gl = nullptr;

    void SetUp() override
    {
        ContentFixture::SetUp();
        std::string why;
        gl = gltest::TryBackend(why);
        if (!gl) GTEST_SKIP() << why;
        engine::Screen::SetResolution(kSide, kSide);
    }
};

// The box model (kept out of sight where the template places it) and its instancing
// material, as the scenery's bundles bring them.
std::vector<BundleSpec> BoxScenery()
{
    engine::TemplateDesc d;
    engine::TemplateNode root = gltest::Drawn("Box", "BoxMesh", "BoxInstanced", {0, -500, 0});
    root.parent = -1;
    // The copy's renderer takes the batch's material once it is loaded.
    root.components[1].fields.erase(root.components[1].fields.begin() + 2);
    d.nodes = {root};
    pipeline::BundleWriter model;
    model.AddTemplate("Box", d);
    model.AddMesh("BoxMesh", *gltest::CubeMesh());
    engine::Material instanced("Instanced/Indirect");
    instanced.SetColor("_Color", engine::Color(0.35f, 0.7f, 0.3f));
    pipeline::BundleWriter material;
    material.AddMaterial("BoxInstanced", instanced);
    return {{"Assets/Models/Box.entity", "box.ab", {}, 1, model.Write()},
            {"Assets/Materials/BoxInstanced.mat", "boxinstanced.ab", {}, 1, material.Write()}};
}

TEST_F(GlContent, HundredInstancedBoxesFromTheSceneryFileInOneDraw)
{
    Ship(BoxScenery());
    // A 10 x 10 grid on the ground, each box turned and sized by its placement.
    json placements = json::array();
    for (int i = 0; i < 100; ++i) {
        const float x = static_cast<float>(i % 10) * 2 - 9, z = static_cast<float>(i / 10) * 2 - 9;
        const float s = 0.6f + 0.04f * static_cast<float>(i % 7);
        placements.push_back({{"position", {x, s / 2, z}}, {"eulerAngles", {0, 9 * i, 0}}, {"scale", {s, s, s}}});
    }
    WriteSceneryFile(json::array({{{"m_transforms", placements},
                                   {"m_model_path", "Assets/Models/Box.entity"},
                                   {"m_mat_path", "Assets/Materials/BoxInstanced.mat"},
                                   {"center", {0, 0, 0}},
                                   {"size", {20, 2, 20}}}}));
    pipeline::BundleWriter eye;
    auto camera = gltest::LoadScene(
        eye, {gltest::CameraNode("Eye", {0, 14, -16}, {0, 0, 0},
                                 {{"clearFlags", static_cast<int>(engine::CameraClearFlags::SolidColor)},
                                  {"backgroundColor", engine::Color(0.1f, 0.1f, 0.2f, 1)}})});
    ASSERT_TRUE(camera);
    auto manager = NewManager("Scenery");
    manager->CancelInvoke("CheckUnusedBundle");
    auto scenery = manager->entity()->AddComponent<InstantiateBehaviour>();
    scenery->m_bounds = engine::Bounds({0, 0, 0}, {22, 4, 22});
    RunUntil([&] { return scenery->m_data.size() == 1; });
    ASSERT_EQ(scenery->m_data.size(), 1u);
    Frames(1);

    // The picture is the one instanced draw: no renderer is in view.
    std::size_t drawn = 0;
    for (auto& d : engine::RenderSystem::Instance().draws()) {
        EXPECT_EQ(d.kind, engine::DrawKind::MeshInstancedIndirect);
        ++drawn;
    }
    EXPECT_EQ(drawn, 1u);
    const auto picture = gl->ReadScreen();
    gltest::ExpectMatchesGolden("instanced_boxes", kSide, kSide, picture);
    // Every box is drawn: the green covers far more than a few boxes would.
    int green = 0;
    for (auto p : picture)
        if (p.g > p.r + 30 && p.g > p.b + 30) ++green;
    EXPECT_GT(green, 1500);
}

TEST_F(GlContent, TheScreenshotFileHoldsWhatTheCameraDrew)
{
    pipeline::BundleWriter w;
    w.AddMesh("Cube", *gltest::CubeMesh());
    auto clay = std::make_shared<engine::Material>("Standard");
    clay->SetColor("_Color", engine::Color(0.9f, 0.5f, 0.3f));
    w.AddMaterial("Clay", *clay);
    auto scene = gltest::LoadScene(
        w, {gltest::CameraNode("MapCamera", {1.3f, 1.2f, -1.7f}, {0, 0, 0},
                               {{"clearFlags", static_cast<int>(engine::CameraClearFlags::SolidColor)},
                                {"backgroundColor", engine::Color(0.1f, 0.1f, 0.2f, 1)}}),
            gltest::Drawn("Cube", "Cube", "Clay", {0, 0, 0})});
    ASSERT_TRUE(scene);
    auto camera = scene->transform()->Find("MapCamera")->GetComponent<engine::Camera>();
    auto target = engine::Ref<engine::RenderTexture>(std::make_shared<engine::RenderTexture>(kSide, kSide));
    camera->SetTargetTexture(target);
    camera->entity()->AddComponent<SaveRenderTexture>();
    Frames(1);
    // The key's release saves, in the frame after the picture was drawn.
    engine::Input::PressKey(engine::KeyCode::S);
    Frames(1);
    engine::Input::ReleaseKey(engine::KeyCode::S);
    Frames(1);

    engine::PngImage saved;
    ASSERT_TRUE(engine::PngCodec::Decode(gltest::ReadBytes(persistent / "screenshots" / "MapCamera.png"), saved));
    ASSERT_EQ(saved.width, kSide);
    ASSERT_EQ(saved.height, kSide);
    EXPECT_EQ(saved.pixels, gl->ReadCamera(*camera));
    // It is the lit cube's picture, the same as on the screen in the other test.
    gltest::ExpectMatchesGolden("lit_cube", kSide, kSide, saved.pixels);
    EXPECT_TRUE(Logged("保存完成"));
}

}  // namespace
