#pragma once
// The font UI text is drawn in: DejaVu Sans from Debian's fonts-dejavu-core, rasterised by
// FreeType into one coverage atlas per pixel size. An atlas is built once, the first time
// a size is asked for, and holds a fixed set of characters (printable ASCII, Latin-1 and
// Latin Extended-A); any other character draws as the font's missing-glyph box. Keeping
// the set fixed keeps an atlas's texture unchanged once it is handed to a renderer.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/Object.h"
#include "engine/math/Rect.h"
#include "engine/render/Texture.h"

namespace engine {

class UiFont {
public:
    static constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Pixel sizes are clamped to this range: a larger text scales the largest atlas up
    // (an atlas of 96 pixels takes some 20 MB as the engine keeps textures).
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 96;

    // All in pixels of the atlas's size, y up, relative to the pen on the baseline.
    struct Glyph {
        Rect atlas;  // the bitmap in the atlas's pixels (row 0 at the bottom)
        float left = 0;
        float bottom = 0;
        float advance = 0;
    };
    struct Atlas {
        int pixelSize = 0;
        float ascender = 0;      // from the baseline up to the top of the tallest glyphs
        float lineHeight = 0;    // baseline to baseline
        Ref<Texture2D> texture;  // Alpha8: coverage in alpha
        std::unordered_map<char32_t, Glyph> glyphs;
        Glyph missing;
        const Glyph& Find(char32_t c) const
        {
            auto it = glyphs.find(c);
            return it == glyphs.end() ? missing : it->second;
        }
    };

    // Opens a font file; IOException naming the file (and, for the default font, the
    // package that provides it) when it cannot be read as a font.
    static std::unique_ptr<UiFont> Open(const std::string& path);
    // The context's default font, opened on first use. Null when it cannot be opened: the
    // reason goes to the log once, and texts draw nothing.
    static UiFont* Default();

    ~UiFont();
    UiFont(const UiFont&) = delete;
    UiFont& operator=(const UiFont&) = delete;

    // The atlas for a pixel size (clamped), built on first use.
    const Atlas& AtlasFor(int pixelSize);

private:
    struct Library;
    UiFont() = default;
    std::unique_ptr<Library> ft_;
    std::map<int, std::unique_ptr<Atlas>> atlases_;
};

}  // namespace engine
