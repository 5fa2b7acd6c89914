// The lists the UI hands to the render pass, as the engine's registration installs it:
// nine-slice borders, simple, filled and raw images, text layout, canvas order, and what
// is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "UiFixture.h"
#include "engine/EngineTypes.h"
#include "engine/core/Errors.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/CanvasDraws.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFont.h"

using namespace engine;
using uitest::Frame;

namespace {

// One drawn quad reduced to what the tests compare: its bounds on the target and in the texture,
// plus its colour and the texture state of its batch.
struct Quad {
    Rect pos;  // target pixels
    Rect uv;
    std::uint32_t rgba = 0;
    // Null for a graphic without a picture, such as an Image with no sprite.
    Ref<Texture> texture;
    ScreenTextureUse use = ScreenTextureUse::Colour;
};

// Smallest rectangle around the points, whatever their order. The limits start inside out so that
// the first point replaces all four; at least one point is needed for a meaningful result.
Rect Bounds(std::initializer_list<Vector2> points)
{
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (Vector2 p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Every quad of the list, batch by batch in order.
std::vector<Quad> Quads(const ScreenDrawList& list)
{
    std::vector<Quad> out;
    for (const ScreenBatch& b : list.batches) {
        // A quad is two triangles of three indices, so a batch must hold a multiple of six.
        EXPECT_EQ(b.indexCount % 6, 0u);
        for (std::uint32_t i = b.firstIndex; i < b.firstIndex + b.indexCount; i += 6) {
            // Takes the corners from indices 0, 1, 2 and 5 of the six. This relies on 3 and 4
            // repeating corners already named by the others; a different index pattern from the UI
            // would give wrong bounds here.
            const ScreenVertex* v[4] = {&list.vertices[list.indices[i]], &list.vertices[list.indices[i + 1]],
                                        &list.vertices[list.indices[i + 2]], &list.vertices[list.indices[i + 5]]};
            Quad q;
            q.pos = Bounds({{v[0]->x, v[0]->y}, {v[1]->x, v[1]->y}, {v[2]->x, v[2]->y}, {v[3]->x, v[3]->y}});
            q.uv = Bounds({{v[0]->u, v[0]->v}, {v[1]->u, v[1]->v}, {v[2]->u, v[2]->v}, {v[3]->u, v[3]->v}});
            // The first corner's colour stands for the whole quad.
            q.rgba = v[0]->rgba;
            q.texture = b.texture;
            q.use = b.use;
            out.push_back(q);
        }
    }
    return out;
}

void ExpectRect(const Rect& got, const Rect& want, float eps, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
    EXPECT_NEAR(got.width, want.width, eps) << what;
    EXPECT_NEAR(got.height, want.height, eps) << what;
}

// Packs red into the lowest byte and alpha into the highest: Rgba(255, 128, 0) is 0xFF0080FF.
// Alpha is widened to unsigned before its shift, because 255 << 24 does not fit a signed int.
std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    return r | g << 8 | b << 16 | static_cast<std::uint32_t>(a) << 24;
}

// Gives each test a 200 x 100 screen with one canvas on it. A test adds graphics below the canvas,
// Fill collects the draw list from the registered sources, and Quads cuts that list into
// rectangles to compare. At canvas scale 1 one unit is one pixel, and a graphic placed at {0, 0}
// is centred on pixel (100, 50).
class CanvasDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration puts the canvas source into the render system; without it Fill would have
        // nothing to ask and return an empty list.
        RegisterEngineTypes();
        Screen::SetResolution(200, 100);
        canvas = MakeCanvas("Canvas");
        Frame();
    }

    // Returns the RectTransform, since that is what child graphics are parented to; the tests
    // fetch the Canvas from it when they need one.
    static Ref<RectTransform> MakeCanvas(const std::string& name, int sortingOrder = 0)
    {
        auto go = Entity::Create(name);
        auto rt = go->AddComponent<RectTransform>();
        go->AddComponent<Canvas>()->sortingOrder = sortingOrder;
        return rt;
    }

    // What the registered sources lay over the screen (or over one camera's picture).
    static ScreenDrawList Fill(const Camera* camera = nullptr)
    {
        // The sources append to this one list in turn. The target size passed to them has to match
        // the resolution set in SetUp, or the expected pixels no longer hold.
        ScreenDrawList list;
        for (IScreenDrawSource* s : RenderSystem::Instance().screenSources())
            s->FillScreenDraws(camera, 200, 100, list);
        return list;
    }

