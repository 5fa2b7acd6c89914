#pragma once
// PNG encoding and decoding of eight-bit RGBA images, through libpng.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Color.h"

namespace engine {

struct PngImage {
    int width = 0;
    int height = 0;
    // Bottom row first, as textures keep their pixels.
    std::vector<Color32> pixels;
};

class PngCodec {
public:
    // Images with more pixels than this are refused before anything is allocated for
    // them: a few bytes of PNG can claim any size.
    static constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;
    static constexpr int kMaxSide = 16384;

    // Pixels bottom row first; withAlpha false writes an RGB image. Throws
    // ArgumentException when the pixel count does not match the size.
    static std::vector<unsigned char> Encode(int width, int height, std::span<const Color32> pixels,
                                             bool withAlpha = true);
    // False, with the reason in `error`, for bytes that are not a PNG or an image over
    // the limits.
    static bool Decode(std::span<const unsigned char> bytes, PngImage& out, std::string* error = nullptr);
};

}  // namespace engine
