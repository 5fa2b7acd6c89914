#include "engine/ui/CanvasDraws.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFont.h"

namespace engine {

namespace {

std::uint32_t PackColour(const Color& c)
{
    Color32 q = Color32::From(c);
    return static_cast<std::uint32_t>(q.r) | static_cast<std::uint32_t>(q.g) << 8 |
           static_cast<std::uint32_t>(q.b) << 16 | static_cast<std::uint32_t>(q.a) << 24;
}

// UTF-8 to code points; a byte that does not start a well-formed character stands for
// itself, so that broken text still shows where it breaks.
std::vector<char32_t> CodePoints(std::string_view s)
{
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b >= 0xf0 && b < 0xf8 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
        char32_t c = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0fu : extra == 1 ? b & 0x1fu : b;
        bool ok = b < 0x80 || extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + static_cast<std::size_t>(k) >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3fu);
        }
        if (!ok) {
            out.push_back(b);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Writes one graphic's quads: local rectangle coordinates in, target pixels out.
class QuadWriter {
public:
    QuadWriter(ScreenDrawList& out, const Camera* camera) : out_(out), camera_(camera) {}

    // The next quads are a graphic's: its placement and colour.
    void Begin(const Transform& t, const Color& colour)
    {
        matrix_ = t.localToWorldMatrix();
        rgba_ = PackColour(colour);
    }

    // The next quads show this texture: they join the last batch when it shows it too.
    void Use(const Ref<Texture>& texture, ScreenTextureUse use)
    {
        auto& batches = out_.batches;
        if (!batches.empty() && batches.back().texture == texture && batches.back().use == use) return;
        ScreenBatch b;
        b.texture = texture;
        b.use = use;
        b.firstIndex = static_cast<std::uint32_t>(out_.indices.size());
        batches.push_back(std::move(b));
    }

    Vector2 ToTarget(Vector2 local) const
    {
        Vector3 world = matrix_.MultiplyPoint3x4({local.x, local.y, 0});
        if (!camera_) return {world.x, world.y};
        Vector3 s = camera_->WorldToScreenPoint(world);
        return {s.x, s.y};
    }

    // An axis-aligned rectangle of local space, from (x0, y0) to (x1, y1), showing the
    // texture from (u0, v0) to (u1, v1). Empty rectangles are left out.
    void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
    {
        if (!(x1 > x0) || !(y1 > y0)) return;
        const auto base = static_cast<std::uint32_t>(out_.vertices.size());
        const Vector2 corners[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        const Vector2 uvs[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
        for (int i = 0; i < 4; ++i) {
            Vector2 p = ToTarget(corners[i]);
            out_.vertices.push_back({p.x, p.y, uvs[i].x, uvs[i].y, rgba_});
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) out_.indices.push_back(base + i);
        out_.batches.back().indexCount += 6;
    }

private:
    ScreenDrawList& out_;
    const Camera* camera_;
    Matrix4x4 matrix_;
    std::uint32_t rgba_ = 0xffffffffu;
};

struct SpriteUv {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    float texelU = 0, texelV = 0;  // one texture pixel
};

SpriteUv UvOf(const Sprite& s)
{
    const auto& tex = s.texture();
    const float w = static_cast<float>(tex->width()), h = static_cast<float>(tex->height());
    const Rect r = s.textureRect();
    return {r.x / w, r.y / h, r.xMax() / w, r.yMax() / h, 1.0f / w, 1.0f / h};
}

// The sprite's aspect fitted into the rectangle, placed by the pivot along the side with
// room to spare.
Rect PreserveAspect(Rect r, const Sprite& s, Vector2 pivot)
{
    const Rect sr = s.rect();
    if (sr.width <= 0 || sr.height <= 0 || r.width <= 0 || r.height <= 0) return r;
    const float aspect = sr.width / sr.height;
    if (r.width / r.height > aspect) {
        const float w = r.height * aspect;
        r.x += (r.width - w) * pivot.x;
        r.width = w;
    } else {
        const float h = r.width / aspect;
        r.y += (r.height - h) * pivot.y;
        r.height = h;
    }
    return r;
}

void DrawSliced(QuadWriter& q, const Image& image, const Rect& r)
{
    const Sprite& s = *image.sprite;
    const SpriteUv uv = UvOf(s);
    const Vector4 border = s.border();  // left, bottom, right, top, in sprite pixels
    const float ppu = image.pixelsPerUnit();
    float left = border.x / ppu, bottom = border.y / ppu, right = border.z / ppu, top = border.w / ppu;
    if (left + right > r.width) {
        const float k = r.width / (left + right);
        left *= k;
        right *= k;
    }
    if (bottom + top > r.height) {
        const float k = r.height / (bottom + top);
        bottom *= k;
        top *= k;
    }
    const float xs[4] = {r.x, r.x + left, r.xMax() - right, r.xMax()};
    const float ys[4] = {r.y, r.y + bottom, r.yMax() - top, r.yMax()};
    const float us[4] = {uv.u0, uv.u0 + border.x * uv.texelU, uv.u1 - border.z * uv.texelU, uv.u1};
    const float vs[4] = {uv.v0, uv.v0 + border.y * uv.texelV, uv.v1 - border.w * uv.texelV, uv.v1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !image.fillCenter) continue;
            q.Quad(xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j], us[i + 1], vs[j + 1]);
        }
}

void DrawTiled(QuadWriter& q, const Image& image, const Rect& r)
{
    const Sprite& s = *image.sprite;
    const SpriteUv uv = UvOf(s);
    const float tileW = s.rect().width / image.pixelsPerUnit(), tileH = s.rect().height / image.pixelsPerUnit();
    // Tiles far smaller than a rectangle would make a list without end: past this many
    // the sprite is stretched instead.
    constexpr float kMaxTiles = 10000;
    if (!(tileW > 0) || !(tileH > 0) || (r.width / tileW) * (r.height / tileH) > kMaxTiles) {
        q.Quad(r.x, r.y, r.xMax(), r.yMax(), uv.u0, uv.v0, uv.u1, uv.v1);
        return;
    }
    for (float y = r.y; y < r.yMax(); y += tileH) {
        const float y1 = std::min(y + tileH, r.yMax());
        const float v1 = uv.v0 + (uv.v1 - uv.v0) * (y1 - y) / tileH;
        for (float x = r.x; x < r.xMax(); x += tileW) {
            const float x1 = std::min(x + tileW, r.xMax());
            q.Quad(x, y, x1, y1, uv.u0, uv.v0, uv.u0 + (uv.u1 - uv.u0) * (x1 - x) / tileW, v1);
        }
    }
}

// Keeps the fraction f of a side [start, start + size) and of its texture span [t0, t1):
// the far end of both when fromEnd, else the near end.
void CutFill(float& start, float& size, float& t0, float& t1, float f, bool fromEnd)
{
    const float kept = size * f, dt = (t1 - t0) * f;
    if (fromEnd) {
        start += size - kept;
        t0 = t1 - dt;
    } else {
        t1 = t0 + dt;
    }
    size = kept;
}

void DrawImage(QuadWriter& q, const Image& image, const RectTransform& rt)
{
    const Ref<Texture> texture = image.sprite ? Ref<Texture>(image.sprite->texture()) : nullptr;
    q.Begin(*image.transform(), image.color);
    q.Use(texture, ScreenTextureUse::Colour);
    Rect r = rt.rect();
    if (!image.sprite) {
        q.Quad(r.x, r.y, r.xMax(), r.yMax(), 0, 0, 1, 1);
        return;
    }
    if (image.type == Image::Type::Sliced && image.hasBorder()) return DrawSliced(q, image, r);
    if (image.type == Image::Type::Tiled) return DrawTiled(q, image, r);
    if (image.preserveAspect) r = PreserveAspect(r, *image.sprite, rt.pivot());
    SpriteUv uv = UvOf(*image.sprite);
    if (image.type == Image::Type::Filled) {
        const float f = image.fillAmount();
        if (f <= 0) return;
        const bool fromEnd = image.fillOrigin == 1;
        if (image.fillMethod == Image::FillMethod::Horizontal)
            CutFill(r.x, r.width, uv.u0, uv.u1, f, fromEnd);
        else if (image.fillMethod == Image::FillMethod::Vertical)
            CutFill(r.y, r.height, uv.v0, uv.v1, f, fromEnd);
    }
    q.Quad(r.x, r.y, r.xMax(), r.yMax(), uv.u0, uv.v0, uv.u1, uv.v1);
}

void DrawRawImage(QuadWriter& q, const RawImage& image, const RectTransform& rt)
{
    q.Begin(*image.transform(), image.color);
    q.Use(image.texture, ScreenTextureUse::Colour);
    const Rect r = rt.rect(), uv = image.uvRect;
    q.Quad(r.x, r.y, r.xMax(), r.yMax(), uv.x, uv.y, uv.xMax(), uv.yMax());
}

struct Line {
    std::size_t begin = 0, end = 0;  // code points
    float width = 0;                 // atlas pixels, trailing spaces left out
};

// Breaks the text into lines: at line feeds, and, when wrapping, before the word (or,
// for a word longer than the line, the character) that would cross maxWidth.
std::vector<Line> BreakLines(const std::vector<char32_t>& cps, const UiFont::Atlas& atlas, float maxWidth)
{
    auto width = [&](std::size_t b, std::size_t e) {
        while (e > b && cps[e - 1] == U' ') --e;
        float w = 0;
        for (std::size_t i = b; i < e; ++i) w += atlas.Find(cps[i]).advance;
        return w;
    };
    std::vector<Line> lines;
    auto push = [&](std::size_t b, std::size_t e) { lines.push_back({b, e, width(b, e)}); };
    std::size_t start = 0;
    std::size_t space = std::numeric_limits<std::size_t>::max();  // the last space of the line
    float pen = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == U'\n') {
            push(start, i);
            start = i + 1;
            pen = 0;
            space = std::numeric_limits<std::size_t>::max();
            continue;
        }
        const float advance = atlas.Find(c).advance;
        while (c != U' ' && i > start && pen + advance > maxWidth) {
            if (space != std::numeric_limits<std::size_t>::max() && space >= start) {
                push(start, space);
                start = space + 1;
                pen = width(start, i);
            } else {
                push(start, i);
                start = i;
                pen = 0;
            }
            space = std::numeric_limits<std::size_t>::max();
        }
        if (c == U' ') space = i;
        pen += advance;
    }
    push(start, cps.size());
    return lines;
}

