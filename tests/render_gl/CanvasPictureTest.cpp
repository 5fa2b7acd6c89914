// A UI canvas drawn over the camera's picture: a nine-slice frame and texts in the UI font,
// as a template and a sprite from a bundle bring them.
#include "GlFixture.h"
#include "engine/EngineTypes.h"
#include "engine/assets/ImageAssets.h"
#include "engine/core/Application.h"
#include "engine/render/Camera.h"

using namespace gltest;

namespace {

using Fields = std::vector<std::pair<std::string, TemplateValue>>;

TemplateComponent Placed(Vector2 anchorMin, Vector2 anchorMax, Vector2 size, Vector2 position)
{
    return {"RectTransform",
            true,
            {{"anchorMin", anchorMin}, {"anchorMax", anchorMax}, {"sizeDelta", size}, {"anchoredPosition", position}}};
}

TemplateNode UiNode(const std::string& name, int parent, std::vector<TemplateComponent> components)
{
    TemplateNode n;
    n.name = name;
    n.parent = parent;
    n.components = std::move(components);
    return n;
}

// 16 x 16: a dark outline, an orange border five pixels wide, a blue middle.
std::vector<unsigned char> FramePng()
{
    std::vector<Color32> px(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int edge = std::min({x, y, 15 - x, 15 - y});
            px[static_cast<std::size_t>(y * 16 + x)] = edge == 0  ? Color32(40, 20, 0, 255)
                                                       : edge < 5 ? Color32(255, 160, 0, 255)
                                                                  : Color32(40, 60, 160, 255);
        }
    return PngCodec::Encode(16, 16, px);
}

TEST(GlCanvas, NineSliceFrameAndTextsOverTheCamerasPicture)
{
    RegisterEngineTypes();
    std::string why;
    GlBackend* gl = TryBackend(why);
    if (!gl) GTEST_SKIP() << why;
    Screen::SetResolution(kSide, kSide);

    pipeline::BundleWriter w;
    SpriteSettings frame;
    frame.border = Vector4(5, 5, 5, 5);
    w.AddSprite("Frame", FramePng(), frame);
    const Vector2 centre(0.5f, 0.5f);
    // Scene (0), Eye (1), Canvas (2), Frame (3), Title (4), Note (5).
    auto scene = LoadScene(
        w,
        {CameraNode("Eye", {0, 0, -3}, {0, 0, 0},
                    {{"clearFlags", static_cast<int>(CameraClearFlags::SolidColor)},
                     {"backgroundColor", Color(0.1f, 0.1f, 0.2f, 1)}}),
         UiNode("Canvas", 0, {{"RectTransform", true, {}}, {"Canvas", true, {}}}),
         UiNode("Frame", 2,
                {Placed(centre, centre, {112, 56}, {0, 24}),
                 {"Image", true, {{"sprite", TemplateRef::ToAsset("Frame")}, {"type", 1}}}}),
         UiNode(
             "Title", 3,
             {Placed({0, 0}, {1, 1}, {0, 0}, {0, 0}),
              {"Text",
               true,
               {{"text", std::string("Truck 42")}, {"fontSize", 20}, {"alignment", 4}, {"color", Color(1, 1, 1, 1)}}}}),
         UiNode("Note", 2,
                {Placed(centre, centre, {112, 48}, {0, -36}),
                 {"Text",
                  true,
                  {{"text", std::string("A long line of text wraps here.")},
                   {"fontSize", 14},
                   {"color", Color(0.6f, 1, 0.6f, 1)}}}})});
    ASSERT_TRUE(scene);
    DrawFrames(1);
    const auto picture = gl->ReadScreen();
    ExpectMatchesGolden("canvas", kSide, kSide, picture);
    // The frame (8 .. 119 by 60 .. 115) keeps its border five pixels wide however far it
    // is stretched: the outline at x = 8, orange at 10, blue well inside.
    auto near = [](Color32 a, Color32 b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    EXPECT_TRUE(near(At(picture, 8, 88), Color32(40, 20, 0, 255)));
    EXPECT_TRUE(near(At(picture, 10, 88), Color32(255, 160, 0, 255)));
    EXPECT_TRUE(near(At(picture, 10, 64), Color32(255, 160, 0, 255)));
    EXPECT_TRUE(near(At(picture, 40, 72), Color32(40, 60, 160, 255)));
}

}  // namespace
