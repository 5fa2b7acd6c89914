/*
 * Converts between bottom-up Color32 pixels and PNG bytes through libpng's simplified png_image
 * interface. Both directions go through a temporary byte buffer in PNG row order, where the rows
 * are flipped. Encode reports problems by throwing, while Decode returns false with a reason and
 * tests the claimed size before it allocates any pixels.
 */
#include "engine/render/PngCodec.h"

#include <png.h>

#include <cstring>
#include <memory>

#include "engine/core/Entity.h"
#include "engine/core/Errors.h"

namespace engine {

namespace {
// Frees libpng's read state on whichever return leaves Decode.
struct ImageGuard {
    png_image* image;
    ~ImageGuard() { png_image_free(image); }
};
}  // namespace

std::vector<unsigned char> PngCodec::Encode(int width, int height, std::span<const Color32> pixels, bool withAlpha)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw ArgumentException("PNG size out of range");
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (pixels.size() != w * h) throw ArgumentException("PNG pixel count does not match its size");

    const std::size_t channels = withAlpha ? 4 : 3;
    // PNG rows run top to bottom; texture rows bottom to top.
    std::vector<unsigned char> rows(w * h * channels);
    // With h = 3, output row 0 is read from source row 2, row 1 from row 1, and row 2 from row 0.
    for (std::size_t y = 0; y < h; ++y) {
        const Color32* src = pixels.data() + (h - 1 - y) * w;
        unsigned char* dst = rows.data() + y * w * channels;
        for (std::size_t x = 0; x < w; ++x) {
            dst[x * channels + 0] = src[x].r;
            dst[x * channels + 1] = src[x].g;
            dst[x * channels + 2] = src[x].b;
            if (withAlpha) dst[x * channels + 3] = src[x].a;
        }
    }

    png_image image;
    // libpng expects a zeroed structure with the version set before its first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const png_int_32 stride = static_cast<png_int_32>(w * channels);
    // With a null buffer this call only computes the size needed; the second call writes into a
    // buffer of that size and sets size to the bytes written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), stride, nullptr))
        throw IOException(std::string("PNG encoding failed: ") + image.message);
    std::vector<unsigned char> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), stride, nullptr))
        throw IOException(std::string("PNG encoding failed: ") + image.message);
    out.resize(size);
    return out;
}

bool PngCodec::Decode(std::span<const unsigned char> bytes, PngImage& out, std::string* error)
{
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // The length test comes first because the signature comparison reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return fail("not a PNG image");

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&image};
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("bad PNG image: ") + image.message);
    // Both the sides and the area are limited: 16384 x 1024 just reaches kMaxPixels, and one more
    // row is refused.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
        static_cast<std::uint64_t>(image.width) * image.height > kMaxPixels)
        return fail("PNG image too large");
    // Deflate expands at most about 1032 times, and a pixel takes at least one bit: an
    // image whose rows could not come out of this many bytes is refused before its pixels
    // are allocated.
    const std::uint64_t leastRowBytes =
        static_cast<std::uint64_t>(image.height) * (1 + (static_cast<std::uint64_t>(image.width) + 7) / 8);
    // A row is counted as one filter byte plus its pixels at one bit each, so width 10 gives 1 + 2
    // = 3 bytes. A 4096 x 4096 image needs at least 4096 * 513 = 2101248 row bytes, which takes a
    // file of 2036 bytes or more to pass.
    if (leastRowBytes > static_cast<std::uint64_t>(bytes.size()) * 1032 + 1024)
        return fail("PNG image too large for its data");

    // Set between the begin and finish calls, this makes libpng convert whatever the file holds to
    // four bytes per pixel, which the buffer size and stride below rely on.
    image.format = PNG_FORMAT_RGBA;
    const std::size_t w = image.width, h = image.height;
    std::vector<unsigned char> rows(w * h * 4);
    if (!png_image_finish_read(&image, nullptr, rows.data(), static_cast<png_int_32>(w * 4), nullptr))
        return fail(std::string("bad PNG image: ") + image.message);

    PngImage result;
    result.width = static_cast<int>(w);
    result.height = static_cast<int>(h);
    result.pixels.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const unsigned char* src = rows.data() + (h - 1 - y) * w * 4;
        Color32* dst = result.pixels.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) dst[x] = {src[x * 4], src[x * 4 + 1], src[x * 4 + 2], src[x * 4 + 3]};
    }
    // The caller's image is replaced only here, so a failed decode leaves it as it was.
    out = std::move(result);
    return true;
}

}  // namespace engine
