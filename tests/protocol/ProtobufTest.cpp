// "protobuf" over "protobuf.c": what it encodes protoc reads as the same message, what
// protoc writes it decodes, with defaults behind a metatable, maps as entry records,
// patterns, and damaged input answered with false and the error.
#include "ProtoFiles.h"
#include "ProtocolFixture.h"

using namespace protocoltest;

namespace {

struct Protobuf : ProtocolTest {
    void SetUp() override
    {
        // The base step comes first because it defines dump and hex, which Eval and the chunks of
        // the tests call.
        ProtocolTest::SetUp();
        // Passed as a global, the set keeps its raw bytes; spliced into the chunk it would need
        // escaping.
        lua.SetGlobal("set", DescriptorSet());
        lua.DoString(R"(
            protobuf = require "protobuf"
            protobuf.register(set)
        )");
    }
};

}  // namespace

TEST_F(Protobuf, EncodesWhatProtocReadsAndDecodesWhatProtocWrites)
{
    // The lua member is the table to encode and text is protoc's printing of the same message. The
    // text serves twice, as the expected decoding of our bytes and as the input for protoc's own
    // encoding, so its field order and spacing must match protoc's output exactly.
    struct Case {
        const char* type;
        const char* lua;
        const char* text;
    };
    const Case cases[] = {
        {"test.Scalars", R"({i32 = -5, s64 = -3, u64 = 7, b = true, s = "x", c = "GREEN", d = 0.5})",
         "d: 0.5\ni32: -5\nu64: 7\ns64: -3\nb: true\ns: \"x\"\nc: GREEN\n"},
        {"test.Lists", R"({packed = {1, 300}, loose = {-1}, points = {{x = 1}, {label = "p"}}, colors = {"BLUE"}})",
         "packed: 1\npacked: 300\nloose: -1\npoints {\n  x: 1\n}\npoints {\n  label: \"p\"\n}\ncolors: BLUE\n"},
        {"test.Maps", R"({counts = {{key = "a", value = 2}}})", "counts {\n  key: \"a\"\n  value: 2\n}\n"},
        {"legacy.Settings", R"({id = 3, gears = {4, 5}, extra = {level = 1}})",
         "id: 3\ngears: 4\ngears: 5\nExtra {\n  level: 1\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        lua.DoString(std::string("encoded = protobuf.encode('") + c.type + "', " + c.lua + ")");
        EXPECT_EQ(Protoc("decode", c.type, lua.GetGlobal<std::string>("encoded")), c.text);
        lua.SetGlobal("theirs", Protoc("encode", c.type, c.text));
        // Both byte strings go through the same decoder and are compared as dumps, so a difference
        // in byte layout alone passes while a difference in a value fails.
        EXPECT_EQ(Eval(std::string("result = protobuf.extract(protobuf.decode('") + c.type + "', theirs))"),
                  Eval(std::string("result = protobuf.extract(protobuf.decode('") + c.type + "', encoded))"));
    }
    // A map given keyed by its keys is written as its entries too.
    EXPECT_EQ(Protoc("decode", "test.Maps",
                     [&] {
                         lua.DoString("encoded = protobuf.encode('test.Maps', {tints = {[9] = 'BLUE'}})");
                         return lua.GetGlobal<std::string>("encoded");
                     }()),
              "tints {\n  key: 9\n  value: BLUE\n}\n");
    // The writer's other form: a function receives the buffer and its length.
    EXPECT_EQ(Eval("result = protobuf.encode('common.Point', {x = 1}, function(b, n, extra) return #b .. '/' .. n .. "
                   "extra end, '!')"),
              "\"2/2!\"");
}

TEST_F(Protobuf, DecodedMessagesReadDefaultsAndExtractToPlainTables)
{
    // The required id has to be given or protoc refuses the text. The fields left out are the ones
    // whose defaults are read below.
    lua.SetGlobal("bytes", Protoc("encode", "legacy.Settings", "id: 2\nplain: 1\n"));
    // An unset repeated field reads as an empty table and an unset group as a message of defaults,
    // so extra.level is 0 and not an error. The rawget shows that the default name is not stored
    // in the decoded table itself.
    EXPECT_EQ(Eval(R"(local t = protobuf.decode("legacy.Settings", bytes)
                      result = {t.id, t.name, t.speed, t.mode, t.lights, #t.gears, t.plain[1], t.extra.level,
                                rawget(t, "name") == nil})"),
              "{[1]=2,[2]=\"truck\",[3]=90,[4]=\"SLOW\",[5]=true,[6]=0,[7]=1,[8]=0,[9]=true}");
    // dump walks a table with pairs, so the defaults show up here because extract has copied them
    // into plain fields.
    EXPECT_EQ(Eval(R"(result = protobuf.extract(protobuf.decode("legacy.Settings", bytes)))"),
              "{[\"extra\"]={[\"level\"]=0},[\"gears\"]={},[\"id\"]=2,[\"lights\"]=true,[\"mode\"]=\"SLOW\",[\"name\"]="
              "\"truck\","
              "[\"plain\"]={[1]=1},[\"ratio\"]=1.5,[\"speed\"]=90}");
    lua.SetGlobal("maps", Protoc("encode", "test.Maps", "counts {\n  key: \"k\"\n  value: 4\n}\n"));
    // A decoded map is an array of key and value records, hence the index 1 and not "k".
    EXPECT_EQ(Eval(R"(result = protobuf.decode("test.Maps", maps).counts[1])"), "{[\"key\"]=\"k\",[\"value\"]=4}");
    EXPECT_EQ(
        Eval(
            R"(result = {protobuf.enum_id("legacy.Mode", "FAST"), protobuf.default("legacy.Settings", "table").speed})"),
        "{[1]=7,[2]=90}");
}

TEST_F(Protobuf, PatternsPackAndUnpackFlatFields)
{
    // Traced by hand: 08 01 is field 1 with -1 in zigzag form, 10 02 is field 2 with 1 in zigzag
    // form, and 1a 01 61 is field 3, one byte long, holding "a".
    EXPECT_EQ(Eval(R"(result = hex(protobuf.pack("common.Point x y label", -1, 1, "a")))"), "\"080110021a0161\"");
    // The two bytes are field 1 with the value 9. The other names in the pattern have no data and
    // give their declared defaults.
    EXPECT_EQ(Eval(R"(result = {protobuf.unpack("legacy.Settings id name speed", "\8\9")})"),
              "{[1]=9,[2]=\"truck\",[3]=90}");
}

TEST_F(Protobuf, DamagedInputIsFalseAndTheErrorMisuseRaises)
{
    // Byte 26 opens field 3 as length-delimited and the next byte promises 9 bytes, but one
    // follows. The offset is that of the length byte, counted from zero.
    EXPECT_EQ(Eval(R"(result = {protobuf.decode("common.Point", "\26\9a")})"),
              "{[1]=false,[2]=\"invalid wire data for 'common.Point' at offset 1: length 9 runs past the end\"}");
    // The outer field is whole: 2 bytes for inner. Inside them byte 18 opens next with a length of
    // 1 and nothing after it, so the error names the inner message and counts the offset from that
    // message's own start.
    EXPECT_EQ(Eval(R"(result = {protobuf.decode("test.Nested", "\10\2\18\1")})"),
              "{[1]=false,[2]=\"invalid wire data for 'test.Nested.Inner' at offset 1: length 1 runs past the end\"}");
    EXPECT_NE(ErrorOf(R"(protobuf.register("\10\5"))").find("protobuf.register: not a descriptor set"),
              std::string::npos);
    // Unlike decode, which returns false with a message, encode raises a Lua error for a wrong
    // value or an unknown type, so these go through ErrorOf.
    EXPECT_NE(ErrorOf(R"(protobuf.encode("common.Point", {x = "far"}))").find("integer expected"), std::string::npos);
    EXPECT_NE(ErrorOf(R"(protobuf.encode("nothing.Here", {}))").find("type 'nothing.Here' does not exist"),
              std::string::npos);
    EXPECT_NE(ErrorOf(R"(protobuf.pack("common.Point z", 1))").find("has no field 'z'"), std::string::npos);
}
