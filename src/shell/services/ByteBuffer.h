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

private:
    struct Stream {
        Bytes bytes;
        std::size_t position = 0;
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
