#pragma once
// The protocol-buffers wire format: varints, zigzag, fixed-width little-endian values and
// tags. The reader never reads past its end: every fault throws WireError with the offset
// of the byte where the input went wrong, so a damaged message ends in a clear error.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace protocol {

class WireError : public std::runtime_error {
public:
    WireError(const std::string& what, std::size_t offset) : std::runtime_error(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

enum WireType : std::uint32_t {
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5
};

inline std::uint64_t ZigZag(std::int64_t v)
{
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t UnZigZag(std::uint64_t v) { return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1)); }

class WireReader {
public:
    WireReader(std::string_view data, std::size_t base = 0)
        : p_(data.data()), begin_(data.data()), end_(data.data() + data.size()), base_(base)
    {
    }

    bool done() const { return p_ == end_; }
    std::size_t offset() const { return base_ + static_cast<std::size_t>(p_ - begin_); }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

    std::uint64_t Varint()
    {
        if (p_ != end_ && !(*p_ & 0x80)) return static_cast<std::uint8_t>(*p_++);
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) Fail("truncated varint");
            auto b = static_cast<std::uint8_t>(*p_++);
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        Fail("varint longer than 10 bytes");
    }
    std::uint32_t Fixed32()
    {
        Need(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p_[i]);
        p_ += 4;
        return v;
    }
    std::uint64_t Fixed64()
    {
        Need(8);
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p_[i]);
        p_ += 8;
        return v;
    }
    // A length-delimited payload: the length is checked against what is left before
    // anything is taken for it.
    std::string_view Bytes()
    {
        std::size_t at = offset();
        std::uint64_t n = Varint();
        if (n > left()) throw WireError("length " + std::to_string(n) + " runs past the end", at);
        std::string_view s(p_, static_cast<std::size_t>(n));
        p_ += n;
        return s;
    }
    // A tag: field number and wire type; number 0 and wire types 6 and 7 are refused.
    std::uint32_t Tag(std::uint32_t& number)
    {
        std::size_t at = offset();
        std::uint64_t t = Varint();
        auto type = static_cast<std::uint32_t>(t & 7);
        if (t >> 3 == 0 || t >> 3 > 0x1fffffff || type > kFixed32) throw WireError("invalid tag", at);
        number = static_cast<std::uint32_t>(t >> 3);
        return type;
    }
    // Skips the value of a field of the given wire type (a group up to its end tag).
    void Skip(std::uint32_t type, std::uint32_t number, int depth = 0)
    {
        switch (type) {
            case kVarint:
                Varint();
                break;
            case kFixed64:
                Need(8), p_ += 8;
                break;
            case kLengthDelimited:
                Bytes();
                break;
            case kFixed32:
                Need(4), p_ += 4;
                break;
            case kStartGroup:
                if (depth >= 100) Fail("groups nested too deeply");
                for (;;) {
                    if (done()) Fail("unterminated group");
                    std::uint32_t n = 0;
                    std::uint32_t t = Tag(n);
                    if (t == kEndGroup) {
                        if (n != number) Fail("mismatched end of group");
                        break;
                    }
                    Skip(t, n, depth + 1);
                }
                break;
            default:
                Fail("unexpected end of group");
        }
    }
    [[noreturn]] void Fail(const std::string& what) const { throw WireError(what, offset()); }

private:
    void Need(std::size_t n) const
    {
        if (left() < n) Fail("truncated fixed-width value");
    }

    const char* p_;
    const char* begin_;
    const char* end_;
    std::size_t base_;
};

class WireWriter {
public:
    WireWriter() = default;
    // Writes into the storage of a buffer used before, so its capacity is not built up again.
    explicit WireWriter(std::string&& storage) : out_(std::move(storage)) { out_.clear(); }

    std::string& out() { return out_; }
    std::string Release() { return std::move(out_); }
    std::size_t size() const { return out_.size(); }

    void Varint(std::uint64_t v)
    {
        if (v < 0x80) {
            out_.push_back(static_cast<char>(v));
            return;
        }
        char buf[10];
        int n = 0;
        while (v >= 0x80) {
            buf[n++] = static_cast<char>(v | 0x80);
            v >>= 7;
        }
        buf[n++] = static_cast<char>(v);
        out_.append(buf, static_cast<std::size_t>(n));
    }
    void Tag(std::uint32_t number, std::uint32_t type) { Varint((static_cast<std::uint64_t>(number) << 3) | type); }
    void Fixed32(std::uint32_t v)
    {
        char buf[4];
        for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>(v >> (8 * i));
        out_.append(buf, 4);
    }
    void Fixed64(std::uint64_t v)
    {
        char buf[8];
        for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>(v >> (8 * i));
        out_.append(buf, 8);
    }
    void Bytes(std::string_view s)
    {
        Varint(s.size());
        out_.append(s.data(), s.size());
    }
    // A nested length-delimited value written in place: Begin leaves room for a one-byte
    // length, End writes the real length and moves the payload when it needs more.
    std::size_t Begin()
    {
        out_.push_back('\0');
        return out_.size();
    }
    void End(std::size_t start)
    {
        std::size_t len = out_.size() - start;
        if (len < 0x80) {
            out_[start - 1] = static_cast<char>(len);
            return;
        }
        char buf[10];
        int n = 0;
        for (std::uint64_t v = len; v; v >>= 7) buf[n++] = static_cast<char>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0));
        out_.insert(start, static_cast<std::size_t>(n - 1), '\0');
        std::memcpy(&out_[start - 1], buf, static_cast<std::size_t>(n));
    }

private:
    std::string out_;
};

}  // namespace protocol
