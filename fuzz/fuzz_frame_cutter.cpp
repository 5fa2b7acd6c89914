// The socket's frame cutter and the byte buffer over what it cuts, fed a hostile
// stream. The first input byte picks how the stream is split into reads; cutting must
// give the same frames whatever the split, hold no more than one partial frame between
// reads, and reading the fields of a frame must fail cleanly instead of running past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/Errors.h"
#include "shell/services/ByteBuffer.h"
#include "shell/services/FrameCutter.h"

using LuaFramework::ByteBuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

void ReadFields(const Bytes& payload)
{
    ByteBuffer b(payload);
    try {
        std::uint16_t code = b.ReadShort();
        for (int i = 0; i < 64; ++i) {
            switch ((code + i) % 9) {
                case 0:
                    b.ReadByte();
                    break;
                case 1:
                    b.ReadShort();
                    break;
                case 2:
                    b.ReadInt();
                    break;
                case 3:
                    b.ReadLong();
                    break;
                case 4:
                    b.ReadFloat();
                    break;
                case 5:
                    b.ReadDouble();
                    break;
                case 6:
                    b.ReadString();
                    break;
                case 7:
                    b.ReadBytes();
                    break;
                case 8:
                    b.ReadBuffer();
                    break;
            }
        }
    } catch (const engine::IOException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    std::uint32_t seed = data[0] | 1u;
    const std::uint8_t* stream = data + 1;
    const std::size_t n = size - 1;

    std::vector<Bytes> whole;
    LuaFramework::FrameCutter once;
    once.Feed(stream, n, [&](std::span<const std::uint8_t> p) { whole.emplace_back(p.begin(), p.end()); });

    std::vector<Bytes> pieces;
    LuaFramework::FrameCutter cutter;
    for (std::size_t at = 0; at < n;) {
        seed = seed * 1103515245u + 12345u;
        std::size_t len = std::min<std::size_t>(n - at, 1 + (seed >> 16) % 8192);
        cutter.Feed(stream + at, len,
                    [&](std::span<const std::uint8_t> p) { pieces.emplace_back(p.begin(), p.end()); });
        // What waits is the start of one frame: its prefix and fewer bytes than it needs.
        if (cutter.Pending() > 2 + 0xFFFF - 1) std::abort();
        at += len;
    }
    if (pieces != whole || cutter.Pending() != once.Pending()) std::abort();

    for (const auto& payload : whole) ReadFields(payload);
    return 0;
}
