// Streams put together by hand: the forms the writer never produces, and broken or hostile
// ones, which must end in a clear error with a byte offset, never a crash, and never in
// an allocation the input's bytes could not back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "content/SceneDataReader.h"
#include "engine/nrbf/Reader.h"
#include "nrbf/NrbfTestSupport.h"

using namespace engine::nrbf;
using nrbftest::Bytes;
using nrbftest::Json;

// The largest single allocation the program has asked for since the last reset. (The
// replacement pairs malloc with free, which the compiler cannot see through.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Atomic because operator new may run on several threads at once. Tests set it to 0 just before
// the call they measure, so that building the input does not count.
std::atomic<std::size_t> largestAllocation{0};
}
// Replaces the allocator for the whole test program. The standard array form forwards here, so the
// buffers of vectors and strings that use the default allocator are measured too.
void* operator new(std::size_t n)
{
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange reloads seen, so with 100 stored and n
    // = 200, another thread storing 300 first makes the loop end and keeps 300.
    while (n > seen && !largestAllocation.compare_exchange_weak(seen, n)) {
    }
    // malloc(0) may return null, which operator new must not do, so an empty request takes one
    // byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced as well, so that either kind of delete hands malloc's memory back to
// free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr auto I32Type = static_cast<std::uint8_t>(PrimitiveType::Int32);

// class "A" of library 2 with the given members, all of type Object unless typed.
Bytes& ClassA(Bytes& b, std::int32_t id, std::initializer_list<const char*> members)
{
    // The order is fixed by the format: id, name, member count, all names, one type byte per
    // member, library id. Object needs no extra type information, so the library id follows the
    // type bytes directly. The caller must have written library 2 and appends the member values in
    // order.
    b.Rec(RecordType::ClassWithMembersAndTypes).I32(id).Str("A").I32(static_cast<std::int32_t>(members.size()));
    for (const char* m : members) b.Str(m);
    for (std::size_t i = 0; i < members.size(); ++i) b.U8(static_cast<std::uint8_t>(BinaryType::Object));
    return b.I32(2);
}

// Passes when ReadGraph throws a SerializationException whose message holds the given text and a
// byte offset. The offset may equal the input's size, since an error can lie at its very end.
void ExpectRejected(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    try {
        ReadGraph(bytes);
        ADD_FAILURE() << "accepted; expected: " << text;
    } catch (const SerializationException& e) {
        std::string what = e.what();
        EXPECT_NE(what.find(text), std::string::npos) << what;
        EXPECT_NE(what.find("at byte offset"), std::string::npos) << what;
        EXPECT_LE(e.offset(), bytes.size()) << what;
    }
}

}  // namespace

TEST(NrbfHandAssembled, ForwardReferencesToObjectsAndStrings)
{
    Bytes b;
    b.Header().Library(2, "Lib");
    // Ids 3 and 4 are used before their records appear, so the reader has to resolve them later.
    // String 4 is shared by two members and shows up as text in both.
    ClassA(b, 1, {"b", "s", "again"}).Ref(3).Ref(4).Ref(4);
    // This record kind carries no member types, so the value 42 needs a record of its own that
    // names its type.
    b.Rec(RecordType::ClassWithMembers).I32(3).Str("B").I32(1).Str("v").I32(2);
    b.Rec(RecordType::MemberPrimitiveTyped).U8(I32Type).I32(42);
    b.String(4, "late").End();
    EXPECT_EQ(Json(ReadGraph(b.b)),
              R"({"$class":"A","$id":1,"b":{"$class":"B","$id":3,"v":42},"s":"late","again":"late"})");
}

