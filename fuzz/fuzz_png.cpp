// Arbitrary bytes through the PNG decoder, as textures and sprites from packages reach it:
// every input ends in an image within the size limits or a refusal, and an accepted image
// encodes and decodes back to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/render/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    engine::PngImage image;
    if (!engine::PngCodec::Decode(std::span<const unsigned char>(data, size), image)) return 0;
    const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    if (image.width <= 0 || image.height <= 0 || pixels > engine::PngCodec::kMaxPixels || image.pixels.size() != pixels)
        std::abort();
    auto again = engine::PngCodec::Encode(image.width, image.height, image.pixels);
    engine::PngImage back;
    if (!engine::PngCodec::Decode(again, back) || back.pixels != image.pixels) std::abort();
    return 0;
}
