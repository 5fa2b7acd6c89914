/*
 * Holds texture pixels in main memory and moves them between textures, render targets, PNG data
 * and the device. Texture2D stores float colours that writes first reduce to what its format can
 * hold, and a version number tells a backend when to take them again. RenderTexture stores
 * eight-bit colours that may lag behind what a backend drew; reads and changes go through Sync,
 * which fetches the picture when needed. The active render target links the two: ReadPixels copies
 * from it, and Blit sets it.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/render/PngCodec.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/RenderSystem.h"

namespace engine {

namespace {
// Brings a coordinate into 0 .. size - 1. The remainder of a negative number is negative in C++,
// so repeating adds the size back: -1 with size 4 gives -1, then 3, whereas clamping gives 0.
int Wrap(int v, int size, TextureWrapMode mode)
{
    if (mode == TextureWrapMode::Clamp) return std::clamp(v, 0, size - 1);
    int r = v % size;
    return r < 0 ? r + size : r;
}

// The active target is kept per context and weakly: being active does not keep a texture alive,
// and one that has died reads as null, which means the screen.
std::weak_ptr<RenderTexture>& Active() { return engine::Context::Current().Get<std::weak_ptr<RenderTexture>>(); }

void CheckSize(int width, int height)
{
    if (width < 1 || height < 1 || width > Texture2D::kMaxSize || height > Texture2D::kMaxSize)
        throw ArgumentException("Texture size out of range: " + std::to_string(width) + " x " + std::to_string(height));
}
}  // namespace

Texture::Texture(int width, int height) : width_(width), height_(height) {}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : Texture(width, height), format_(format), mipChain_(mipChain)
{
    // The check must precede the allocation, since a negative side would turn into a huge count
    // when cast to size_t. The fill colour goes through Normalise, so a new RGB24 texture starts
    // with alpha 255 despite the clear colour.
    CheckSize(width, height);
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Normalise(Color::clear()));
}

int Texture2D::mipmapCount() const
{
    if (!mipChain_) return 1;
    int n = 1;
    // Counts the halvings of the longer side down to 1, plus the full-size level: 256 x 64 gives
    // 9, and 5 x 3 goes 5, 2, 1 and gives 3.
    for (int s = std::max(width_, height_); s > 1; s /= 2) ++n;
    return n;
}

void Texture2D::CheckReadable() const
{
    if (!readable_)
        throw UnreadableTextureException("Texture '" + name() +
                                         "' is not readable, the texture memory can not be accessed from scripts. You "
                                         "can make the texture readable in the Texture Import Settings.");
}

std::size_t Texture2D::Index(int x, int y) const
{
    x = Wrap(x, width_, wrapMode_);
    y = Wrap(y, height_, wrapMode_);
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
}

// All formats but RGBAFloat round to eight bits per channel here, so a pixel read back may differ
// slightly from the one written. RGB24 forces alpha to 255, and Alpha8 forces the colour channels
// to 255 and keeps only alpha.
Color Texture2D::Normalise(Color c) const
{
    if (format_ == TextureFormat::RGBAFloat) return c;
    Color32 q = Color32::From(c);
    if (format_ == TextureFormat::RGB24) q.a = 255;
    if (format_ == TextureFormat::Alpha8) q.r = q.g = q.b = 255;
    return q.ToColor();
}

Color Texture2D::GetPixel(int x, int y) const
{
    CheckReadable();
    return pixels_[Index(x, y)];
}

Color32 Texture2D::GetPixel32(int x, int y) const { return Color32::From(GetPixel(x, y)); }

std::vector<Color32> Texture2D::GetPixels32() const
{
    CheckReadable();
    std::vector<Color32> out;
    out.reserve(pixels_.size());
    for (const Color& c : pixels_) out.push_back(Color32::From(c));
    return out;
}

void Texture2D::SetPixel(int x, int y, Color c)
{
    CheckReadable();
    pixels_[Index(x, y)] = Normalise(c);
}

void Texture2D::SetPixels32(std::span<const Color32> pixels)
{
    CheckReadable();
    // A wrong count is refused before the first pixel is written, so the texture is left as it
    // was.
    if (pixels.size() != pixels_.size())
        throw ArgumentException("Texture2D.SetPixels32: the pixel count does not match the texture's size");
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels_[i] = Normalise(pixels[i].ToColor());
}

void Texture2D::SetPixels(std::span<const Color> pixels)
{
    CheckReadable();
    if (pixels.size() != pixels_.size())
        throw ArgumentException("Texture2D.SetPixels: the pixel count does not match the texture's size");
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels_[i] = Normalise(pixels[i]);
}

void Texture2D::Apply(bool, bool makeNoLongerReadable)
{
    // Pixel writes do not move the version themselves; this step makes a batch of them visible to
    // a backend that compares versions.
    ++version_;
    if (makeNoLongerReadable) readable_ = false;
}

// Skips the readable check that GetPixels32 makes, because a texture closed to scripts must still
// reach the device.
std::vector<Color32> Texture2D::DevicePixels() const
{
    std::vector<Color32> out;
    out.reserve(pixels_.size());
    for (const Color& c : pixels_) out.push_back(Color32::From(c));
    return out;
}

void Texture2D::ReadPixels(const Rect& source, int destX, int destY, bool)
{
    auto rt = RenderTexture::active();
    if (!rt) {
        Log::Error("ReadPixels was called without an active render texture to read from");
        return;
    }
    // The origin is rounded down and the size to the nearest whole number: x 3.7 with width 4.6
    // reads 5 columns starting at column 3.
    const int sx = static_cast<int>(std::floor(source.x)), sy = static_cast<int>(std::floor(source.y));
    const int sw = static_cast<int>(std::lround(source.width)), sh = static_cast<int>(std::lround(source.height));
    bool clipped = false;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            int rx = sx + x, ry = sy + y, tx = destX + x, ty = destY + y;
            // The wrap mode plays no part here. A pixel outside either texture is skipped while
            // the rest are still copied, and the log gets one error after the loop, not one per
            // pixel.
            if (rx < 0 || ry < 0 || rx >= rt->width() || ry >= rt->height() || tx < 0 || ty < 0 || tx >= width_ ||
                ty >= height_) {
                clipped = true;
                continue;
            }
            pixels_[static_cast<std::size_t>(ty) * width_ + tx] = Normalise(rt->Pixel(rx, ry).ToColor());
        }
    if (clipped)
        Log::Error("Trying to read pixels out of bounds: (" + std::to_string(sx) + ", " + std::to_string(sy) + ", " +
                   std::to_string(sw) + ", " + std::to_string(sh) + ")");
}

bool Texture2D::DecodePng(std::span<const unsigned char> bytes, bool markNonReadable)
{
    PngImage img;
    std::string why;
    // Decoding goes into a separate image, so a failure returns before any member has changed.
    if (!PngCodec::Decode(bytes, img, &why)) return false;
    width_ = img.width;
    height_ = img.height;
    pixels_.clear();
    pixels_.reserve(img.pixels.size());
    for (const Color32& c : img.pixels) pixels_.push_back(c.ToColor());
    // Decoded images keep all four channels, as the engine does for loaded files.
    format_ = TextureFormat::RGBA32;
    readable_ = !markNonReadable;
    // The new picture counts as uploaded without a call to Apply.
    ++version_;
    return true;
}

std::vector<unsigned char> Texture2D::EncodePng() const
{
    // GetPixels32 makes the readable check, so encoding an unreadable texture throws.
    return PngCodec::Encode(width_, height_, GetPixels32(), format_ != TextureFormat::RGB24);
}

RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : Texture(width, height), depth_(depth), format_(format)
{
    CheckSize(width, height);
}

bool RenderTexture::Create()
{
    // Memory is allocated on the first call, not in the constructor. Later calls keep the
    // contents, which lets SetActive, Clear and Blit call this freely.
    if (!created_) {
        pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Color32(0, 0, 0, 0));
        created_ = true;
        ++memoryVersion_;
    }
    return true;
}

void RenderTexture::FetchFromDevice() const
{
    // The flag drops even when there is no backend or no memory; the pixels then stay as they are.
    drawnOnDevice_ = false;
    if (auto* backend = RenderSystem::Instance().backend(); backend && created_) backend->ReadBack(*this, pixels_);
}

void RenderTexture::Release()
{
    // Dropping the flag without fetching discards what the device drew, and no later read brings
    // it back.
    drawnOnDevice_ = false;
    ++memoryVersion_;
    pixels_.clear();
    pixels_.shrink_to_fit();
    created_ = false;
}

Ref<RenderTexture> RenderTexture::active() { return Ref<RenderTexture>(Active().lock()); }

void RenderTexture::SetActive(const Ref<RenderTexture>& rt)
{
    // A target gets its memory before it becomes active, so ReadPixels finds pixels in it. Null
    // makes the screen active.
    if (rt) rt->Create();
    Active() = rt.shared();
}

Color32 RenderTexture::Pixel(int x, int y) const
{
    // Comes before the created and range checks, so even a read outside the texture settles a
    // pending fetch. Such a read yields transparent black.
    Sync();
    if (!created_ || x < 0 || y < 0 || x >= width_ || y >= height_) return Color32(0, 0, 0, 0);
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void RenderTexture::Clear(Color color)
{
    Create();
    // Touch takes in any pending device picture before the fill. Otherwise the next read would
    // fetch it over the cleared pixels.
    Touch();
    std::fill(pixels_.begin(), pixels_.end(), Color32::From(color));
}

void Graphics::Blit(const Ref<Texture2D>& source, const Ref<RenderTexture>& dest)
{
    if (!source || !dest) return;
    dest->Create();
    dest->Touch();
    // The GPU copy reads the uploaded texture whether or not scripts may read it.
    const auto& src = source->pixels_;
    for (int y = 0; y < dest->height(); ++y)
        for (int x = 0; x < dest->width(); ++x) {
            // Integer division picks the source pixel and stays below the source size: from 2
            // columns to 4 the picks are 0, 0, 1, 1, and from 4 to 2 they are 0, 2.
            int sx = x * source->width() / dest->width(), sy = y * source->height() / dest->height();
            dest->pixels_[static_cast<std::size_t>(y) * dest->width() + x] =
                Color32::From(src[static_cast<std::size_t>(sy) * source->width() + sx]);
        }
    RenderTexture::SetActive(dest);
}

void Graphics::Blit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& dest)
{
    if (!source || !dest) return;
    dest->Create();
    dest->Touch();
    // Reading through Pixel fetches what a backend drew into the source, and gives transparent
    // black for a source without memory.
    for (int y = 0; y < dest->height(); ++y)
        for (int x = 0; x < dest->width(); ++x)
            dest->pixels_[static_cast<std::size_t>(y) * dest->width() + x] =
                source->Pixel(x * source->width() / dest->width(), y * source->height() / dest->height());
    RenderTexture::SetActive(dest);
}

}  // namespace engine