TEST(NrbfHandAssembled, SystemClassWithoutMemberTypesAndCycles)
{
    Bytes b;
    b.Header();
    // A node that refers to itself, and to a second node that refers back.
    b.Rec(RecordType::SystemClassWithMembers).I32(1).Str("Node").I32(2).Str("self").Str("next").Ref(1).Ref(2);
    // Object 2 takes its name and members from object 1 and supplies just the values: self refers
    // to object 1 and next is null. In the JSON, an object already printed becomes a $ref, which
    // is what ends the cycle.
    b.Rec(RecordType::ClassWithId).I32(2).I32(1).Ref(1).Null();
    b.End();
    EXPECT_EQ(
        Json(ReadGraph(b.b)),
        R"({"$class":"Node","$id":1,"self":{"$ref":1},"next":{"$class":"Node","$id":2,"self":{"$ref":1},"next":null}})");
}

TEST(NrbfHandAssembled, MetadataReusedFromARecordNestedInAnotherClass)
{
    Bytes b;
    b.Header().Library(2, "Lib");
    ClassA(b, 1, {"inner", "second"});
    // A value-type record written inline defines P; a later top-level object reuses it.
    b.Rec(RecordType::ClassWithMembersAndTypes).I32(-3).Str("P").I32(1).Str("x").U8(0).U8(I32Type).I32(2).I32(5);
    b.Ref(4);
    // New id 4, metadata from id -3, then x = 6. The type of x comes from the inline record, so
    // the 6 is a bare Int32 without a record byte.
    b.Rec(RecordType::ClassWithId).I32(4).I32(-3).I32(6).End();
    EXPECT_EQ(Json(ReadGraph(b.b)),
              R"({"$class":"A","$id":1,"inner":{"$class":"P","$id":-3,"x":5},"second":{"$class":"P","$id":4,"x":6}})");
}

TEST(NrbfHandAssembled, NullRunsStayFoldedWhateverTheirLength)
{
    Bytes b;
    // The elements add up exactly: one string, 0x7FFFFFFC nulls in a run and one single null make
    // 0x7FFFFFFE.
    b.Header().Rec(RecordType::ArraySingleObject).I32(1).I32(0x7FFFFFFE);
    b.String(2, "first").Rec(RecordType::ObjectNullMultiple).I32(0x7FFFFFFC).Null().End();
    largestAllocation = 0;
    Graph g = ReadGraph(b.b);
    // The limit of 64 KiB leaves no room for a slot per element, which would take gigabytes.
    EXPECT_LT(largestAllocation.load(), std::size_t{1} << 16);
    const Object& a = g.object(*g.root());
    EXPECT_EQ(g.arrayOf(a).length, 0x7FFFFFFEu);
    EXPECT_TRUE(g.arrayOf(a).hasNullRuns);
    // One slot each for the string, the run and the last null, which is not merged into the run
    // before it.
    ASSERT_EQ(g.slots(a).size(), 3u);
    EXPECT_EQ(g.slots(a)[1].RunLength(), 0x7FFFFFFCu);

    Bytes small;
    // Six elements: a run of two nulls, the string, a reference to it, a run of one and a plain
    // null. A run of length 1 is valid.
    small.Header().Rec(RecordType::ArraySingleString).I32(1).I32(6).Rec(RecordType::ObjectNullMultiple256).U8(2);
    small.String(2, "x").Ref(2).Rec(RecordType::ObjectNullMultiple256).U8(1).Null().End();
    EXPECT_EQ(Json(ReadGraph(small.b)), R"([null,null,"x","x",null,null])");
}