void DrawText(QuadWriter& q, const Text& text, const RectTransform& rt)
{
    if (text.text.empty() || text.fontSize <= 0) return;
    UiFont* font = UiFont::Default();
    if (!font) return;
    // Glyphs are rasterised at the size they have on the target.
    const Rect r = rt.rect();
    q.Begin(*text.transform(), text.color);
    const float size = static_cast<float>(text.fontSize);
    const Vector2 a = q.ToTarget({0, 0}), b = q.ToTarget({0, size});
    const float onTarget = (b - a).magnitude();
    if (!(onTarget >= 0.5f)) return;
    const UiFont::Atlas& atlas = font->AtlasFor(static_cast<int>(std::lround(onTarget)));
    q.Use(atlas.texture, ScreenTextureUse::Coverage);
    const float k = size / static_cast<float>(atlas.pixelSize);  // local units per atlas pixel

    const std::vector<char32_t> cps = CodePoints(text.text);
    const bool wrap = text.horizontalOverflow == Text::HorizontalWrapMode::Wrap;
    const std::vector<Line> lines = BreakLines(cps, atlas, wrap ? r.width / k : std::numeric_limits<float>::infinity());
    const float lineHeight = atlas.lineHeight * text.lineSpacing;
    std::size_t shown = lines.size();
    if (text.verticalOverflow == Text::VerticalWrapMode::Truncate) {
        const float room = r.height / k;
        shown = lineHeight > 0 ? std::min(shown, static_cast<std::size_t>(std::max(0.0f, room / lineHeight + 1e-4f)))
                               : shown;
    }
    const int row = static_cast<int>(text.alignment) / 3, column = static_cast<int>(text.alignment) % 3;
    const float blockHeight = static_cast<float>(shown) * lineHeight, roomH = r.height / k, roomW = r.width / k;
    // Whole atlas pixels keep glyph edges on the target's pixels when one maps to one.
    const float top = std::round(row == 0 ? roomH : row == 1 ? (roomH + blockHeight) / 2 : blockHeight);
    const SpriteUv texel{0,
                         0,
                         1,
                         1,
                         1.0f / static_cast<float>(atlas.texture->width()),
                         1.0f / static_cast<float>(atlas.texture->height())};
    for (std::size_t l = 0; l < shown; ++l) {
        const Line& line = lines[l];
        float pen = std::round(column == 0 ? 0 : column == 1 ? (roomW - line.width) / 2 : roomW - line.width);
        const float baseline = top - static_cast<float>(l) * lineHeight - atlas.ascender;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const UiFont::Glyph& g = atlas.Find(cps[i]);
            const float x0 = pen + g.left, y0 = baseline + g.bottom;
            q.Quad(r.x + x0 * k, r.y + y0 * k, r.x + (x0 + g.atlas.width) * k, r.y + (y0 + g.atlas.height) * k,
                   g.atlas.x * texel.texelU, g.atlas.y * texel.texelV, g.atlas.xMax() * texel.texelU,
                   g.atlas.yMax() * texel.texelV);
            pen += g.advance;
        }
    }
}

