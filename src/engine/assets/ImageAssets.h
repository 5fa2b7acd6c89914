#pragma once
// Texture and sprite assets: PNG images in a bundle, the sprites with their rectangle,
// pivot, pixels-per-unit and border, both with the flag that keeps their pixels readable.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Rect.h"
#include "engine/math/Vector.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"

namespace engine {

struct SpriteSettings {
    Rect rect;  // zero size: the whole image
    Vector2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100.0f;
    Vector4 border;  // left, bottom, right, top
};

class ImageAssets {
public:
    // Payloads from PNG bytes (not checked here; the decoders refuse what is not a PNG).
    static std::vector<unsigned char> EncodeTexture(std::span<const unsigned char> png, bool readable);
    static std::vector<unsigned char> EncodeSprite(std::span<const unsigned char> png, const SpriteSettings& settings,
                                                   bool readable);

    // Throw FormatException for a payload that is not a PNG the engine accepts, or a
    // sprite rectangle that does not lie inside its image.
    static std::shared_ptr<Texture2D> DecodeTexture(std::span<const unsigned char> payload, const std::string& name);
    static std::shared_ptr<Sprite> DecodeSprite(std::span<const unsigned char> payload, const std::string& name);
};

}  // namespace engine