TEST(NrbfHandAssembled, LengthsThatTheBytesCannotBackAllocateNothing)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        // Claims 2147483647 values of four bytes each, but holds one.
        b.Header().Rec(RecordType::ArraySinglePrimitive).I32(1).I32(0x7FFFFFFF).U8(I32Type).I32(1).End();
        cases.push_back({"primitive array", b, "Int32 values where only"});
    }
    {
        Bytes b;
        // The length is stored in groups of seven bits, lowest first: four bytes of 0x7F payload
        // give 28 bits and 0x07 three more, together 2^31 - 1.
        b.Header().Rec(RecordType::BinaryObjectString).I32(1).U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).U8(0x07).End();
        cases.push_back({"string", b, "bytes where only"});
    }
    {
        Bytes b;
        b.Header().Rec(RecordType::ClassWithMembers).I32(1).Str("A").I32(0x7FFFFFFF).Str("x").End();
        cases.push_back({"member count", b, "members in too few bytes"});
    }
    {
        Bytes b;
        // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and pass as an empty array.
        b.Header().Rec(RecordType::BinaryArray).I32(1).U8(2).I32(2).I32(65536).I32(65536).U8(0).U8(I32Type).End();
        cases.push_back({"rank product", b, "more than 2^31 - 1 elements"});
    }
    {
        Bytes b;
        // The rank says how many lengths follow, so it must be checked before room is made for
        // them.
        b.Header().Rec(RecordType::BinaryArray).I32(1).U8(2).I32(0x7FFFFFFF).End();
        cases.push_back({"rank", b, "an array of rank"});
    }
    {
        Bytes b;
        // The length alone cannot be refused here, because a short run of nulls could fill such an
        // array. The error comes at the second element, where the stream ends.
        b.Header().Rec(RecordType::ArraySingleObject).I32(1).I32(1000).Null().End();
        cases.push_back({"object array", b, "unexpected MessageEnd record where an array element was expected"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        largestAllocation = 0;
        ExpectRejected(c.bytes.b, c.error);
        EXPECT_LT(largestAllocation.load(), std::size_t{1} << 16);
    }
}

// The same through the scene object file reader, which reads the stream straight into
// rows first: a list of huge capacity and size backed by a few bytes of nulls, and a
// class of more members than bytes.
TEST(NrbfHandAssembled, ObjectFileLengthsThatTheBytesCannotBackAllocateNothing)
{
    constexpr auto kSystemClass = static_cast<std::uint8_t>(BinaryType::SystemClass);
    constexpr auto kObject = static_cast<std::uint8_t>(BinaryType::Object);
    constexpr auto kPrimitive = static_cast<std::uint8_t>(BinaryType::Primitive);
    const char* list = "System.Collections.Generic.List`1[[SceneObjectSerializable, L]]";
    Bytes huge;
    huge.Header().Library(2, "L");
    huge.Rec(RecordType::ClassWithMembersAndTypes).I32(1).Str("QuadTreeData").I32(3);
    // The list member is declared with its class name, while center and size are plain Object
    // members and can therefore be null.
    huge.Str("loadObjects").Str("center").Str("size").U8(kSystemClass).U8(kObject).U8(kObject).Str(list).I32(2);
    huge.Ref(3).Null().Null();
    huge.Rec(RecordType::SystemClassWithMembersAndTypes).I32(3).Str(list).I32(2).Str("_items").Str("_size");
    // The list claims 0x7FFFFFF0 elements in use, and its array, object 4, has room for
    // 0x7FFFFFFE.
    huge.U8(kObject).U8(kPrimitive).U8(I32Type).Ref(4).I32(0x7FFFFFF0);
    huge.Rec(RecordType::ArraySingleObject).I32(4).I32(0x7FFFFFFE).Null();
    // One null and this run fill the array exactly, so the lengths agree with each other and the
    // error has to come from the first element being null.
    huge.Rec(RecordType::ObjectNullMultiple).I32(0x7FFFFFFD).End();
    Bytes members;
    members.Header().Library(2, "L").Rec(RecordType::ClassWithMembersAndTypes).I32(1).Str("SceneObjectSerializable");
    members.I32(0x7FFFFFFF).Str("center").End();
    const std::pair<Bytes*, const char*> cases[] = {
        {&huge, "element 0 of a list of SceneObjectSerializable is null"},
        {&members, "members in too few bytes"},
    };
    for (const auto& [bytes, error] : cases) {
        SCOPED_TRACE(error);
        largestAllocation = 0;
        // ExpectRejected runs ReadGraph, so the check is written out here for ReadQuadTreeData.
        try {
            ReadQuadTreeData(bytes->b);
            ADD_FAILURE() << "accepted";
        } catch (const SerializationException& e) {
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
        }
        EXPECT_LT(largestAllocation.load(), std::size_t{1} << 16);
    }
}

TEST(NrbfHandAssembled, MalformedStreamsEndInClearErrors)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    std::vector<Case> cases;
    // Bytes is taken by value because the chained calls end in a reference to a temporary, which
    // is gone after the statement.
    auto add = [&](const char* name, Bytes b, const char* error) { cases.push_back({name, std::move(b), error}); };

    add("not a stream", Bytes().U8(0x42).U8(0), "does not start with a header record");
    // After the root and header ids come the major and minor version, here 2 and 0.
    add("version", Bytes().Rec(RecordType::SerializedStreamHeader).I32(1).I32(-1).I32(2).I32(0), "format version 2.0");
    add("no message end", Bytes().Header().String(1, "x"), "ends before its message end");
    add("root missing", Bytes().Header(5).String(1, "x").End(), "root object id 5");
    add("unknown record", Bytes().Header().U8(0x30).End(), "unknown record type 48");
    add("stray reference", Bytes().Header().Ref(1).End(), "unexpected MemberReference record between objects");
    add("id 0", Bytes().Header().String(0, "x").End(), "an object with id 0");
    add("duplicate id", Bytes().Header().String(1, "x").String(1, "y").End(), "a second object with id 1");
    // Five bytes already cover a 32-bit length. The fifth still announces another, so the prefix
    // is refused whatever the sixth holds.
    add("long length prefix",
        Bytes().Header().Rec(RecordType::BinaryObjectString).I32(1).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0),
        "string length");
    add("metadata of nothing", Bytes().Header().Rec(RecordType::ClassWithId).I32(1).I32(9).End(),
        "metadata of object 9");
    // Object 2 exists, unlike object 9 above, but a string has no class metadata to reuse.
    add("metadata of a string", Bytes().Header().String(2, "s").Rec(RecordType::ClassWithId).I32(1).I32(2).End(),
        "metadata of object 2");
    add("undefined library", Bytes().Header().Rec(RecordType::ClassWithMembers).I32(1).Str("A").I32(0).I32(7).End(),
        "library id 7");
    add("negative length", Bytes().Header().Rec(RecordType::ArraySingleObject).I32(1).I32(-1).End(),
        "negative array length -1");
    add("rank 2 single",
        Bytes().Header().Rec(RecordType::BinaryArray).I32(1).U8(0).I32(2).I32(1).I32(1).U8(0).U8(8).End(),
        "rank 2 for its shape");
    add("bad shape", Bytes().Header().Rec(RecordType::BinaryArray).I32(1).U8(6).End(), "invalid array shape 6");
    add("primitive 4", Bytes().Header().Rec(RecordType::ArraySinglePrimitive).I32(1).I32(1).U8(4).End(),
        "invalid primitive type 4");
    add("primitive String", Bytes().Header().Rec(RecordType::ArraySinglePrimitive).I32(1).I32(1).U8(18).End(),
        "invalid primitive type 18");
    add("member type 8",
        Bytes().Header().Rec(RecordType::SystemClassWithMembersAndTypes).I32(1).Str("A").I32(1).Str("x").U8(8).End(),
        "invalid member type 8");
    // A member takes a single value, so a run, which stands for several elements, has no place
    // there.
    add("nulls in a member",
        Bytes()
            .Header()
            .Rec(RecordType::SystemClassWithMembers)
            .I32(1)
            .Str("A")
            .I32(1)
            .Str("x")
            .Rec(RecordType::ObjectNullMultiple256)
            .U8(2)
            .End(),
        "a run of nulls outside an array");
    add("run too long",
        Bytes()
            .Header()
            .Rec(RecordType::ArraySingleObject)
            .I32(1)
            .I32(2)
            .Rec(RecordType::ObjectNullMultiple256)
            .U8(3)
            .End(),
        "a run of 3 nulls where 2 elements are left");
    // A run of zero would fill no element, so the reader would advance through the bytes without
    // getting further in the array.
    add("empty run",
        Bytes()
            .Header()
            .Rec(RecordType::ArraySingleObject)
            .I32(1)
            .I32(2)
            .Rec(RecordType::ObjectNullMultiple)
            .I32(0)
            .End(),
        "a run of 0 nulls");
    add("dangling reference",
        Bytes().Header().Rec(RecordType::SystemClassWithMembers).I32(1).Str("A").I32(1).Str("x").Ref(99).End(),
        "object id 99, which the stream does not contain");
    // The type byte 5 announces a Decimal, which is written as text; the exponent form is not
    // accepted.
    add("decimal text",
        Bytes()
            .Header()
            .Rec(RecordType::SystemClassWithMembers)
            .I32(1)
            .Str("A")
            .I32(1)
            .Str("x")
            .Rec(RecordType::MemberPrimitiveTyped)
            .U8(5)
            .Str("1e5")
            .End(),
        "Decimal whose text is not a number");
    // 0xC0 can never begin a UTF-8 sequence.
    add("char", Bytes().Header().Rec(RecordType::ArraySinglePrimitive).I32(1).I32(1).U8(3).U8(0xC0).End(),
        "a Char that is not UTF-8");
    add("method return", Bytes().Header().Rec(RecordType::MethodReturn).I32(0x11).End(), "remoting message");
    {
        // Value-type records written inside one another, deeper than the reader allows.
        Bytes b;
        b.Header();
        b.Rec(RecordType::SystemClassWithMembers).I32(1).Str("Box").I32(1).Str("inner");
        // Each record reuses the metadata of object 1, so its one member, inner, is filled by the
        // next record. The ids run -2, -3 and so on to stay unique. The expected text spells out
        // 64 and has to change together with kMaxNesting.
        for (int i = 0; i < kMaxNesting + 5; ++i) b.Rec(RecordType::ClassWithId).I32(-2 - i).I32(1);
        b.Null().End();
        add("nesting", b, "nested more than 64 deep");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRejected(c.bytes.b, c.error);
    }
}