    // 64 x 64 texture, the sprite its 32 x 32 middle with a border of 4, 6, 8 and 10.
    static Ref<Sprite> BorderedSprite(float pixelsPerUnit = 100)
    {
        auto tex = std::make_shared<Texture2D>(64, 64);
        // The border is given as left, bottom, right, top, as the expected edges of the nine-slice
        // test show. With 100 pixels per unit a border pixel covers one canvas unit; a higher
        // density makes it smaller.
        return Sprite::Create(tex, Rect(16, 16, 32, 32), {0.5f, 0.5f}, pixelsPerUnit, Vector4(4, 6, 8, 10));
    }

    Ref<RectTransform> canvas;
};

TEST_F(CanvasDrawTest, TheEngineRegistrationInstallsOneSourcePerContext)
{
    // SetUp has registered the types already, so this is a repeat, and the direct Install is
    // another. The count must still be one, or the UI would be drawn more than once.
    RegisterEngineTypes();
    CanvasDraws::Install();
    auto& sources = RenderSystem::Instance().screenSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_NE(dynamic_cast<CanvasDraws*>(sources[0]), nullptr);
}

TEST_F(CanvasDrawTest, NineSliceKeepsTheBordersAndShrinksThemTogether)
{
    struct Case {
        const char* name;
        Vector2 size;  // canvas units
        float pixelsPerUnit;
        float canvasScale;
        bool fillCenter;
        // In the plain case the 100 x 50 image covers x 50..150 and y 25..75. The left border of 4
        // puts the next edge at 54, the right one of 8 at 142, the bottom one of 6 at 31 and the
        // top one of 10 at 65.
        float xs[4], ys[4];  // expected edges in target pixels
        int quads;
    };
    // At 200 pixels per unit the borders halve, so the left edge moves from 54 to 52. With canvas
    // scale 2, 40 x 20 units become 80 x 40 pixels and the borders double: 60 + 8 = 68. In the
    // smallest image 4 + 8 must fit into 6, so both halve to 2 and 4 and meet at 97 + 2 = 99,
    // leaving just the four corners.
    const Case cases[] = {
        {"plain", {100, 50}, 100, 1, true, {50, 54, 142, 150}, {25, 31, 65, 75}, 9},
        {"hollow", {100, 50}, 100, 1, false, {50, 54, 142, 150}, {25, 31, 65, 75}, 8},
        {"denser sprite", {100, 50}, 200, 1, true, {50, 52, 146, 150}, {25, 28, 70, 75}, 9},
        {"scaled canvas", {40, 20}, 100, 2, true, {60, 68, 124, 140}, {30, 42, 50, 70}, 9},
        // Borders of 12 and 16 pixels in 6 x 8: halved, and the middle row and column vanish.
        {"too small", {6, 8}, 100, 1, true, {97, 99, 99, 103}, {46, 49, 49, 54}, 4},
    };
    // The texture coordinates of the four edges: the sprite's rectangle and its border.
    const float us[4] = {16 / 64.0f, 20 / 64.0f, 40 / 64.0f, 48 / 64.0f};
    // The sprite runs from texel 16 to 48, so the inner edges are 16 + 6 = 22 and 48 - 10 = 38.
    // These do not change with size or density; only the positions on the target do.
    const float vs[4] = {16 / 64.0f, 22 / 64.0f, 38 / 64.0f, 48 / 64.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The canvas is shared by the cases, so each sets its own scale. UpdateLayout applies it
        // before the image is made and drawn.
        canvas->GetComponent<Canvas>()->SetScaleFactor(c.canvasScale);
        canvas->GetComponent<Canvas>()->UpdateLayout();
        auto image = uitest::MakeImage("Sliced", canvas, {0, 0}, c.size);
        image->sprite = BorderedSprite(c.pixelsPerUnit);
        image->type = Image::Type::Sliced;
        image->fillCenter = c.fillCenter;
        auto quads = Quads(Fill());
        ASSERT_EQ(static_cast<int>(quads.size()), c.quads);
        for (auto& q : quads) {
            // Each quad spans two neighbouring edges along each axis, and shows the same
            // cell of the sprite.
            auto cell = [](float lo, float hi, const float(&edges)[4]) {
                // Tries the three intervals between the four edges. Requiring hi > lo refuses a
                // quad without extent, such as one from 99 to 99 in the smallest image, where two
                // edges coincide.
                for (int i = 0; i < 3; ++i)
                    if (std::abs(lo - edges[i]) < 1e-3f && std::abs(hi - edges[i + 1]) < 1e-3f && hi > lo) return i;
                return -1;
            };
            const int i = cell(q.pos.x, q.pos.xMax(), c.xs), j = cell(q.pos.y, q.pos.yMax(), c.ys);
            ASSERT_GE(i, 0) << q.pos.x << ".." << q.pos.xMax();
            ASSERT_GE(j, 0) << q.pos.y << ".." << q.pos.yMax();
            // The middle cell may appear only when fillCenter is set; together with the count of 8
            // this means the hollow image has its whole frame.
            EXPECT_FALSE(i == 1 && j == 1 && !c.fillCenter);
            ExpectRect(q.uv, Rect(us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]), 1e-5f, "uv");
            EXPECT_EQ(q.texture, Ref<Texture>(image->sprite->texture()));
        }
        // Removed at once, so that the next case's list holds no quads from this one.
        Entity::DestroyImmediate(image->entity());
    }
}

