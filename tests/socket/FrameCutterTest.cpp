/*
 * Checks how FrameCutter splits a byte stream into frames, each a two-byte length, low byte first,
 * and that many payload bytes. One Feed call may deliver several frames or none; an unfinished
 * rest stays inside for the next call, and Pending counts it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/services/FrameCutter.h"

using LuaFramework::FrameCutter;
using Bytes = std::vector<std::uint8_t>;

namespace {
// Copies each payload out, because the span is only relied on during the callback.
std::vector<Bytes> Feed(FrameCutter& cutter, const Bytes& bytes)
{
    std::vector<Bytes> out;
    cutter.Feed(bytes.data(), bytes.size(),
                [&](std::span<const std::uint8_t> p) { out.emplace_back(p.begin(), p.end()); });
    return out;
}
}  // namespace

TEST(FrameCutter, AnnouncedLengthNeverReservesMoreThanArrived)
{
    FrameCutter cutter;
    // The length says 65535, but only 102 bytes have arrived: two of length and 100 of payload.
    Bytes start{0xFF, 0xFF};
    start.resize(102, 0xAA);
    EXPECT_TRUE(Feed(cutter, start).empty());
    EXPECT_EQ(cutter.Pending(), 102u);
    // The rest of the 65535 bytes completes it; nothing stays behind.
    Bytes rest(65535 - 100, 0xBB);
    auto frames = Feed(cutter, rest);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 65535u);
    EXPECT_EQ(cutter.Pending(), 0u);
}

TEST(FrameCutter, PendingStaysWithinOnePartialFrame)
{
    FrameCutter cutter;
    Bytes chunk;
    for (int i = 0; i < 1000; ++i) chunk.insert(chunk.end(), {0x03, 0x00, 0x01, 0x02, 0x03});
    std::size_t delivered = 0;
    for (int round = 0; round < 100; ++round) {
        // Reads cut the stream at odd places.
        for (std::size_t at = 0; at < chunk.size(); at += 8191) {
            Bytes part(chunk.begin() + at, chunk.begin() + std::min(chunk.size(), at + 8191));
            delivered += Feed(cutter, part).size();
            // A whole frame here is five bytes, so at most four can be waiting.
            EXPECT_LT(cutter.Pending(), 5u);
        }
    }
    // 100 rounds of 1000 frames each.
    EXPECT_EQ(delivered, 100000u);
}

TEST(FrameCutter, TwoLeftoverBytesWaitEvenForAnEmptyFrame)
{
    FrameCutter cutter;
    EXPECT_TRUE(Feed(cutter, {0x00, 0x00}).empty());
    EXPECT_EQ(cutter.Pending(), 2u);
    auto frames = Feed(cutter, {0x01});
    // The empty frame now has a byte after it; that byte waits in turn.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].empty());
    EXPECT_EQ(cutter.Pending(), 1u);
}

TEST(FrameCutter, ConsumedFramesLeaveWhenTheReceiverThrows)
{
    FrameCutter cutter;
    // Two whole frames, 0A and 0B, and the first length byte of a third.
    Bytes two{0x01, 0x00, 0x0A, 0x01, 0x00, 0x0B, 0x01};
    int seen = 0;
    EXPECT_THROW(cutter.Feed(two.data(), two.size(),
                             [&](std::span<const std::uint8_t>) {
                                 ++seen;
                                 throw std::runtime_error("receiver failed");
                             }),
                 std::runtime_error);
    EXPECT_EQ(seen, 1);
    // Completes the third frame as 01 00 0C. The second was kept when the receiver threw; the
    // first is not delivered again.
    auto frames = Feed(cutter, {0x00, 0x0C});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Bytes{0x0B});
    EXPECT_EQ(frames[1], Bytes{0x0C});
}