TEST(NrbfHandAssembled, ReferencedDanglingOffsetPointsAtTheReference)
{
    Bytes b;
    b.Header().Rec(RecordType::SystemClassWithMembers).I32(1).Str("A").I32(1).Str("x");
    // The size before the reference is appended is the offset of its first byte. That an id is
    // missing is known only once the stream has been read, yet the error must point back here and
    // not at the end.
    std::size_t at = b.b.size();
    b.Ref(99).End();
    try {
        ReadGraph(b.b);
        FAIL();
    } catch (const SerializationException& e) {
        EXPECT_EQ(e.offset(), at);
    }
}

// Every cut of a real stream is refused cleanly; bytes past the message end are ignored.
TEST(NrbfHandAssembled, EveryTruncationOfARealStreamIsRefused)
{
    for (const char* f : {"netfx-program/game_data.bin", "netfx-program/primitives.bin",
                          "msbuild/ProjectStartedEventArgs_netfx20.bin"}) {
        std::vector<std::uint8_t> bytes = nrbftest::Shared(f);
        // Starts at 0, so empty input is covered, and stops one byte short of the full stream.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_THROW(ReadGraph(cut), SerializationException) << f << " cut at " << n;
        }
        std::vector<std::uint8_t> longer = bytes;
        longer.insert(longer.end(), {0xde, 0xad});
        // bytesRead counts up to the message end, so the two appended bytes are left out.
        EXPECT_EQ(ReadGraph(longer).bytesRead(), bytes.size());
    }
}

TEST(NrbfHandAssembled, TextThatIsNotUtf8IsReplaced)
{
    Bytes b;
    // The length 4 counts bytes, not characters. 0xFF becomes U+FFFD, written EF BF BD, while the
    // valid pair C3 A9 after it is kept, so one bad byte does not spoil its neighbours.
    b.Header().Rec(RecordType::BinaryObjectString).I32(1).U8(4).U8('a').U8(0xFF).U8(0xC3).U8(0xA9).End();
    EXPECT_EQ(Json(ReadGraph(b.b)), "\"a\xEF\xBF\xBD\xC3\xA9\"");
}
