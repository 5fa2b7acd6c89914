/*
 * Builds audio clips and converts them to and from WAV bytes. A clip holds one float vector of
 * interleaved samples whose size is frames times channels, and each way of filling it keeps that
 * product. Decoding walks the chunks, checks the format, sizes the vector from the bytes present
 * and then scales each sample to a float. Encoding goes the other way but writes 16-bit samples
 * whatever the source depth was, so a round trip can lose precision.
 */
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Errors.h"
#include "engine/io/BinaryIO.h"

namespace engine {

Ref<AudioClip> AudioClip::Create(const std::string& name, int lengthSamples, int channels, int frequency)
{
    if (lengthSamples < 1) throw ArgumentException("Length of created clip must be larger than 0");
    if (channels < 1) throw ArgumentException("Number of channels in created clip must be greater than 0");
    if (frequency < 1) throw ArgumentException("Frequency in created clip must be greater than 0");
    auto clip = std::make_shared<AudioClip>();
    clip->SetName(name);
    clip->samples_ = lengthSamples;
    clip->channels_ = channels;
    clip->frequency_ = frequency;
    // Both factors are widened before multiplying, so a long clip with many channels cannot
    // overflow int.
    clip->data_.assign(static_cast<std::size_t>(lengthSamples) * static_cast<std::size_t>(channels), 0.0f);
    return Ref<AudioClip>(clip);
}

bool AudioClip::SetData(std::span<const float> data, int offsetSamples)
{
    // The offset counts frames while data.size() counts single floats. In a stereo clip of 100
    // frames (200 floats), offset 90 gives at = 180, leaving room for 20 floats. A refused call
    // writes nothing.
    if (offsetSamples < 0) return false;
    std::size_t at = static_cast<std::size_t>(offsetSamples) * static_cast<std::size_t>(channels_);
    // The first test must come first: it keeps data_.size() - at from wrapping below zero.
    // Comparing this way also avoids a sum that could overflow.
    if (at > data_.size() || data.size() > data_.size() - at) return false;
    std::copy(data.begin(), data.end(), data_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

std::shared_ptr<AudioClip> AudioClip::FromWav(std::span<const unsigned char> wav, const std::string& name)
{
    ByteReader r(wav, "Audio clip '" + name + "'");
    auto tag = [&](const char* want) {
        auto b = r.Bytes(4);
        return std::memcmp(b.data(), want, 4) == 0;
    };
    if (!tag("RIFF")) r.Fail("not a RIFF file");
    r.U32();  // the RIFF size is often wrong in the wild; the chunks are checked instead
    if (!tag("WAVE")) r.Fail("not a WAVE file");
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    std::span<const unsigned char> pcm;
    bool haveData = false;
    // Stops at the first data chunk, so the format chunk has to come before it; later chunks are
    // not read. Fewer than 8 bytes cannot hold a chunk header and end the walk.
    while (r.remaining() >= 8 && !haveData) {
        auto id = r.Bytes(4);
        std::uint32_t size = r.U32();
        if (size > r.remaining()) r.Fail("a chunk runs past the end of the file");
        auto body = r.Bytes(size);
        // The pad byte is not counted in size. It may be absent after the last chunk, hence the
        // check on what remains.
        if (size % 2 == 1 && r.remaining() > 0) r.U8();  // chunks are padded to even sizes
        // The reader has already moved past the body, so chunks with other names are skipped
        // simply by matching neither branch.
        if (std::memcmp(id.data(), "fmt ", 4) == 0) {
            ByteReader f(body, r.what());
            format = static_cast<std::uint16_t>(f.U8() | (f.U8() << 8));
            channels = static_cast<std::uint16_t>(f.U8() | (f.U8() << 8));
            rate = f.U32();
            f.U32();  // byte rate
            f.U8();   // block align
            f.U8();
            bits = static_cast<std::uint16_t>(f.U8() | (f.U8() << 8));
            if (format == 0xFFFE) {  // the extensible form names its real format in its sub-format
                // Ten bytes are needed: 8 for the extension size, valid bits and channel mask,
                // then the first 2 of the sub-format, which hold the real format code.
                if (f.remaining() < 10) f.Fail("the extensible format is cut off");
                f.Bytes(8);
                format = static_cast<std::uint16_t>(f.U8() | (f.U8() << 8));
            }
            haveFormat = true;
        } else if (std::memcmp(id.data(), "data", 4) == 0) {
            // A view into the caller's bytes, not a copy; the samples are converted before this
            // function returns.
            pcm = body;
            haveData = true;
        }
    }
    if (!haveFormat) r.Fail("there is no format chunk");
    if (!haveData) r.Fail("there is no data chunk");
    bool isFloat = format == 3;
    if (!(format == 1 || isFloat)) r.Fail("only PCM and float samples are supported");
    // Has to pass before the division below, which would otherwise meet a zero sample size.
    if (isFloat ? bits != 32 : !(bits == 8 || bits == 16 || bits == 24 || bits == 32))
        r.Fail(std::to_string(bits) + "-bit samples are not supported");
    if (channels < 1 || channels > 16) r.Fail("the channel count " + std::to_string(channels) + " is not supported");
    if (rate < 1 || rate > 1'000'000) r.Fail("the sample rate " + std::to_string(rate) + " is not supported");
    std::size_t bytesPerSample = bits / 8;
    // Rounds down, so an incomplete last frame is dropped: 10 bytes of 16-bit stereo give 10 / 4 =
    // 2 frames, and the last 2 bytes are ignored.
    std::size_t frames = pcm.size() / (bytesPerSample * channels);
    if (frames > static_cast<std::size_t>(INT32_MAX)) r.Fail("the clip is too long");

    auto clip = std::make_shared<AudioClip>();
    clip->SetName(name);
    clip->channels_ = channels;
    clip->frequency_ = static_cast<int>(rate);
    clip->samples_ = static_cast<int>(frames);
    clip->data_.resize(frames * channels);
    const unsigned char* p = pcm.data();
    for (std::size_t i = 0; i < clip->data_.size(); ++i, p += bytesPerSample) {
        float v = 0;
        switch (bits) {
            case 8:
                // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0
                // and 255 becomes about 0.992.
                v = (static_cast<int>(p[0]) - 128) / 128.0f;
                break;
            case 16:
                v = static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
                break;
            case 24: {
                std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
                // Extends the sign of a 24-bit value by hand: bytes FF FF FF give 0xFFFFFF, and
                // subtracting 0x1000000 leaves -1.
                if (s & 0x800000) s -= 0x1000000;
                v = s / 8388608.0f;
                break;
            }
            case 32: {
                std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                  (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
                if (isFloat) {
                    std::memcpy(&v, &u, 4);
                    // NaN and infinities become silence, so they don't spread into later
                    // arithmetic.
                    if (!std::isfinite(v)) v = 0;
                } else {
                    // Divides as double, which holds all 32-bit integers exactly, and rounds to
                    // float only once at the end.
                    v = static_cast<float>(static_cast<std::int32_t>(u) / 2147483648.0);
                }
                break;
            }
        }
        clip->data_[i] = v;
    }
    return clip;
}

std::vector<unsigned char> AudioClip::EncodeWav() const
{
    ByteWriter w;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(data_.size() * 2);
    w.Bytes(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("RIFF"), 4));
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    w.U32(36 + dataBytes);
    w.Bytes(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("WAVEfmt "), 8));
    w.U32(16);
    w.U8(1);
    w.U8(0);
    w.U8(static_cast<std::uint8_t>(channels_));
    w.U8(static_cast<std::uint8_t>(channels_ >> 8));
    w.U32(static_cast<std::uint32_t>(frequency_));
    w.U32(static_cast<std::uint32_t>(frequency_ * channels_ * 2));
    w.U8(static_cast<std::uint8_t>(channels_ * 2));
    w.U8(0);
    w.U8(16);
    w.U8(0);
    w.Bytes(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("data"), 4));
    w.U32(dataBytes);
    for (float f : data_) {
        // Clamping keeps the result within 16 bits. The scale is 32767 while decoding divides by
        // 32768, so 1.0 is written as 32767 and reads back as about 0.99997.
        auto s = static_cast<std::int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        w.U8(static_cast<std::uint8_t>(s & 0xFF));
        w.U8(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return w.Take();
}

}  // namespace engine
