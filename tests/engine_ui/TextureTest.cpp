/*
 * Checks pixel access on textures, PNG encoding and decoding, copies to and from render targets,
 * and sprite creation. Most texture tests start from one small pattern with distinct pixels, so a
 * swapped row, column or channel shows up. Refusals come in three forms: exceptions for unreadable
 * textures and bad sizes, a false result for bad PNG data, and logged errors for pixel reads and
 * sprites, counted through a log capture that is opened first. The active render target is shared
 * state that a blit changes, so the order of those calls matters.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "engine/core/Log.h"
#include "engine/render/PngCodec.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"

using namespace engine;

namespace {
// A 3 x 2 texture whose pixels all differ, alpha included.
Ref<Texture2D> Pattern(TextureFormat format = TextureFormat::RGBA32)
{
    auto tex = Ref<Texture2D>(std::make_shared<Texture2D>(3, 2, format, false));
    // Pixel (2, 1), for example, is (80, 100, 10, 140). Alpha is 60 in the bottom row and 140 in
    // the top one, so flipped rows are noticed too.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            tex->SetPixel(x, y,
                          Color32(static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(100 * y),
                                  static_cast<std::uint8_t>(7 + x + y), static_cast<std::uint8_t>(60 + 80 * y))
                              .ToColor());
    return tex;
}

// PNG stores its 32-bit numbers with the highest byte first, whatever the machine's own order:
// 100000 becomes 00 01 86 A0.
void PutBigEndian(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
}  // namespace

TEST(Texture2D, PixelsWrapOrClampAndQuantiseByFormat)
{
    auto tex = Pattern();
    // With a width of 3 and a height of 2, the coordinates (4, -1) used next wrap to 4 - 3 = 1 and
    // -1 + 2 = 1, this same pixel.
    EXPECT_EQ(tex->GetPixel32(1, 1), Color32(40, 100, 9, 140));
    // Repeat wraps both ways; clamp holds the edge.
    EXPECT_EQ(tex->GetPixel32(4, -1), tex->GetPixel32(1, 1));
    tex->SetWrapMode(TextureWrapMode::Clamp);
    EXPECT_EQ(tex->GetPixel32(7, -3), tex->GetPixel32(2, 0));

    tex->SetPixel(0, 0, Color(0, 0, 0, 0.5f));
    // Eight bits cannot hold 0.5: 127.5 is rounded up to 128, which reads back as about 0.502. The
    // float format below returns it exactly.
    EXPECT_NEAR(tex->GetPixel(0, 0).a, 128 / 255.0f, 1e-6f);
    Texture2D exact(1, 1, TextureFormat::RGBAFloat, false);
    exact.SetPixel(0, 0, Color(0, 0, 0, 0.5f));
    EXPECT_EQ(exact.GetPixel(0, 0).a, 0.5f);
    Texture2D rgb(1, 1, TextureFormat::RGB24, false);
    rgb.SetPixel(0, 0, Color(1, 0, 0, 0.2f));
    // The format stores no alpha, so the 0.2 is lost and the pixel reads as opaque.
    EXPECT_EQ(rgb.GetPixel32(0, 0), Color32(255, 0, 0, 255));
    EXPECT_THROW(Texture2D(0, 4), ArgumentException);
}

TEST(Texture2D, UnreadableTextureRefusesPixelAccessWithItsName)
{
    auto tex = Pattern();
    tex->SetName("atlas");
    // The second argument gives up access to the pixels from code, which the refusals below rely
    // on.
    tex->Apply(false, true);
    EXPECT_FALSE(tex->isReadable());
    try {
        tex->GetPixel(0, 0);
        FAIL() << "no refusal";
    } catch (const UnreadableTextureException& e) {
        EXPECT_STREQ(e.what(),
                     "Texture 'atlas' is not readable, the texture memory can not be accessed from scripts. You can "
                     "make the texture readable in the Texture Import Settings.");
    }
    EXPECT_THROW(tex->SetPixel(0, 0, Color::red()), UnreadableTextureException);
    EXPECT_THROW(tex->EncodePng(), UnreadableTextureException);
    // The GPU copy still reads it.
    auto rt = Ref<RenderTexture>(std::make_shared<RenderTexture>(3, 2));
    // Source and target are both 3 x 2, so pixels map one to one and can be compared exactly.
    Graphics::Blit(tex, rt);
    EXPECT_EQ(rt->Pixel(2, 1), Color32(80, 100, 10, 140));
    // The blit leaves its target active, which ReadPixels depends on in a later test.
    EXPECT_EQ(RenderTexture::active(), rt);
}

TEST(Texture2D, PngRoundTripKeepsPixelsWithTheTopRowFirstInTheFile)
{
    auto tex = Pattern();
    auto png = tex->EncodePng();
    ASSERT_GT(png.size(), 8u);
    // Byte 25 follows the 8 byte signature, the chunk's length and type (4 + 4), width and height
    // (4 + 4) and the bit depth (1).
    EXPECT_EQ(png[25], 6);  // colour type RGBA

    // Decoded by libpng itself: the file's first row is the texture's top row.
    png_image image;
    // libpng's simplified API requires the structure to be zeroed and its version set before
    // reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGBA;
    // The buffer size is computed from the chosen format, so the format has to be set first.
    std::vector<unsigned char> rows(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr));
    // This is texture pixel (0, 1), from the upper row: blue is 7 + 0 + 1 = 8 and alpha 60 + 80 =
    // 140.
    EXPECT_EQ((std::vector<unsigned char>(rows.begin(), rows.begin() + 4)),
              (std::vector<unsigned char>{0, 100, 8, 140}));

    // Starts at 1 x 1 to show that decoding takes over the size of the image.
    auto back = Ref<Texture2D>(std::make_shared<Texture2D>(1, 1));
    ASSERT_TRUE(back->DecodePng(png));
    EXPECT_EQ(back->width(), 3);
    EXPECT_EQ(back->height(), 2);
    EXPECT_EQ(back->GetPixels32(), tex->GetPixels32());

    auto rgb = Pattern(TextureFormat::RGB24);
    auto rgbPng = rgb->EncodePng();
    EXPECT_EQ(rgbPng[25], 2);  // colour type RGB
    // The second argument leaves the texture unreadable after loading, so it is made readable
    // again before its pixel is checked.
    ASSERT_TRUE(back->DecodePng(rgbPng, true));
    EXPECT_FALSE(back->isReadable());
    back->SetReadable(true);
    EXPECT_EQ(back->GetPixel32(2, 1), Color32(80, 100, 10, 255));
}

TEST(Texture2D, DecodePngRefusesWhatIsNotAnAcceptablePng)
{
    auto tex = Pattern();
    const std::vector<unsigned char> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0};
    EXPECT_FALSE(tex->DecodePng(garbage));
    auto png = tex->EncodePng();
    // The signature and header survive the cut, so the refusal has to come from the incomplete
    // data.
    png.resize(png.size() / 2);
    EXPECT_FALSE(tex->DecodePng(png));

    // A header that claims 100000 x 100000 pixels is refused before the pixels are
    // allocated.
    unsigned char huge[8 + 25 + 12] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The buffer holds the 8 byte signature, a 25 byte header chunk (length 4, type 4, data 13,
    // checksum 4) and a 12 byte chunk without data.
    unsigned char* chunk = huge + 8;
    PutBigEndian(chunk, 13);
    std::memcpy(chunk + 4, "IHDR", 4);
    PutBigEndian(chunk + 8, 100000);
    PutBigEndian(chunk + 12, 100000);
    chunk[16] = 8;  // bit depth
    chunk[17] = 6;  // RGBA
    // The checksum covers the type and the 13 data bytes but not the length, so it can only be
    // computed once those bytes are final.
    PutBigEndian(chunk + 21, static_cast<std::uint32_t>(crc32(0, chunk + 4, 17)));
    unsigned char* data = chunk + 25;  // an empty image data chunk ends the header
    std::memcpy(data + 4, "IDAT", 4);
    PutBigEndian(data + 8, static_cast<std::uint32_t>(crc32(0, data + 4, 4)));
    PngImage img;
    std::string why;
    EXPECT_FALSE(PngCodec::Decode(huge, img, &why));
    EXPECT_EQ(why, "PNG image too large");
    EXPECT_FALSE(tex->DecodePng(huge));
    // Within the size limits, but far more rows than a few bytes can inflate to.
    PutBigEndian(chunk + 8, 4000);
    PutBigEndian(chunk + 12, 4000);
    // The size fields changed, so the checksum must be renewed; a stale one could get the image
    // refused for the wrong reason.
    PutBigEndian(chunk + 21, static_cast<std::uint32_t>(crc32(0, chunk + 4, 17)));
    // 4000 x 4000 RGBA pixels need 64 million bytes, while deflate expands its input by roughly a
    // thousand times at best.
    EXPECT_FALSE(PngCodec::Decode(huge, img, &why));
    EXPECT_EQ(why, "PNG image too large for its data");
    // Nothing of the refused images replaced the texture.
    EXPECT_EQ(tex->width(), 3);
    EXPECT_EQ(tex->GetPixels32(), Pattern()->GetPixels32());
}

TEST(Texture2D, ReadPixelsCopiesFromTheActiveRenderTarget)
{
    auto log = Log::Capture();
    auto tex = Ref<Texture2D>(std::make_shared<Texture2D>(4, 4));
    // The active target outlives the blit that set it, so it is cleared here to test the case
    // without one.
    RenderTexture::SetActive(nullptr);
    tex->ReadPixels(Rect(0, 0, 4, 4), 0, 0);
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
    EXPECT_EQ(tex->GetPixel32(0, 0), Color32(0, 0, 0, 0));

    auto rt = Ref<RenderTexture>(std::make_shared<RenderTexture>(4, 4));
    rt->Clear(Color::blue());
    // This also makes the target active again, and ReadPixels takes its pixels from there.
    Graphics::Blit(Pattern(), rt);  // scaled up: each source pixel covers a block
    tex->ReadPixels(Rect(1, 1, 2, 2), 2, 2);
    // The 2 x 2 block at (1, 1) lands at (2, 2), so each pixel moves by one in both directions and
    // the rest of the texture stays as it was.
    EXPECT_EQ(tex->GetPixel32(2, 2), rt->Pixel(1, 1));
    EXPECT_EQ(tex->GetPixel32(3, 3), rt->Pixel(2, 2));
    EXPECT_EQ(tex->GetPixel32(1, 1), Color32(0, 0, 0, 0));
    // Still the one error from the read without a target: a read that fits logs nothing.
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
    // Reading past either texture copies what overlaps and reports the rest.
    tex->ReadPixels(Rect(3, 3, 2, 2), 0, 0);
    // The block from (3, 3) to (5, 5) overlaps the 4 x 4 target in a single pixel.
    EXPECT_EQ(tex->GetPixel32(0, 0), rt->Pixel(3, 3));
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 2u);
}

TEST(Sprite, CreateKeepsItsRectangleInsideTheTexture)
{
    auto log = Log::Capture();
    auto tex = Ref<Texture2D>(std::make_shared<Texture2D>(64, 32));
    auto s = Sprite::Create(tex, Rect(8, 4, 32, 16), {0.5f, 0.5f}, 100, {2, 3, 4, 5});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->textureRect(), Rect(8, 4, 32, 16));
    EXPECT_EQ(s->border(), Vector4(2, 3, 4, 5));
    // The pivot is given as a fraction but returned in pixels of the sprite's own rectangle: half
    // of 32 x 16, without the (8, 4) offset.
    EXPECT_EQ(s->pivot(), Vector2(16, 8));
    // 40 + 32 = 72 runs past the texture's width of 64. The sprite is refused rather than cut
    // down, and each refusal logs one error.
    EXPECT_FALSE(Sprite::Create(tex, Rect(40, 0, 32, 16)));
    EXPECT_FALSE(Sprite::Create(nullptr, Rect(0, 0, 1, 1)));
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 2u);
}
