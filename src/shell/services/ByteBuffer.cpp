/*
 * Encodes values onto the end of a byte vector and decodes them from a moving read position.
 * Writes go through Writable() and reads through Take(), which check that the buffer is open and
 * in the right mode before touching the stream. A closed buffer is one whose optional stream is
 * empty. Reads look at either owned or borrowed bytes through Readable(), so copying and embedding
 * must take care of who owns the storage.
 */
#include "shell/services/ByteBuffer.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/Errors.h"

namespace LuaFramework {

namespace {

constexpr const char* kEndOfStream = "Unable to read beyond the end of the stream.";

// Texts cross as UTF-8; a malformed sequence becomes U+FFFD (one per maximal invalid
// subpart) so a bad byte from the server cannot reach the scripts as broken text.
std::string ValidUtf8(const std::uint8_t* p, std::size_t n)
{
    // The bytes E2 82 41 become one U+FFFD followed by "A": E2 wants two more bytes, 82 fits, 41
    // does not, so the two bytes accepted so far are replaced together. Valid text passes through
    // unchanged.
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t need = 0;
        // Only the first continuation byte has a narrowed range: it rules out overlong forms
        // (after E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4).
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        std::size_t len = 1;
        // A stray continuation byte, C0, C1 or anything above F4 leaves need at 0 and is replaced
        // on its own.
        bool ok = need > 0;
        for (std::size_t k = 0; ok && k < need; ++k) {
            if (i + len >= n) {
                ok = false;
                break;
            }
            std::uint8_t b = p[i + len];
            if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) {
                ok = false;
                break;
            }
            ++len;
        }
        if (ok)
            out.append(reinterpret_cast<const char*>(p + i), len);
        else
            out.append("\xEF\xBF\xBD");
        // Only accepted bytes are skipped; the byte that broke the sequence is looked at again as
        // a possible start. len is at least 1, so the loop always advances.
        i += len;
    }
    return out;
}

}  // namespace

ByteBuffer::ByteBuffer() : stream(Stream{}), writer(true) {}

ByteBuffer::ByteBuffer(Bytes data) : stream(Stream{std::move(data), 0}), reader(true) {}

// Starts as a write buffer and switches mode only for a non-null pointer; a pointer to an empty
// vector still makes a read buffer.
ByteBuffer::ByteBuffer(const Bytes* data) : ByteBuffer()
{
    if (data) {
        stream = Stream{*data, 0};
        writer = false;
        reader = true;
    }
}

ByteBuffer ByteBuffer::Over(std::span<const std::uint8_t> bytes)
{
    ByteBuffer b{Bytes{}};
    b.stream->borrowed = bytes;
    return b;
}

// The member copy brings the borrowed view along, so the bytes behind it are then copied into
// owned storage and the view dropped. The read position is kept, and a copy of a closed buffer is
// closed.
ByteBuffer::ByteBuffer(const ByteBuffer& other) : stream(other.stream), writer(other.writer), reader(other.reader)
{
    if (stream && stream->borrowed.data()) {
        stream->bytes.assign(stream->borrowed.begin(), stream->borrowed.end());
        stream->borrowed = {};
    }
}

// The temporary is complete before anything is replaced, so self-assignment works; being a
// temporary, it selects the move assignment rather than calling this operator again.
ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) { return *this = ByteBuffer(other); }

std::size_t ByteBuffer::EmbeddedSize() const { return sizeof(ByteBuffer) + (stream ? stream->Readable().size() : 0); }

// The copy's view points into the block itself, so the block must stay at its address while the
// copy is in use. Bytes already read are copied too, which keeps the position valid.
ByteBuffer* ByteBuffer::EmbedInto(void* mem) const
{
    assert(!writer);
    auto* copy = new (mem) ByteBuffer(Bytes{});
    if (!stream) {
        copy->Close();
        return copy;
    }
    const auto bytes = stream->Readable();
    auto* at = static_cast<std::uint8_t*>(mem) + sizeof(ByteBuffer);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    copy->stream->borrowed = std::span<const std::uint8_t>(at, bytes.size());
    copy->stream->position = stream->position;
    return copy;
}

ByteBuffer::Stream& ByteBuffer::Writable()
{
    if (!stream) throw engine::InvalidOperationException("Cannot access a closed ByteBuffer.");
    if (!writer) throw engine::InvalidOperationException("A ByteBuffer made over received bytes cannot be written.");
    return *stream;
}

const std::uint8_t* ByteBuffer::Take(std::size_t n)
{
    if (!stream) throw engine::InvalidOperationException("Cannot access a closed ByteBuffer.");
    if (!reader) throw engine::InvalidOperationException("A ByteBuffer being written cannot be read.");
    auto& s = *stream;
    const auto bytes = s.Readable();
    // Comparing n with what remains, rather than adding it to the position, cannot overflow for a
    // large n. The position moves only after this check, so a failed read consumes nothing.
    if (bytes.size() - s.position < n) throw engine::IOException(kEndOfStream);
    const std::uint8_t* p = bytes.data() + s.position;
    s.position += n;
    return p;
}

