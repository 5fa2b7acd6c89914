#pragma once
// The payload format of every socket message: a builder (write buffer) or a reader over
// received bytes (read buffer), never both. Integers are little-endian, floating-point
// values most significant byte first, texts UTF-8 behind a 16-bit byte count.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace LuaFramework {

class ByteBuffer {
public:
    using Bytes = std::vector<std::uint8_t>;

    // An empty write buffer.
    ByteBuffer();
    // A read buffer over the bytes; no bytes (null) makes an empty write buffer.
    explicit ByteBuffer(Bytes data);
    explicit ByteBuffer(const Bytes* data);
    // A read buffer over bytes it does not own, which must outlive it (and its moves).
    static ByteBuffer Over(std::span<const std::uint8_t> bytes);
    // A copy owns its bytes, also when this buffer reads bytes it does not own.
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

    void WriteByte(std::uint8_t v);
    void WriteInt(std::int32_t v);
    void WriteShort(std::uint16_t v);
    void WriteLong(std::int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    // Throws ArgumentException for a text of more than 65535 UTF-8 bytes: its count
    // would not fit the 16-bit prefix and the reader would lose its place.
    void WriteString(const std::string& v);
    void WriteBytes(std::span<const std::uint8_t> v);
    // The scripts' byte strings; the same layout as WriteBytes.
    void WriteBuffer(std::span<const std::uint8_t> strBuffer);

    // Reads past the end throw IOException without consuming anything.
    std::uint8_t ReadByte();
    std::int32_t ReadInt();
    std::uint16_t ReadShort();
    std::int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    // A count that is negative or larger than what remains throws IOException, so a
    // hostile count never allocates more than the bytes that back it.
    Bytes ReadBytes();
    Bytes ReadBuffer();

    // A copy of everything written so far.
    Bytes ToBytes();
    void Flush();
    // Drops the stream; every operation afterwards throws InvalidOperationException.
    void Close();

    bool IsWriteBuffer() const { return writer; }
    bool IsReadBuffer() const { return reader; }
    bool IsClosed() const { return !stream; }

    // A copy that lives in one block with its bytes, for a script handle that holds it
    // without a finalizer: EmbeddedSize() bytes at mem (8-aligned), the copy first. Only a
    // read or closed buffer embeds: the copy reads the block's bytes and never allocates,
    // so it needs no destructor.
    std::size_t EmbeddedSize() const;
    ByteBuffer* EmbedInto(void* mem) const;

private:
    struct Stream {
        Bytes bytes;
        std::size_t position = 0;
        // A read buffer over bytes it does not own reads these in place of `bytes` (an
        // empty view of no bytes reads as the empty `bytes` would).
        std::span<const std::uint8_t> borrowed;
        std::span<const std::uint8_t> Readable() const { return borrowed.data() ? borrowed : std::span(bytes); }
    };

    Stream& Writable();
    // The next n bytes of the read buffer, consumed; throws when fewer remain.
    const std::uint8_t* Take(std::size_t n);
    template <class T>
    T TakeLittle();
    template <class T>
    void PutLittle(T v);

    std::optional<Stream> stream;
    bool writer = false;
    bool reader = false;
};

}  // namespace LuaFramework