TEST_F(CanvasDrawTest, SimpleFilledAndRawImagesCoverTheirRectangles)
{
    auto sprite = BorderedSprite();
    auto raw = std::make_shared<Texture2D>(8, 8);
    // The sprite's 32 texels starting at 16 in a 64 texel texture: offset 0.25, extent 0.5 on both
    // axes.
    const Rect whole(16 / 64.0f, 16 / 64.0f, 0.5f, 0.5f);
    struct Case {
        const char* name;
        std::function<Ref<Graphic>(Ref<RectTransform>)> make;
        Rect pos, uv;
        Ref<Texture> texture;
    };
    // Builds a factory for one image variant. The type and the setup step are captured by value
    // because they are parameters, gone by the time the returned lambda runs; the sprite is
    // captured by reference and outlives the table.
    auto image = [&](Image::Type type, auto&& setup) {
        return [&, type, setup](Ref<RectTransform> rt) -> Ref<Graphic> {
            auto i = rt->entity()->AddComponent<Image>();
            i->sprite = sprite;
            i->type = type;
            setup(*i);
            return i;
        };
    };
    // Each graphic gets a rectangle of 100 x 50, so the full position is {50, 25, 100, 50}. With
    // the aspect kept, the square sprite shrinks to 50 x 50 and is centred, which moves its left
    // edge to 75. An image without a sprite draws the unit texture rectangle and no texture.
    const Case cases[] = {
        {"no sprite",
         [](Ref<RectTransform> rt) -> Ref<Graphic> { return rt->entity()->AddComponent<Image>(); },
         {50, 25, 100, 50},
         {0, 0, 1, 1},
         nullptr},
        {"simple", image(Image::Type::Simple, [](Image&) {}), {50, 25, 100, 50}, whole, sprite->texture()},
        // A sliced image whose sprite has no border draws whole.
        {"sliced, no border",
         [&](Ref<RectTransform> rt) -> Ref<Graphic> {
             auto i = rt->entity()->AddComponent<Image>();
             i->sprite = Sprite::Create(sprite->texture(), Rect(16, 16, 32, 32));
             i->type = Image::Type::Sliced;
             return i;
         },
         {50, 25, 100, 50},
         whole,
         sprite->texture()},
        {"aspect kept",
         image(Image::Type::Simple, [](Image& i) { i.preserveAspect = true; }),
         {75, 25, 50, 50},
         whole,
         sprite->texture()},
        {"filled from the left",
         image(Image::Type::Filled,
               [](Image& i) {
                   // A quarter shows 25 of 100 pixels and 8 of the sprite's 32 texels: the picture
                   // is cut, not squeezed.
                   i.fillMethod = Image::FillMethod::Horizontal;
                   i.SetFillAmount(0.25f);
               }),
         {50, 25, 25, 50},
         {16 / 64.0f, 16 / 64.0f, 8 / 64.0f, 0.5f},
         sprite->texture()},
        {"filled from the top",
         image(Image::Type::Filled,
               [](Image& i) {
                   i.fillMethod = Image::FillMethod::Vertical;
                   // Origin 1 fills downwards from the top, so half of 50 pixels leaves y 50..75,
                   // and the texture part starts at texel 32, the sprite's middle.
                   i.fillOrigin = 1;
                   i.SetFillAmount(0.5f);
               }),
         {50, 50, 100, 25},
         {16 / 64.0f, 32 / 64.0f, 0.5f, 16 / 64.0f},
         sprite->texture()},
        {"raw image",
         [&](Ref<RectTransform> rt) -> Ref<Graphic> {
             auto i = rt->entity()->AddComponent<RawImage>();
             i->texture = raw;
             i->uvRect = Rect(0.5f, 0.25f, 0.5f, 0.5f);
             return i;
         },
         {50, 25, 100, 50},
         {0.5f, 0.25f, 0.5f, 0.5f},
         raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rt = RectTransform::Create("Graphic", canvas);
        rt->SetSizeDelta({100, 50});
        auto g = c.make(rt);
        // Set after the factory has run, so one colour check serves all variants. The green of 0.5
        // is 127.5 of 255 and must round up to 128.
        g->color = Color(1, 0.5f, 0, 1);
        auto quads = Quads(Fill());
        ASSERT_EQ(quads.size(), 1u);
        ExpectRect(quads[0].pos, c.pos, 1e-3f, "position");
        ExpectRect(quads[0].uv, c.uv, 1e-5f, "uv");
        EXPECT_EQ(quads[0].texture, c.texture);
        EXPECT_EQ(quads[0].rgba, Rgba(255, 128, 0));
        Entity::DestroyImmediate(rt->entity());
    }
}

TEST_F(CanvasDrawTest, TiledImagesRepeatTheSpriteAndCutTheLastTiles)
{
    auto image = uitest::MakeImage("Tiled", canvas, {0, 0}, {80, 40});  // tiles of 32 x 32
    image->sprite = BorderedSprite();
    image->type = Image::Type::Tiled;
    // The image covers x 60..140 and y 30..70. Columns start at 60, 92 and 124 and rows at 30 and
    // 62, so there are 3 * 2 = 6 tiles. They come row by row from the bottom, which makes index 2
    // the end of the first row and 5 the upper right corner.
    auto quads = Quads(Fill());
    ASSERT_EQ(quads.size(), 6u);
    // The last column keeps 16 of 32 pixels, the top row 8: the sprite's first part.
    ExpectRect(quads[2].pos, Rect(124, 30, 16, 32), 1e-3f, "last column");
    ExpectRect(quads[2].uv, Rect(0.25f, 0.25f, 0.25f, 0.5f), 1e-5f, "last column");
    ExpectRect(quads[5].pos, Rect(124, 62, 16, 8), 1e-3f, "corner");
    // 16 of 64 texels give the width 0.25 and 8 of 64 the height 0.125.
    ExpectRect(quads[5].uv, Rect(0.25f, 0.25f, 0.25f, 0.125f), 1e-5f, "corner");
}

// Glyph quads of a text, one per character with a bitmap, with the atlas they come from.
struct LaidOut {
    std::vector<Quad> quads;
    // Stays null when there is no default font.
    const UiFont::Atlas* atlas = nullptr;
};

// Adds a single text to the fixture's canvas. Lay replaces that text and returns its glyph quads
// with the atlas they should come from; Advance and Pen turn the atlas's measurements into
// expected positions, so the checks do not depend on one font's numbers.
class TextDrawTest : public CanvasDrawTest {
protected:
    LaidOut Lay(const std::string& s, Vector2 size, Text::Anchor anchor = Text::Anchor::UpperLeft,
                Text::HorizontalWrapMode wrap = Text::HorizontalWrapMode::Wrap,
                Text::VerticalWrapMode vertical = Text::VerticalWrapMode::Truncate)
    {
        // Clears the text of an earlier call, whose glyphs would otherwise be mixed into this
        // result.
        if (text) Entity::DestroyImmediate(text->entity());
        auto rt = RectTransform::Create("Text", canvas);
        rt->SetSizeDelta(size);
        text = rt->entity()->AddComponent<Text>();
        text->text = s;
        text->fontSize = 20;
        text->alignment = anchor;
        text->horizontalOverflow = wrap;
        text->verticalOverflow = vertical;
        LaidOut out;
        out.quads = Quads(Fill());
        // Looks up the atlas by the text's size on the target, 20 units times the canvas scale,
        // rounded: 20 at scale 1 and 40 at scale 2.
        UiFont* font = UiFont::Default();
        EXPECT_NE(font, nullptr) << "the UI font is missing";
        if (font)
            out.atlas =
                &font->AtlasFor(static_cast<int>(std::lround(20 * canvas->GetComponent<Canvas>()->scaleFactor())));
        return out;
    }
    // Advance of a run of characters, in atlas pixels.
    static float Advance(const UiFont::Atlas& a, std::u32string_view s)
    {
        // A plain sum of advances, so the expected positions allow for no kerning between pairs.
        float w = 0;
        for (char32_t c : s) w += a.Find(c).advance;
        return w;
    }
    // Where the pen stood for the quad of character c: its left edge less the bearing.
    static Vector2 Pen(const UiFont::Atlas& a, const Quad& q, char32_t c, float k = 1)
    {
        // Undoes the glyph's bearing, which lets glyphs of different shapes be compared on one
        // baseline. The factor k turns atlas pixels into target pixels and stays 1 where the two
        // match.
        const auto& g = a.Find(c);
        return {q.pos.x - g.left * k, q.pos.y - g.bottom * k};
    }

    Ref<Text> text;
};

TEST_F(TextDrawTest, GlyphsAdvanceAlongALineFromTheAtlas)
{
    // The box of 150 x 40 covers x 25..175 and y 30..70, which gives the 25 and 70 expected below.
    auto laid = Lay("Tab", {150, 40});
    ASSERT_EQ(laid.quads.size(), 3u);
    const auto& a = *laid.atlas;
    for (auto& q : laid.quads) {
        EXPECT_EQ(q.texture, Ref<Texture>(a.texture));
        // The atlas holds coverage rather than colour, so the render pass has to be told to treat
        // it differently from a picture.
        EXPECT_EQ(q.use, ScreenTextureUse::Coverage);
        EXPECT_EQ(q.rgba, Rgba(255, 255, 255));
    }
    // Upper left: the first pen at the rectangle's left edge, the baseline an ascender
    // below its top; each pen one advance on, on the same baseline.
    const Vector2 first = Pen(a, laid.quads[0], U'T');
    EXPECT_NEAR(first.x, 25, 1e-3f);
    EXPECT_NEAR(first.y, 70 - a.ascender, 1e-3f);
    const Vector2 third = Pen(a, laid.quads[2], U'b');
    EXPECT_NEAR(third.x - first.x, Advance(a, U"Ta"), 1e-3f);
    EXPECT_NEAR(third.y, first.y, 1e-3f);
    // Glyph quads are the atlas's bitmaps one to one at scale 1.
    const auto& g = a.Find(U'b');
    EXPECT_NEAR(laid.quads[2].pos.width, g.atlas.width, 1e-3f);
    EXPECT_NEAR(laid.quads[2].pos.height, g.atlas.height, 1e-3f);
    EXPECT_NEAR(laid.quads[2].uv.width * a.texture->width(), g.atlas.width, 1e-3f);
}

TEST_F(TextDrawTest, LinesBreakAtWordsAtCharactersAndAtLineFeeds)
{
    UiFont* font = UiFont::Default();
    ASSERT_NE(font, nullptr);
    const auto& a = font->AtlasFor(20);
    struct Case {
        const char* name;
        std::string text;
        float width;
        Text::HorizontalWrapMode wrap;
        std::vector<std::u32string> lines;  // as drawn (a space draws no quad)
    };
    using W = Text::HorizontalWrapMode;
    // One pixel to spare, so that rounding cannot push out a word that just fits; it is still too
    // little for a third word.
    const float two = Advance(a, U"ab ab") + 1;
    // Lines break at spaces first, and the space at the break takes no part in the next line. A
    // word wider than the box is cut between characters, but starts on a fresh line if something
    // stands before it. An empty line between two line feeds draws nothing and still takes its
    // line height.
    const Case cases[] = {
        {"words", "ab ab ab", two, W::Wrap, {U"ab ab", U"ab"}},
        {"overflow", "ab ab ab", two, W::Overflow, {U"ab ab ab"}},
        {"a long word", "abcdefg", Advance(a, U"abc") + 1, W::Wrap, {U"abc", U"def", U"g"}},
        {"line feeds", "a\n\nb", 150, W::Overflow, {U"a", U"", U"b"}},
        {"a word after a break", "ab abcdefg", Advance(a, U"abc") + 1, W::Wrap, {U"ab", U"abc", U"def", U"g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rectangle spans 100 -+ width / 2 and -50 .. 150; every line starts at its
        // left edge, a line height below the last.
        auto laid = Lay(c.text, {c.width, 200}, Text::Anchor::UpperLeft, c.wrap);
        // Counts quads separately from characters, because spaces move the pen without drawing.
        std::size_t next = 0;
        for (std::size_t l = 0; l < c.lines.size(); ++l) {
            const float baseline = 150 - a.ascender - static_cast<float>(l) * a.lineHeight;
            float pen = 100 - c.width / 2;
            for (char32_t ch : c.lines[l]) {
                if (ch == U' ') {
                    pen += a.Find(ch).advance;
                    continue;
                }
                // Fatal, since the next step indexes the list: too few glyphs end the test here
                // instead of reading past the end.
                ASSERT_LT(next, laid.quads.size());
                Vector2 p = Pen(a, laid.quads[next++], ch);
                EXPECT_NEAR(p.y, baseline, 1e-3f) << "line " << l;
                EXPECT_NEAR(p.x, pen, 1e-3f) << "line " << l;
                pen += a.Find(ch).advance;
            }
        }
        // Catches surplus quads, such as a drawn space or a character repeated at a break.
        EXPECT_EQ(next, laid.quads.size());
    }
}

TEST_F(TextDrawTest, AlignmentPlacesTheBlockAndTruncationDropsLinesThatDoNotFit)
{
    UiFont* font = UiFont::Default();
    ASSERT_NE(font, nullptr);
    const auto& a = font->AtlasFor(20);
    const Rect r(25, 20, 150, 60);  // the text's rectangle on the screen
    const float w = Advance(a, U"ab");
    struct Case {
        Text::Anchor anchor;
        float penX;      // of the first line
        float baseline;  // of the first line
    };
    using A = Text::Anchor;
    const float h = 2 * a.lineHeight;  // two lines
    // The offsets are rounded to whole pixels before the ascender is taken off. If the line height
    // were 24, h would be 48 and the centred block's top would lie at 20 + (60 + 48) / 2 = 74, six
    // pixels below the rectangle's top at 80.
    const Case cases[] = {
        {A::UpperLeft, r.x, r.yMax() - a.ascender},
        {A::MiddleCenter, r.x + std::round((r.width - w) / 2), r.y + std::round((r.height + h) / 2) - a.ascender},
        {A::LowerRight, r.x + std::round(r.width - w), r.y + std::round(h) - a.ascender},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        auto laid = Lay("ab\nab", r.size(), c.anchor);
        ASSERT_EQ(laid.quads.size(), 4u);
        Vector2 p = Pen(a, laid.quads[0], U'a');
        EXPECT_NEAR(p.x, c.penX, 1e-3f);
        EXPECT_NEAR(p.y, c.baseline, 1e-3f);
        // Each line has two glyphs, so quad 2 opens the second line.
        EXPECT_NEAR(Pen(a, laid.quads[2], U'a').y, c.baseline - a.lineHeight, 1e-3f);
    }

    // One line and a half of room: truncation keeps the whole line only; overflow draws both.
    const Vector2 room(150, a.lineHeight * 1.5f);
    EXPECT_EQ(Lay("ab\nab", room, A::UpperLeft).quads.size(), 2u);
    EXPECT_EQ(Lay("ab\nab", room, A::UpperLeft, Text::HorizontalWrapMode::Wrap, Text::VerticalWrapMode::Overflow)
                  .quads.size(),
              4u);
}

TEST_F(TextDrawTest, TextIsRasterisedAtItsSizeOnTheTarget)
{
    // A canvas scaled by 2 draws a 20-unit text from the 40-pixel atlas, pixel for pixel.
    canvas->GetComponent<Canvas>()->SetScaleFactor(2);
    canvas->GetComponent<Canvas>()->UpdateLayout();
    auto laid = Lay("b", {60, 40});
    ASSERT_EQ(laid.quads.size(), 1u);
    // Fatal because the sizes below make sense only for the 40 pixel atlas.
    ASSERT_EQ(laid.atlas->pixelSize, 40);
    EXPECT_EQ(laid.quads[0].texture, Ref<Texture>(laid.atlas->texture));
    const auto& g = laid.atlas->Find(U'b');
    EXPECT_NEAR(laid.quads[0].pos.width, g.atlas.width, 1e-3f);
    EXPECT_NEAR(laid.quads[0].pos.height, g.atlas.height, 1e-3f);
    // Characters outside the atlas draw as the missing-glyph box.
    auto box = Lay("\xe4\xb8\xad", {60, 40});
    // The three bytes form one UTF-8 character, so a single box is expected, not one per byte.
    ASSERT_EQ(box.quads.size(), 1u);
    EXPECT_NEAR(box.quads[0].pos.width, laid.atlas->missing.atlas.width, 1e-3f);
}

TEST(UiFontTest, AFontThatCannotBeReadIsAClearError)
{
    struct Case {
        std::string path;
        std::string says;
    };
    // Covers a path that does not exist, a directory, and a readable file with other content. The
    // first two share a message; the third gets its own because the file opens but FreeType
    // rejects it.
    const Case cases[] = {
        {"/nonexistent/font.ttf", "no font file at /nonexistent/font.ttf"},
        {TRUCK_TESTDATA_DIR, "no font file at"},
        {std::string(TRUCK_TESTDATA_DIR) + "/../CMakeLists.txt", "is not a font FreeType reads"},
    };
    for (const Case& c : cases) {
        try {
            UiFont::Open(c.path);
            // Reached only if Open returns normally, which counts as a failure for each of these
            // paths.
            ADD_FAILURE() << c.path << " opened";
        } catch (const IOException& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    auto font = UiFont::Open(UiFont::kDefaultPath);
    // A request above the limit yields an atlas of the largest size, not an error, so callers must
    // read pixelSize to learn what they got.
    const auto& atlas = font->AtlasFor(1000);
    EXPECT_EQ(atlas.pixelSize, UiFont::kMaxPixelSize);
    EXPECT_EQ(atlas.texture->format(), TextureFormat::Alpha8);
}

TEST_F(CanvasDrawTest, CanvasesDrawInSortingOrderThenInTheOrderTheyWereEnabled)
{
    // The fixture's canvas goes, so that A, B and C alone decide the order.
    Entity::DestroyImmediate(canvas->entity());
    // Writes a number into the red channel as an identity tag. It comes back from the lowest byte
    // of the packed colour, so the drawing order can be read as a list of numbers.
    auto marked = [](const Ref<RectTransform>& parent, std::uint8_t mark) {
        auto i = uitest::MakeImage("Mark", parent, {0, 0}, {10, 10});
        i->color = Color32(mark, 0, 0, 255).ToColor();
        return i;
    };
    auto a = MakeCanvas("A", 1), b = MakeCanvas("B", 0), c = MakeCanvas("C", 0);
    marked(a, 1);
    marked(b, 2);
    marked(c, 3);
    // A canvas nested in C: drawn in its parent's place, or on its own when it overrides
    // sorting.
    auto nested = RectTransform::Create("Nested", c);
    nested->entity()->AddComponent<Canvas>();
    marked(nested, 4);
    marked(c, 5);
    Frame();
    auto order = [] {
        std::vector<int> marks;
        for (auto& q : Quads(Fill())) marks.push_back(static_cast<int>(q.rgba & 0xff));
        return marks;
    };
    // A was created first but has order 1 and comes last. B and C tie at 0 and keep the order of
    // their creation, and the nested canvas (4) sits between its parent's own marks 3 and 5.
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 4, 5, 1}));
    // Takes effect with no frame in between, so the order has to be worked out when the list is
    // filled.
    a->GetComponent<Canvas>()->sortingOrder = -1;
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4, 5}));
    auto nc = nested->GetComponent<Canvas>();
    // With its own order of -2 the nested canvas goes before A at -1, while mark 5 stays behind
    // with C.
    nc->overrideSorting = true;
    nc->sortingOrder = -2;
    EXPECT_EQ(order(), (std::vector<int>{4, 1, 2, 3, 5}));
    // Enabled again, B comes after C among the canvases of order 0.
    b->GetComponent<Canvas>()->SetEnabled(false);
    b->GetComponent<Canvas>()->SetEnabled(true);
    EXPECT_EQ(order(), (std::vector<int>{4, 1, 3, 5, 2}));
    // Quads of one texture share a batch.
    EXPECT_EQ(Fill().batches.size(), 1u);
}