template <class T>
T ByteBuffer::TakeLittle()
{
    using U = std::make_unsigned_t<T>;
    const std::uint8_t* p = Take(sizeof(T));
    U v = 0;
    // Shifts build the value whatever the machine's byte order: 34 12 read as 16 bits gives
    // 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    return static_cast<T>(v);
}

template <class T>
void ByteBuffer::PutLittle(T v)
{
    using U = std::make_unsigned_t<T>;
    auto u = static_cast<U>(v);
    auto& b = Writable().bytes;
    for (std::size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void ByteBuffer::WriteByte(std::uint8_t v) { Writable().bytes.push_back(v); }
void ByteBuffer::WriteInt(std::int32_t v) { PutLittle(v); }
void ByteBuffer::WriteShort(std::uint16_t v) { PutLittle(v); }
void ByteBuffer::WriteLong(std::int64_t v) { PutLittle(v); }

// Floating-point values go most significant byte first, unlike the integers.
void ByteBuffer::WriteFloat(float v)
{
    auto u = std::bit_cast<std::uint32_t>(v);
    auto& b = Writable().bytes;
    // 1.0f has the bits 0x3F800000 and is written as 3F 80 00 00.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void ByteBuffer::WriteDouble(double v)
{
    auto u = std::bit_cast<std::uint64_t>(v);
    auto& b = Writable().bytes;
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void ByteBuffer::WriteString(const std::string& v)
{
    // Checks the mode before the text, so a closed or read buffer reports that error first.
    Writable();
    std::string text = ValidUtf8(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
    // Measured after the repair, which can lengthen a text: 30000 bytes of FF become 90000.
    // Nothing has been written yet, so a refused text leaves the buffer unchanged.
    if (text.size() > std::numeric_limits<std::uint16_t>::max())
        throw engine::ArgumentException("ByteBuffer.WriteString: a text of " + std::to_string(text.size()) +
                                        " bytes does not fit its 16-bit byte count");
    PutLittle(static_cast<std::uint16_t>(text.size()));
    auto& b = stream->bytes;
    b.insert(b.end(), text.begin(), text.end());
}

void ByteBuffer::WriteBytes(std::span<const std::uint8_t> v)
{
    Writable();
    if (v.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw engine::ArgumentException("ByteBuffer.WriteBytes: too many bytes for a 32-bit count");
    PutLittle(static_cast<std::int32_t>(v.size()));
    auto& b = stream->bytes;
    b.insert(b.end(), v.begin(), v.end());
}

void ByteBuffer::WriteBuffer(std::span<const std::uint8_t> strBuffer) { WriteBytes(strBuffer); }

std::uint8_t ByteBuffer::ReadByte() { return *Take(1); }
std::int32_t ByteBuffer::ReadInt() { return TakeLittle<std::int32_t>(); }
std::uint16_t ByteBuffer::ReadShort() { return static_cast<std::uint16_t>(TakeLittle<std::int16_t>()); }
std::int64_t ByteBuffer::ReadLong() { return TakeLittle<std::int64_t>(); }

float ByteBuffer::ReadFloat()
{
    const std::uint8_t* p = Take(4);
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | p[i];
    return std::bit_cast<float>(u);
}

double ByteBuffer::ReadDouble()
{
    const std::uint8_t* p = Take(8);
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
    return std::bit_cast<double>(u);
}

std::string ByteBuffer::ReadString()
{
    // Saved before the count is read, so a failure in the text gives back the two count bytes as
    // well.
    auto position = stream ? stream->position : 0;
    std::uint16_t n = TakeLittle<std::uint16_t>();
    try {
        const std::uint8_t* p = Take(n);
        return ValidUtf8(p, n);
    } catch (...) {
        stream->position = position;  // a short text leaves the buffer where it was
        throw;
    }
}

ByteBuffer::Bytes ByteBuffer::ReadBytes()
{
    auto position = stream ? stream->position : 0;
    std::int32_t n = TakeLittle<std::int32_t>();
    // Must come before the cast to size_t, which would turn a negative count into a huge one.
    if (n < 0) {
        stream->position = position;
        throw engine::IOException("ByteBuffer.ReadBytes: negative byte count " + std::to_string(n));
    }
    try {
        const std::uint8_t* p = Take(static_cast<std::size_t>(n));
        return Bytes(p, p + n);
    } catch (...) {
        stream->position = position;
        throw;
    }
}

ByteBuffer::Bytes ByteBuffer::ReadBuffer() { return ReadBytes(); }

ByteBuffer::Bytes ByteBuffer::ToBytes()
{
    // Here only for its check: it throws on a closed or read buffer, so the stream can be used
    // directly below.
    Flush();
    return stream->bytes;
}

void ByteBuffer::Flush() { Writable(); }

void ByteBuffer::Close()
{
    stream.reset();
    writer = false;
    reader = false;
}

}  // namespace LuaFramework
