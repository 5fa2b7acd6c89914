#pragma once
// The receive accumulator of the socket client: bytes come in as the reads deliver
// them and leave as whole frames (a 16-bit little-endian payload length, then the
// payload). What a read leaves of a frame waits at the front for the next read; the
// accumulator holds nothing else, so it never grows past one partial frame plus one
// read, whatever length a frame announces.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace LuaFramework {

class FrameCutter {
public:
    // Appends the bytes, then calls onFrame(payload) for every complete frame in order.
    // Two or fewer bytes after the last frame wait, even when they are the prefix of an
    // empty frame.
    template <class OnFrame>
    void Feed(const std::uint8_t* bytes, std::size_t n, OnFrame&& onFrame)
    {
        memStream.insert(memStream.end(), bytes, bytes + n);
        // Consumed frames leave even when onFrame throws, so none is delivered twice.
        struct Compact {
            std::vector<std::uint8_t>& s;
            std::size_t position = 0;
            ~Compact() { s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(position)); }
        } done{memStream};
        while (memStream.size() - done.position > 2) {
            const std::uint8_t* p = memStream.data() + done.position;
            std::size_t length = p[0] | (static_cast<std::size_t>(p[1]) << 8);
            if (memStream.size() - done.position - 2 < length) break;
            done.position += 2 + length;
            onFrame(std::span<const std::uint8_t>(p + 2, length));
        }
    }

    // Bytes waiting for the rest of their frame.
    std::size_t Pending() const { return memStream.size(); }
    void Clear() { memStream.clear(); }

private:
    std::vector<std::uint8_t> memStream;
};

}  // namespace LuaFramework