TEST_F(CanvasDrawTest, CameraCanvasesDrawOverTheirCameraOnly)
{
    auto cam = Entity::Create("Camera")->AddComponent<Camera>();
    cam->SetRect(Rect(0.5f, 0, 0.5f, 1));
    auto cc = canvas->GetComponent<Canvas>();
    cc->renderMode = RenderMode::ScreenSpaceCamera;
    cc->worldCamera = cam;
    cc->planeDistance = 10;
    auto full = RectTransform::Create("Full", canvas);
    // Anchors at opposite corners with no extra size stretch the image over the whole canvas, so
    // its quad shows the area the canvas was given.
    full->SetAnchorMin({0, 0});
    full->SetAnchorMax({1, 1});
    full->SetSizeDelta({0, 0});
    full->entity()->AddComponent<Image>();
    Frame();
    EXPECT_TRUE(Fill().vertices.empty());
    auto quads = Quads(Fill(cam.get()));
    ASSERT_EQ(quads.size(), 1u);
    // The camera's rectangle is the right half of 200 x 100 pixels, so the canvas starts at x 100
    // and is 100 wide.
    ExpectRect(quads[0].pos, Rect(100, 0, 100, 100), 1e-2f, "the camera's part of the screen");
    // A world-space canvas is not drawn by either.
    cc->renderMode = RenderMode::WorldSpace;
    EXPECT_TRUE(Fill().vertices.empty());
    EXPECT_TRUE(Fill(cam.get()).vertices.empty());
}

