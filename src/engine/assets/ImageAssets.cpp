/*
 * Packs PNG images and sprite settings into asset payloads and turns such payloads back into
 * textures and sprites. A payload starts with a flags byte, a sprite's goes on with eleven floats,
 * and the PNG fills the rest without a length of its own. Both decoders therefore read their fixed
 * part first and leave the remaining bytes to one shared helper, which also checks the flags.
 */
#include "engine/assets/ImageAssets.h"

#include "engine/core/Errors.h"
#include "engine/io/BinaryIO.h"

namespace engine {

namespace {
constexpr std::uint8_t kReadable = 1;

std::shared_ptr<Texture2D> FromPng(ByteReader& r, std::uint8_t flags, const std::string& name)
{
    // Any bit but the lowest is refused: flags of 3 leave 2 after the mask and fail.
    if (flags & ~kReadable) r.Fail("unknown flags");
    // Takes all that is left, so every other field must have been read before.
    auto png = r.Rest();
    auto texture = std::make_shared<Texture2D>(1, 1);
    if (!texture->DecodePng(png, (flags & kReadable) == 0)) r.Fail("the image is not a PNG the engine accepts");
    texture->SetName(name);
    return texture;
}
}  // namespace

std::vector<unsigned char> ImageAssets::EncodeTexture(std::span<const unsigned char> png, bool readable)
{
    ByteWriter w;
    w.U8(readable ? kReadable : 0);
    w.Bytes(png);
    return w.Take();
}

std::vector<unsigned char> ImageAssets::EncodeSprite(std::span<const unsigned char> png, const SpriteSettings& s,
                                                     bool readable)
{
    ByteWriter w;
    w.U8(readable ? kReadable : 0);
    w.F32(s.rect.x);
    w.F32(s.rect.y);
    w.F32(s.rect.width);
    w.F32(s.rect.height);
    w.Vec2(s.pivot);
    w.F32(s.pixelsPerUnit);
    w.Vec4(s.border);
    w.Bytes(png);
    return w.Take();
}

std::shared_ptr<Texture2D> ImageAssets::DecodeTexture(std::span<const unsigned char> payload, const std::string& name)
{
    ByteReader r(payload, "Texture '" + name + "'");
    std::uint8_t flags = r.U8();
    return FromPng(r, flags, name);
}

// The reads must keep the order in which EncodeSprite writes. The rectangle test is a negated
// conjunction, so a NaN fails it too. In an image 64 wide, x 32 with width 40 ends at 72 and is
// refused.
std::shared_ptr<Sprite> ImageAssets::DecodeSprite(std::span<const unsigned char> payload, const std::string& name)
{
    ByteReader r(payload, "Sprite '" + name + "'");
    std::uint8_t flags = r.U8();
    SpriteSettings s;
    s.rect.x = r.F32();
    s.rect.y = r.F32();
    s.rect.width = r.F32();
    s.rect.height = r.F32();
    s.pivot = r.Vec2();
    s.pixelsPerUnit = r.F32();
    s.border = r.Vec4();
    auto texture = FromPng(r, flags, name);
    Rect rect = s.rect;
    // Only two zero sides mean the whole image, and x and y are then dropped; a single zero side
    // is refused by the check below.
    if (rect.width == 0 && rect.height == 0)
        rect = Rect(0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height()));
    // Sprite::Create would log its own complaint; the payload's fault is reported here.
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.xMax() <= texture->width() &&
          rect.yMax() <= texture->height()))
        r.Fail("the sprite rectangle lies outside its image");
    auto sprite = Sprite::Create(Ref<Texture2D>(texture), rect, s.pivot, s.pixelsPerUnit, s.border);
    if (!sprite) r.Fail("the sprite could not be made");
    sprite->SetName(name);
    return sprite.shared();
}

}  // namespace engine
