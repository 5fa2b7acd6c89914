/*
 * Turns a scalable font file into glyph textures, one for each pixel size that is asked for. Open
 * starts FreeType and loads the face; AtlasFor then rasterises, packs and uploads the characters
 * with that face, and later calls for the same size get the stored atlas. Default keeps one font
 * per context and remembers a failed attempt as well as a successful one. The face has one current
 * size at a time, so the metrics AtlasFor reads at its end belong to the size it set at its start.
 */
#include "engine/ui/UiFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace engine {

// The FreeType handles. The face goes before the library, because closing the library also frees
// its faces. Either may still be null when Open throws halfway.
struct UiFont::Library {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Defined here because deleting ft_ needs the full Library type, which the header only declares.
UiFont::~UiFont() = default;

std::unique_ptr<UiFont> UiFont::Open(const std::string& path)
{
    const std::string package = path == kDefaultPath ? " (Debian's fonts-dejavu-core installs it)" : "";
    // The error_code form does not throw, so a path that cannot be examined ends in the same
    // IOException as a missing one.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw IOException("UI font: no font file at " + path + package);
    std::unique_ptr<UiFont> font(new UiFont);
    // The font owns the handles before FreeType starts, so a throw further down releases whatever
    // was opened by then.
    font->ft_ = std::make_unique<Library>();
    if (FT_Init_FreeType(&font->ft_->library) != 0) throw IOException("UI font: FreeType could not be started");
    if (int err = FT_New_Face(font->ft_->library, path.c_str(), 0, &font->ft_->face); err != 0)
        throw IOException("UI font: " + path + " is not a font FreeType reads (error " + std::to_string(err) + ")" +
                          package);
    if (!FT_IS_SCALABLE(font->ft_->face)) throw IOException("UI font: " + path + " has no scalable outlines");
    return font;
}

UiFont* UiFont::Default()
{
    struct Slot {
        std::unique_ptr<UiFont> font;
        bool tried = false;
    };
    auto& slot = Context::Current().Get<Slot>();
    if (!slot.tried) {
        // Set before the attempt, so that a failed open is neither repeated nor logged again for
        // later texts.
        slot.tried = true;
        try {
            slot.font = Open(kDefaultPath);
        } catch (const IOException& e) {
            Log::Error(std::string(e.what()) + "; texts are not drawn");
        }
    }
    return slot.font.get();
}

namespace {
// The characters every atlas holds.
constexpr std::pair<char32_t, char32_t> kRanges[] = {{0x20, 0x7e}, {0xa0, 0x17f}};
constexpr int kPadding = 1;  // empty pixels around each glyph, so that filtering stays inside it

// A glyph between rasterising and packing. Its atlas rectangle is empty until the shelves are laid
// out, and its y counts from the top until the copy loop turns it over.
struct Rendered {
    char32_t code = 0;
    bool missing = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> coverage;  // rows from the top, as FreeType writes them
    UiFont::Glyph glyph;
};

int NextPowerOfTwo(int v)
{
    int p = 1;
    while (p < v) p *= 2;
    return p;
}
}  // namespace

const UiFont::Atlas& UiFont::AtlasFor(int pixelSize)
{
    // Clamped before the lookup, so that sizes 96 and 200 share one entry.
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    auto& made = atlases_[pixelSize];
    if (made) return *made;

    FT_Face face = ft_->face;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    std::vector<Rendered> rendered;
    auto render = [&](FT_UInt index, char32_t code, bool missing) {
        // A glyph that fails to load is left out, and Find then answers with the missing-glyph box
        // for it.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return;
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        Rendered r;
        r.code = code;
        r.missing = missing;
        r.width = static_cast<int>(bm.width);
        r.height = static_cast<int>(bm.rows);
        r.coverage.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
        // Rows in FreeType's buffer are pitch bytes apart, which can be more than the width, so
        // each row is copied separately into tightly packed storage.
        for (int y = 0; y < r.height; ++y)
            std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, r.width,
                        r.coverage.begin() + static_cast<std::ptrdiff_t>(y) * r.width);
        r.glyph.left = static_cast<float>(slot->bitmap_left);
        // bitmap_top is the height of the top row above the baseline. A top of 10 with 13 rows
        // gives -3: the glyph reaches 3 pixels below the line.
        r.glyph.bottom = static_cast<float>(slot->bitmap_top - r.height);
        // FreeType counts advances in 64ths of a pixel, so 640 becomes 10.
        r.glyph.advance = static_cast<float>(slot->advance.x) / 64.0f;
        rendered.push_back(std::move(r));
    };
    // Index 0 is the font's own missing-glyph box.
    render(0, 0, true);
    for (auto [first, last] : kRanges)
        for (char32_t c = first; c <= last; ++c)
            if (FT_UInt index = FT_Get_Char_Index(face, c); index != 0) render(index, c, false);

