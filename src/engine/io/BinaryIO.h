/*
 * Turns a byte payload into numbers, strings and small math values, and builds such payloads in
 * the same layout. Apart from Rest, the reader's reads all end in its private Take, which checks
 * the length and moves the position on. The writer appends to one growing vector. The payload
 * carries no type marks, so values must be read in the order and widths in which they were
 * written.
 */
#pragma once
// Little-endian reading and writing of asset payloads. The reader checks every read
// against the bytes it was given and throws FormatException naming what was cut off, and
// it refuses counts that the remaining bytes could not hold before anything is sized for
// them, so a payload can never make a decoder allocate more than it carries.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/core/Errors.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace engine {

// Holds a view, not a copy: the payload must outlive the reader and any span that Rest or Bytes
// returned.
class ByteReader {
public:
    ByteReader(std::span<const unsigned char> bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }

    std::uint8_t U8() { return *Take(1); }
    std::uint32_t U32()
    {
        const unsigned char* p = Take(4);
        // Shifting gives the same value whatever the host's byte order: 01 02 00 00 reads as 1 + 2
        // * 256 = 513. The casts come first because shifting a promoted int by 24 could reach its
        // sign bit.
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint64_t U64()
    {
        // The low half needs its own statement, as the operands of | may be evaluated in either
        // order.
        std::uint64_t lo = U32();
        return lo | (static_cast<std::uint64_t>(U32()) << 32);
    }
    float F32()
    {
        std::uint32_t u = U32();
        float f;
        // Copies the bit pattern; reading the integer through a float pointer would break the
        // aliasing rules.
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64()
    {
        std::uint64_t u = U64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // A u32 byte length and the UTF-8 bytes.
    std::string String()
    {
        std::uint32_t n = U32();
        const unsigned char* p = Take(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    Vector2 Vec2() { return {F32(), F32()}; }
    Vector3 Vec3()
    {
        // Named locals fix the read order x, y, z. Quat and Col depend on this, because the
        // arguments of a parenthesised call have no set order.
        float x = F32(), y = F32();
        return {x, y, F32()};
    }
    Vector4 Vec4()
    {
        float x = F32(), y = F32(), z = F32();
        return {x, y, z, F32()};
    }
    Quaternion Quat()
    {
        float x = F32(), y = F32(), z = F32();
        return Quaternion(x, y, z, F32());
    }
    Color Col()
    {
        float r = F32(), g = F32(), b = F32();
        return Color(r, g, b, F32());
    }
    // A count of items of at least `itemBytes` bytes each; refused when the rest of the
    // payload could not hold that many.
    std::uint32_t Count(std::size_t itemBytes, std::string_view of)
    {
        std::uint32_t n = U32();
        // Dividing avoids the overflow that n * itemBytes could have. With 10 bytes left after the
        // count and items of 4 bytes, 10 / 4 = 2, so a count of 3 is refused. An itemBytes of 0
        // turns the check off.
        if (itemBytes > 0 && n > remaining() / itemBytes)
            throw FormatException(what_ + ": " + std::to_string(n) + " " + std::string(of) +
                                  " do not fit in the payload");
        return n;
    }
    // Hands out everything unread, possibly nothing, and leaves the reader at its end.
    std::span<const unsigned char> Rest()
    {
        auto r = bytes_.subspan(pos_);
        pos_ = bytes_.size();
        return r;
    }
    std::span<const unsigned char> Bytes(std::size_t n) { return std::span<const unsigned char>(Take(n), n); }
    [[noreturn]] void Fail(const std::string& why) const { throw FormatException(what_ + ": " + why); }
    const std::string& what() const { return what_; }

private:
    // Compares with what remains instead of adding n to the position, which could wrap around. On
    // failure the position stays where it was.
    const unsigned char* Take(std::size_t n)
    {
        if (n > remaining()) throw FormatException(what_ + " is cut off");
        const unsigned char* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }

    std::span<const unsigned char> bytes_;
    std::string what_;
    std::size_t pos_ = 0;
};

// Mirrors ByteReader method by method, so a change to the layout of one must be made in the other.
class ByteWriter {
public:
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U32(std::uint32_t v)
    {
        // Lowest byte first: 513 goes out as 01 02 00 00.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void U64(std::uint64_t v)
    {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void F32(float f)
    {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void F64(double d)
    {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        U64(u);
    }
    void String(std::string_view s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void Vec2(Vector2 v)
    {
        F32(v.x);
        F32(v.y);
    }
    void Vec3(Vector3 v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Vec4(Vector4 v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
        F32(v.w);
    }
    void Quat(Quaternion q)
    {
        F32(q.x);
        F32(q.y);
        F32(q.z);
        F32(q.w);
    }
    void Col(Color c)
    {
        F32(c.r);
        F32(c.g);
        F32(c.b);
        F32(c.a);
    }
    void Bytes(std::span<const unsigned char> b) { out_.insert(out_.end(), b.begin(), b.end()); }

    std::vector<unsigned char>& bytes() { return out_; }
    // Moves the buffer out, so call it once writing is done.
    std::vector<unsigned char> Take() { return std::move(out_); }

private:
    std::vector<unsigned char> out_;
};

}  // namespace engine
