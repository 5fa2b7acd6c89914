#pragma once
// Textures with pixels. Nothing is rasterised, but the pixels are real: a texture keeps
// its colours in memory (row 0 at the bottom, as the graphics conventions have it) so
// that they can be read, written, copied between render targets and encoded as PNG.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"

namespace engine {

// The refusal to touch the pixels of a texture that is not marked readable.
class UnreadableTextureException : public Exception {
public:
    using Exception::Exception;
};

enum class TextureFormat : int {
    Alpha8 = 1,
    RGB24 = 3,
    RGBA32 = 4,
    ARGB32 = 5,
    // Full float channels: colours are kept exactly as written.
    RGBAFloat = 20,
};

enum class TextureWrapMode : int { Repeat = 0, Clamp = 1 };
enum class FilterMode : int { Point = 0, Bilinear = 1, Trilinear = 2 };

class Texture : public Object {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    TextureWrapMode wrapMode() const { return wrapMode_; }
    void SetWrapMode(TextureWrapMode m) { wrapMode_ = m; }
    FilterMode filterMode() const { return filterMode_; }
    void SetFilterMode(FilterMode m) { filterMode_ = m; }

protected:
    Texture(int width, int height);
    int width_ = 0;
    int height_ = 0;
    TextureWrapMode wrapMode_ = TextureWrapMode::Repeat;
    FilterMode filterMode_ = FilterMode::Bilinear;
};

class Texture2D : public Texture {
public:
    // Sides are limited to this many pixels, as on the devices the game runs on.
    static constexpr int kMaxSize = 16384;

    // A readable texture, transparent black. Throws ArgumentException for a side outside
    // 1 .. kMaxSize.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true);

    TextureFormat format() const { return format_; }
    int mipmapCount() const;
    // Whether scripts may touch the pixels (the import setting "Read/Write Enabled").
    bool isReadable() const { return readable_; }
    void SetReadable(bool on) { readable_ = on; }

    // Pixel reads and writes throw UnreadableTextureException on an unreadable texture.
    // Coordinates outside the texture repeat or clamp as the wrap mode says.
    Color GetPixel(int x, int y) const;
    Color32 GetPixel32(int x, int y) const;
    std::vector<Color32> GetPixels32() const;
    void SetPixel(int x, int y, Color c);
    void SetPixels32(std::span<const Color32> pixels);
    void SetPixels(std::span<const Color> pixels);
    // Uploads the pixels; with makeNoLongerReadable the texture stops being readable.
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    // Copies `source` of the active render texture into this texture at (destX, destY).
    // Parts outside either texture are skipped with an error in the log.
    void ReadPixels(const Rect& source, int destX, int destY, bool recalculateMipMaps = true);
    // Replaces size and pixels with a decoded PNG; false (texture unchanged) when the
    // bytes are not a PNG this engine accepts.
    bool DecodePng(std::span<const unsigned char> bytes, bool markNonReadable = false);
    // PNG of the pixels; RGB24 textures encode without alpha.
    std::vector<unsigned char> EncodePng() const;

    // What a device is given: the pixels, readable or not, bottom row first; and a number
    // that moves with each Apply or decode, when the device takes them again.
    std::vector<Color32> DevicePixels() const;
    std::uint64_t version() const { return version_; }

    std::string TypeName() const override { return "Texture2D"; }

private:
    friend class Graphics;
    void CheckReadable() const;
    std::size_t Index(int x, int y) const;
    // The colour as the format stores it.
    Color Normalise(Color c) const;

    TextureFormat format_;
    bool mipChain_;
    bool readable_ = true;
    std::vector<Color> pixels_;
    std::uint64_t version_ = 1;
};

enum class RenderTextureFormat : int { ARGB32 = 0, Depth = 1, ARGBHalf = 2, Default = 7 };

// A texture that cameras render into. Its memory is kept as eight-bit colours.
class RenderTexture : public Texture {
public:
    RenderTexture(int width, int height, int depth = 24, RenderTextureFormat format = RenderTextureFormat::ARGB32);

    int depth() const { return depth_; }
    RenderTextureFormat format() const { return format_; }
    bool IsCreated() const { return created_; }
    bool Create();
    void Release();

    // The render target of draws and of Texture2D::ReadPixels; null for the screen.
    static Ref<RenderTexture> active();
    static void SetActive(const Ref<RenderTexture>& rt);

    // What the texture memory holds, bottom row first (the view of a frame debugger).
    // After a backend drew into it, the first read fetches the picture from the device.
    const std::vector<Color32>& pixels() const
    {
        Sync();
        return pixels_;
    }
    Color32 Pixel(int x, int y) const;
    void Clear(Color color);

    // The backend that drew into the texture says so; the next read fetches the picture.
    void MarkDrawnOnDevice() { drawnOnDevice_ = true; }
    // Moves with every change the engine makes to the memory itself (clears, copies), which
    // a backend gives the device before it draws on top.
    std::uint64_t memoryVersion() const { return memoryVersion_; }

    std::string TypeName() const override { return "RenderTexture"; }

private:
    friend class Graphics;
    friend class Texture2D;
    int depth_;
    RenderTextureFormat format_;
    void Sync() const
    {
        if (drawnOnDevice_) FetchFromDevice();
    }
    void FetchFromDevice() const;
    // The memory changes; what a backend drew is fetched first, so that it stays beneath.
    void Touch()
    {
        Sync();
        ++memoryVersion_;
    }

    bool created_ = false;
    mutable std::vector<Color32> pixels_;
    mutable bool drawnOnDevice_ = false;
    std::uint64_t memoryVersion_ = 0;
};

class Graphics {
public:
    // Copies a texture into a render texture, scaled to fit it (nearest pixel); the
    // destination becomes the active render target.
    static void Blit(const Ref<Texture2D>& source, const Ref<RenderTexture>& dest);
    static void Blit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& dest);
};

}  // namespace engine