    // Shelves of glyphs, tallest first, a power of two wide and as high as they need.
    std::vector<Rendered*> order;
    std::size_t area = 0;
    for (auto& r : rendered) {
        order.push_back(&r);
        area += static_cast<std::size_t>(r.width + kPadding) * static_cast<std::size_t>(r.height + kPadding);
    }
    // With the tallest first, the glyphs on a shelf are close in height and little space is lost.
    // The order holds pointers into rendered, which must not grow from here on.
    std::stable_sort(order.begin(), order.end(),
                     [](const Rendered* a, const Rendered* b) { return a->height > b->height; });
    // Starts from the side of a square with the glyphs' total area: 50000 pixels give 224, rounded
    // up to 256.
    const int width = std::max(64, NextPowerOfTwo(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area))))));
    int x = kPadding, y = kPadding, shelf = 0;
    for (Rendered* r : order) {
        // The right-hand padding must fit too: at x 250 in a width of 256, a glyph 8 wide needs
        // 259 and opens a new shelf.
        if (x + r->width + kPadding > width) {
            x = kPadding;
            y += shelf + kPadding;
            shelf = 0;
        }
        r->glyph.atlas = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(r->width),
                              static_cast<float>(r->height));
        x += r->width + kPadding;
        shelf = std::max(shelf, r->height);
    }
    const int height = y + shelf + kPadding;

    // Shelves were placed from the top of the texture down; the texture's row 0 is its
    // bottom, so rows are flipped on the way in.
    std::vector<Color32> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                Color32(255, 255, 255, 0));
    auto atlas = std::make_unique<Atlas>();
    for (Rendered& r : rendered) {
        const int top = static_cast<int>(r.glyph.atlas.y);
        for (int row = 0; row < r.height; ++row) {
            // With a height of 100 and top 1, row 0 lands on texture row 98, and row 19 of a
            // 20-row glyph on 79.
            const int ty = height - 1 - (top + row);
            for (int col = 0; col < r.width; ++col)
                pixels[static_cast<std::size_t>(ty) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(r.glyph.atlas.x) + static_cast<std::size_t>(col)]
                    .a = r.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(r.width) +
                                    static_cast<std::size_t>(col)];
        }
        // The same glyph's rectangle now starts at 100 - 1 - 20 = 79, its lowest texture row.
        r.glyph.atlas.y = static_cast<float>(height - top - r.height);
        if (r.missing)
            atlas->missing = r.glyph;
        else
            atlas->glyphs.emplace(r.code, r.glyph);
    }
    atlas->pixelSize = pixelSize;
    atlas->ascender = static_cast<float>(face->size->metrics.ascender) / 64.0f;
    atlas->lineHeight = static_cast<float>(face->size->metrics.height) / 64.0f;
    atlas->texture = std::make_shared<Texture2D>(width, height, TextureFormat::Alpha8, false);
    atlas->texture->SetWrapMode(TextureWrapMode::Clamp);
    atlas->texture->SetFilterMode(FilterMode::Bilinear);
    atlas->texture->SetPixels32(pixels);
    atlas->texture->Apply(false);
    // Stored last: if building throws, the entry stays null and the next call builds the atlas
    // again.
    made = std::move(atlas);
    return *made;
}

}  // namespace engine
