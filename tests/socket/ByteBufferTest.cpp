/*
 * Pins down the byte layout of ByteBuffer and the rules for using it. Integers are stored low byte
 * first, floats and doubles high byte first; text has a two-byte count and byte arrays a four-byte
 * one. A buffer is either for writing or for reading, and using it the other way, or after
 * closing, throws. Reads carry no type marks, so they must follow the order of the writes. The
 * later tests cover damaged input, size limits and who owns the bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "engine/core/Errors.h"
#include "shell/services/ByteBuffer.h"

using LuaFramework::ByteBuffer;
using Bytes = ByteBuffer::Bytes;

namespace {
// Gives each case a fresh buffer, so no bytes of an earlier case can show up in the result.
Bytes Written(const std::function<void(ByteBuffer&)>& write)
{
    ByteBuffer b;
    write(b);
    return b.ToBytes();
}
}  // namespace

// Each row pairs one write with its exact bytes. The two byte orders show at the value one: the
// int gives 01 00 00 00, while the float 1.0, 0x3F800000, gives 3F 80 00 00. Changing either order
// breaks exchange with whoever reads the other end.
TEST(ByteBuffer, WriteLayouts)
{
    struct Case {
        const char* what;
        std::function<void(ByteBuffer&)> write;
        Bytes bytes;
    } cases[] = {
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"short", [](ByteBuffer& b) { b.WriteShort(0xBEEF); }, {0xEF, 0xBE}},
        {"int 1", [](ByteBuffer& b) { b.WriteInt(1); }, {0x01, 0x00, 0x00, 0x00}},
        {"int -2", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"long",
         [](ByteBuffer& b) { b.WriteLong(0x0102030405060708); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"long -1", [](ByteBuffer& b) { b.WriteLong(-1); }, Bytes(8, 0xFF)},
        {"float 1.0", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"float -2.5", [](ByteBuffer& b) { b.WriteFloat(-2.5f); }, {0xC0, 0x20, 0x00, 0x00}},
        {"double 1.0", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"double 0.1", [](ByteBuffer& b) { b.WriteDouble(0.1); }, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
        {"string AB", [](ByteBuffer& b) { b.WriteString("AB"); }, {0x02, 0x00, 0x41, 0x42}},
        {"string empty", [](ByteBuffer& b) { b.WriteString(""); }, {0x00, 0x00}},
        {"string utf-8", [](ByteBuffer& b) { b.WriteString("\xE8\xBD\xA6"); }, {0x03, 0x00, 0xE8, 0xBD, 0xA6}},
        {"bytes",
         [](ByteBuffer& b) {
             b.WriteBytes(Bytes{1, 2, 3});
         },
         {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}},
        {"bytes empty", [](ByteBuffer& b) { b.WriteBytes(Bytes{}); }, {0x00, 0x00, 0x00, 0x00}},
        {"buffer",
         [](ByteBuffer& b) {
             // WriteBuffer uses the same layout as WriteBytes: a four-byte count, then the
             // content.
             b.WriteBuffer(Bytes{0xFF, 0x00});
         },
         {0x02, 0x00, 0x00, 0x00, 0xFF, 0x00}},
        {"appends in order",
         [](ByteBuffer& b) {
             // 513 is 0x0201 and so becomes 01 02. The following fields come directly after it,
             // with no padding or type marks between them.
             b.WriteShort(513);
             b.WriteByte(7);
             b.WriteString("A");
         },
         {0x01, 0x02, 0x07, 0x01, 0x00, 0x41}},
    };
    for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.bytes) << c.what;
}

TEST(ByteBuffer, ReadsWhatWasWrittenAndShortIsUnsigned)
{
    ByteBuffer w;
    // 200 and the 65535 below would turn negative if they were read back as signed types of the
    // same size.
    w.WriteByte(200);
    w.WriteShort(65535);
    w.WriteInt(std::numeric_limits<std::int32_t>::min());
    w.WriteLong(-1234567890123456789);
    w.WriteFloat(3.25f);
    w.WriteDouble(-1e300);
    // The count is in bytes, not characters: six for "truck " and three for the one character
    // after it, nine in all.
    w.WriteString("truck \xE8\xBD\xA6");
    w.WriteBytes(Bytes{9, 8, 7});
    w.WriteBuffer(Bytes{0, 1});

    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_EQ(r.ReadShort(), 65535);
    EXPECT_EQ(r.ReadInt(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(r.ReadLong(), -1234567890123456789);
    EXPECT_EQ(r.ReadFloat(), 3.25f);
    EXPECT_EQ(r.ReadDouble(), -1e300);
    EXPECT_EQ(r.ReadString(), "truck \xE8\xBD\xA6");
    EXPECT_EQ(r.ReadBytes(), (Bytes{9, 8, 7}));
    EXPECT_EQ(r.ReadBuffer(), (Bytes{0, 1}));
    // Every byte has been used by now, so one more read must throw and not return a made-up value.
    EXPECT_THROW(r.ReadByte(), engine::IOException);

    // The bytes are 0x7FC00000, high byte first. A NaN is unequal even to itself, so isnan has to
    // do the check.
    ByteBuffer nan(Bytes{0x7F, 0xC0, 0x00, 0x00});
    EXPECT_TRUE(std::isnan(nan.ReadFloat()));
}

TEST(ByteBuffer, ShortOrHostileFieldsThrowWithoutConsumingOrAllocating)
{
    // Each field claims more than the buffer holds; the read fails and the next read
    // starts where the failed one did.
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(ByteBuffer&)> read;
    } cases[] = {
        {"int", {1, 2, 3}, [](ByteBuffer& b) { b.ReadInt(); }},
        {"long", {1, 2, 3, 4, 5, 6, 7}, [](ByteBuffer& b) { b.ReadLong(); }},
        {"double", {1, 2, 3}, [](ByteBuffer& b) { b.ReadDouble(); }},
        {"string count", {0x05, 0x00, 'a', 'b'}, [](ByteBuffer& b) { b.ReadString(); }},
        {"bytes of 2 GiB", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}, [](ByteBuffer& b) { b.ReadBytes(); }},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1}, [](ByteBuffer& b) { b.ReadBytes(); }},
        {"buffer count", {0x10, 0x00, 0x00, 0x00}, [](ByteBuffer& b) { b.ReadBuffer(); }},
    };
    // Two rows need a closer look: FF FF FF 7F is a count of 2147483647 with two bytes behind it,
    // and four FF bytes are a count of -1. Both must be refused by comparing with what is left,
    // before any memory is sized by the count.
    for (const auto& c : cases) {
        ByteBuffer b(c.bytes);
        EXPECT_THROW(c.read(b), engine::IOException) << c.what;
        // For text and byte arrays the count itself was readable, so getting its first byte again
        // shows that a failed read puts the count back too.
        EXPECT_EQ(b.ReadByte(), c.bytes[0]) << c.what;
    }
}

TEST(ByteBuffer, MalformedUtf8BecomesReplacementCharacters)
{
    // A lone continuation byte, a truncated sequence, an overlong form and a surrogate.
    ByteBuffer r(Bytes{0x0A, 0x00, 'a', 0x80, 'b', 0xE8, 0xBD, 'c', 0xC0, 0xAF, 0xED, 0xA0});
    // The count 0A covers the ten bytes after it. The stray 80 becomes one replacement, the
    // cut-off pair E8 BD also one, but C0, AF, ED and A0 one each, which makes the four at the
    // end.
    EXPECT_EQ(r.ReadString(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ByteBuffer, KindsAndClosing)
{
    // A null pointer gives an empty buffer for writing. The cast is needed to choose the pointer
    // constructor.
    ByteBuffer fromNull(static_cast<const Bytes*>(nullptr));
    EXPECT_TRUE(fromNull.IsWriteBuffer());
    fromNull.WriteInt(5);
    EXPECT_EQ(fromNull.ToBytes(), (Bytes{5, 0, 0, 0}));

    Bytes data{1, 0};
    ByteBuffer over(&data);
    EXPECT_TRUE(over.IsReadBuffer());
    EXPECT_THROW(over.WriteByte(1), engine::InvalidOperationException);
    EXPECT_THROW(over.ToBytes(), engine::InvalidOperationException);
    // The refused write and ToBytes did not move the read position, so 01 00 still reads as 1.
    EXPECT_EQ(over.ReadShort(), 1);

    ByteBuffer w;
    EXPECT_THROW(w.ReadByte(), engine::InvalidOperationException);
    w.WriteByte(1);
    auto copy = w.ToBytes();
    w.WriteByte(2);
    EXPECT_EQ(copy, Bytes{1});  // a copy, not a view
    w.Close();
    EXPECT_TRUE(w.IsClosed());
    EXPECT_THROW(w.WriteByte(3), engine::InvalidOperationException);
    EXPECT_THROW(w.ToBytes(), engine::InvalidOperationException);
    // Flush is refused after closing like the other calls; closing twice is not tried here.
    EXPECT_THROW(w.Flush(), engine::InvalidOperationException);
    over.Close();
    EXPECT_THROW(over.ReadByte(), engine::InvalidOperationException);
}

TEST(ByteBuffer, TextTooLongForItsCountIsRefused)
{
    ByteBuffer b;
    // 65535 is the largest value two bytes can hold; with the count the buffer is 2 + 65535 =
    // 65537 bytes long. One more character would not fit the count, so it throws.
    b.WriteString(std::string(65535, 'x'));
    EXPECT_EQ(b.ToBytes().size(), 65537u);
    EXPECT_THROW(b.WriteString(std::string(65536, 'x')), engine::ArgumentException);
    EXPECT_EQ(b.ToBytes().size(), 65537u);  // nothing of the refused text was written
}

// A buffer over bytes it does not own: a copy (what C++ keeps) and an embedded copy (what a
// script's handle holds) each read their own bytes from the same place, once the borrowed
// bytes are gone; a closed buffer embeds closed.
TEST(ByteBuffer, CopiesOfABorrowingBufferOwnTheirBytes)
{
    // Held by pointer so that the test can end the life of these bytes while the buffers still
    // exist.
    auto borrowed = std::make_unique<Bytes>(Bytes{0x05, 0x00, 'A', 'B'});
    ByteBuffer over = ByteBuffer::Over(*borrowed);
    // Moves the position past the first two bytes, which both copies must take over.
    EXPECT_EQ(over.ReadShort(), 5);
    ByteBuffer copy(over);
    // Room for the object and all four bytes, including the two already read. The alignment lets a
    // ByteBuffer be built in the raw block.
    alignas(8) std::uint8_t block[sizeof(ByteBuffer) + 4];
    // Must hold before EmbedInto writes, or it could run past the end of the block.
    ASSERT_EQ(over.EmbeddedSize(), sizeof block);
    ByteBuffer* embedded = over.EmbedInto(block);
    // From here on the borrowing buffer points at freed memory and must not be read; only the two
    // copies are used.
    borrowed.reset();
    // Both read A and B in full, so each keeps its own position as well as its own bytes.
    for (ByteBuffer* b : {&copy, embedded}) {
        EXPECT_TRUE(b->IsReadBuffer());
        EXPECT_EQ(b->ReadByte(), 'A');
        EXPECT_EQ(b->ReadByte(), 'B');
        EXPECT_THROW(b->ReadByte(), engine::IOException);
    }

    ByteBuffer closed(Bytes{1});
    closed.Close();
    alignas(8) std::uint8_t small[sizeof(ByteBuffer)];
    // A closed buffer takes no bytes along, so the object's own size is enough.
    ASSERT_EQ(closed.EmbeddedSize(), sizeof small);
    EXPECT_TRUE(closed.EmbedInto(small)->IsClosed());
}