// A canvas's graphics, a parent before its children; a nested canvas that sorts on its
// own is left to its own turn.
void DrawTree(QuadWriter& q, const Transform& t, bool first)
{
    auto go = t.entity();
    if (!go->activeInTree()) return;
    if (!first)
        for (auto& c : go->GetComponents<Canvas>())
            if (c->activeAndEnabled() && c->overrideSorting) return;
    for (auto& g : go->GetComponents<Graphic>()) {
        if (!g->activeAndEnabled() || !(g->color.a > 0)) continue;
        auto rt = g->rectTransform();
        if (!rt) continue;
        if (auto* image = dynamic_cast<const Image*>(g.get()))
            DrawImage(q, *image, *rt);
        else if (auto* raw = dynamic_cast<const RawImage*>(g.get()))
            DrawRawImage(q, *raw, *rt);
        else if (auto* text = dynamic_cast<const Text*>(g.get()))
            DrawText(q, *text, *rt);
    }
    for (int i = 0; i < t.childCount(); ++i) DrawTree(q, *t.GetChild(i), false);
}

}  // namespace

void CanvasDraws::Install()
{
    struct Slot {
        CanvasDraws source;
        // Kept from the start: the render pass's slot was made first, so it outlives this one.
        RenderSystem* system = &RenderSystem::Instance();
        Slot() { system->AddScreenSource(&source); }
        ~Slot() { system->RemoveScreenSource(&source); }
    };
    Context::Current().Get<Slot>();
}

void CanvasDraws::FillScreenDraws(const Camera* camera, int, int, ScreenDrawList& out)
{
    struct Entry {
        Ref<Canvas> canvas;
        int order;
    };
    std::vector<Entry> entries;
    for (auto& c : Canvas::enabledCanvases()) {
        if (!c->activeAndEnabled()) continue;
        const bool root = c->isRootCanvas();
        if (!root && !c->overrideSorting) continue;
        auto owner = root ? c : c->rootCanvas();
        if (owner->renderMode == RenderMode::WorldSpace || owner->screenCamera().get() != camera) continue;
        entries.push_back({c, c->sortingOrder});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    QuadWriter q(out, camera);
    for (auto& e : entries) DrawTree(q, *e.canvas->transform(), true);
    // A graphic that wrote nothing leaves an empty batch behind.
    std::erase_if(out.batches, [](const ScreenBatch& b) { return b.indexCount == 0; });
}

}  // namespace engine