TEST_F(CanvasDrawTest, OnlyActiveEnabledGraphicsWithAlphaDraw)
{
    struct Case {
        const char* name;
        std::function<void(Image&, RectTransform& parent)> hide;
    };
    // Each entry hides the image in one way, except the first, which proves that the image draws
    // when nothing is done to it.
    const Case cases[] = {
        {"shown", [](Image&, RectTransform&) {}},
        {"disabled", [](Image& i, RectTransform&) { i.SetEnabled(false); }},
        {"inactive object", [](Image& i, RectTransform&) { i.entity()->SetActive(false); }},
        {"inactive parent", [](Image&, RectTransform& p) { p.entity()->SetActive(false); }},
        {"transparent", [](Image& i, RectTransform&) { i.color.a = 0; }},
        {"canvas disabled", [this](Image&, RectTransform&) { canvas->GetComponent<Canvas>()->SetEnabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the one change that outlasts a case; the others act on objects built anew each
        // round.
        canvas->GetComponent<Canvas>()->SetEnabled(true);
        // A level between canvas and image, so that deactivating it hides the image and leaves the
        // label, which hangs directly below the canvas.
        auto parent = RectTransform::Create("Parent", canvas);
        auto image = uitest::MakeImage("Image", parent, {0, 0}, {10, 10});
        // A text beside it stays drawn whatever happens to the image.
        auto label = RectTransform::Create("Label", canvas);
        label->entity()->AddComponent<Text>()->text = "x";
        c.hide(*image, *parent);
        // Read after the hiding step, because a disabled canvas takes the label with it and the
        // expected glyph count falls from 1 to 0.
        const bool canvasOn = canvas->GetComponent<Canvas>()->enabled();
        const bool shown = std::string(c.name) == "shown";
        auto quads = Quads(Fill());
        // The image has no sprite and so no texture, while glyphs carry their atlas; that tells
        // the two kinds of quad apart.
        const auto images = std::count_if(quads.begin(), quads.end(), [](const Quad& q) { return !q.texture; });
        EXPECT_EQ(images, shown ? 1 : 0);
        EXPECT_EQ(quads.size() - static_cast<std::size_t>(images), canvasOn ? 1u : 0u);
        Entity::DestroyImmediate(parent->entity());
        Entity::DestroyImmediate(label->entity());
    }
}

}  // namespace
