// "pb" against protoc and python3-protobuf: what the scripts encode decodes to the same
// message there, the bytes those write decode to the same tables here, byte for byte;
// then the options, the schema queries and damaged input.
#include <nlohmann/json.hpp>

#include "ProtoFiles.h"
#include "ProtocolFixture.h"

using namespace protocoltest;

namespace {

// Holds the Lua "pb" module to two other protobuf implementations, then pins down the results they
// can't judge. Rows of kCasesTable pair a Lua table with protoc's text for the same message, and
// the script below rereads the encoded bytes of every row in one Python run. The Pb fixture loads
// the schema and sets a known group of options before each test. Schema, options and Lua globals
// then live on from one Eval to the next, so the order of statements within a test matters.
constexpr const char* kPython = R"(import json, sys
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory, text_format
files = descriptor_pb2.FileDescriptorSet.FromString(open(sys.argv[1], "rb").read())
pool = descriptor_pool.DescriptorPool()
for f in files.file:
    pool.Add(f)
factory = message_factory.MessageFactory(pool)
for line in sys.stdin:
    parts = line.split()
    m = factory.GetPrototype(pool.FindMessageTypeByName(parts[0]))()
    m.ParseFromString(bytes.fromhex(parts[1] if len(parts) > 1 else ""))
    print(json.dumps({"hex": m.SerializeToString(deterministic=True).hex(), "text": text_format.MessageToString(m)}))
)";

// The lua text serves as both input and expected output, so it must be written as decoding returns
// it under the fixture's options: enums by name, and 64-bit integers as numbers unless they need
// the "#" string form.
struct Case {
    const char* type;
    const char* lua;   // the table the script encodes, as decoding gives it back
    const char* text;  // protoc's text form of the message
};

// The text lists fields by number, not in the order of the Lua table. The extremes sit at the type
// limits: 9007199254740992 is 2^53 and still comes back as a plain number, while larger values are
// strings with "#". Each map has a single entry, so the order of map entries can't upset the byte
// comparison.
const Case kCasesTable[] = {
    {"test.Scalars",
     R"({d = 1.5, f = -2.25, i32 = -1, i64 = -1, u32 = 4294967295, u64 = "#18446744073709551615", s32 = -2,
         s64 = -3, x32 = 7, x64 = 8, sx32 = -9, sx64 = -10, b = true, s = "tr\0uck", by = "\1\2", c = "BLUE"})",
     "d: 1.5\nf: -2.25\ni32: -1\ni64: -1\nu32: 4294967295\nu64: 18446744073709551615\ns32: -2\ns64: -3\nx32: 7\n"
     "x64: 8\nsx32: -9\nsx64: -10\nb: true\ns: \"tr\\000uck\"\nby: \"\\001\\002\"\nc: BLUE\n"},
    {"test.Scalars",
     R"({i32 = -2147483648, i64 = "#-9223372036854775808", s32 = 2147483647, s64 = "#9223372036854775807",
         x64 = "#9223372036854775808", u64 = 9007199254740992})",
     "i32: -2147483648\ni64: -9223372036854775808\nu64: 9007199254740992\ns32: 2147483647\n"
     "s64: 9223372036854775807\nx64: 9223372036854775808\n"},
    // Past the sixteenth field and the sixteenth element, where the encoder drops the values
    // it has read from the stack.
    {"test.Scalars",
     R"({b = true, many = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, last = {x = 1}})",
     "b: true\nmany: 1\nmany: 2\nmany: 3\nmany: 4\nmany: 5\nmany: 6\nmany: 7\nmany: 8\nmany: 9\nmany: 10\n"
     "many: 11\nmany: 12\nmany: 13\nmany: 14\nmany: 15\nmany: 16\nmany: 17\nmany: 18\nmany: 19\nmany: 20\n"
     "last {\n  x: 1\n}\n"},
    {"test.Lists",
     R"({packed = {1, 2, 300}, zig = {-1, 1, -64}, loose = {5, -6}, names = {"a", ""},
         points = {{x = 1}, {y = -1, label = "p"}}, colors = {"RED", "BLUE"}, reals = {0.5}})",
     "packed: 1\npacked: 2\npacked: 300\nzig: -1\nzig: 1\nzig: -64\nloose: 5\nloose: -6\nnames: \"a\"\nnames: \"\"\n"
     "points {\n  x: 1\n}\npoints {\n  y: -1\n  label: \"p\"\n}\ncolors: RED\ncolors: BLUE\nreals: 0.5\n"},
    {"test.Maps", R"({counts = {wheels = 18}, places = {[-5] = {x = 2}}, tints = {[7] = "GREEN"}})",
     "counts {\n  key: \"wheels\"\n  value: 18\n}\nplaces {\n  key: -5\n  value {\n    x: 2\n  }\n}\n"
     "tints {\n  key: 7\n  value: GREEN\n}\n"},
    // A oneof member is written even at its default; so is a proto3 optional.
    {"test.Choice", R"({number = 0, after = 3})", "number: 0\nafter: 3\n"},
    {"test.Choice", R"({at = {x = -1}})", "at {\n  x: -1\n}\n"},
    {"test.Nested", R"({inner = {tag = "a", next = {tag = "b"}}, p = {label = "x"}, maybe = 0})",
     "inner {\n  tag: \"a\"\n  next {\n    tag: \"b\"\n  }\n}\np {\n  label: \"x\"\n}\nmaybe: 0\n"},
    {"legacy.Settings",
     R"({id = 1, name = "", speed = 0, mode = "FAST", gears = {1, 2}, plain = {3}, extra = {level = 4}})",
     "id: 1\nname: \"\"\nspeed: 0\nmode: FAST\ngears: 1\ngears: 2\nplain: 3\nExtra {\n  level: 4\n}\n"},
};

struct Pb : ProtocolTest {
    // Also called in the middle of the options test, so the list must name a setting for each
    // group of options that test switches. The schema is cleared first, so that only this
    // descriptor set is loaded.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        lua.SetGlobal("set", DescriptorSet());
        lua.DoString(R"(
            pb = require "pb"
            pb.clear()
            assert(pb.load(set))
            for _, o in ipairs { "enum_as_name", "int64_as_number", "no_default_values", "no_encode_default_values",
                                 "no_decode_default_array", "no_decode_default_message" } do pb.option(o) end
        )");
    }
    // Both arguments are pasted into Lua source. The table is therefore any Lua expression, and
    // its escapes, such as \0, are resolved by Lua and not by C++.
    std::string Encode(const std::string& type, const std::string& table)
    {
        lua.DoString("encoded = pb.encode('" + type + "', " + table + ")");
        return lua.GetGlobal<std::string>("encoded");
    }
};

}  // namespace

TEST_F(Pb, MessagesCrossCheckWithProtocAndPythonBothWays)
{
    std::string pythonInput;
    std::vector<std::string> ours;
    for (const Case& c : kCasesTable) {
        SCOPED_TRACE(c.lua);
        std::string bytes = Encode(c.type, c.lua);
        ours.push_back(bytes);
        // One line for each message, the type and then the bytes in hex. An empty message would
        // leave the hex out, which the script reads as no bytes.
        pythonInput += std::string(c.type) + " " + Hex(bytes) + "\n";
        EXPECT_EQ(Protoc("decode", c.type, bytes), c.text);
        std::string theirs = Protoc("encode", c.type, c.text);
        // Stricter than decoding alike: field order, packing and varint lengths must also match
        // what protoc writes.
        EXPECT_EQ(Hex(theirs), Hex(bytes));
        lua.SetGlobal("theirs", theirs);
        // Both sides go through Eval, so the decoded table and the row's own table are compared in
        // the same rendered form.
        EXPECT_EQ(Eval(std::string("result = pb.decode('") + c.type + "', theirs)"),
                  Eval(std::string("result = ") + c.lua));
    }
    WriteAll(ProtoDir() / "check.py", kPython);
    Ran py = Shell(
        std::string(TRUCK_PYTHON) + " " + (ProtoDir() / "check.py").string() + " " + (ProtoDir() / "set.pb").string(),
        pythonInput);
    ASSERT_EQ(py.status, 0) << py.out;
    std::istringstream lines(py.out);
    std::size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        // Guards the index below if the script prints more lines than there are rows. The count
        // after the loop catches too few.
        ASSERT_LT(i, std::size(kCasesTable));
        SCOPED_TRACE(kCasesTable[i].lua);
        auto answer = nlohmann::json::parse(line);
        EXPECT_EQ(answer["hex"], Hex(ours[i]));
        EXPECT_EQ(answer["text"], kCasesTable[i].text);
    }
    EXPECT_EQ(i, std::size(kCasesTable));
}

TEST_F(Pb, DecodingToleratesWhatPeersMayWrite)
{
    // Unpacked elements of a packed field, a packed run of an unpacked one, a message field
    // met twice (merged), a oneof set twice (the last wins) and an older peer meeting newer
    // fields (skipped, the group included).
    lua.SetGlobal("unpacked", Protoc("encode", "legacy.Settings", "id: 1\ngears: 1\ngears: 2\n"));
    EXPECT_EQ(Eval("result = pb.decode('legacy.Settings', unpacked)"), "{[\"gears\"]={[1]=1,[2]=2},[\"id\"]=1}");
    // 26 is field 3 with wire type 2, then a length of 2 and the elements 5 and 6, though loose is
    // normally written one tag for each element.
    EXPECT_EQ(Eval(R"(result = pb.decode("test.Lists", "\26\2\5\6"))"), "{[\"loose\"]={[1]=5,[2]=6}}");
    // Each 18 opens field 2, p, with two bytes inside. The first holds x and the second y, both
    // zigzag: 2 stands for 1 and 4 for 2. Replacing instead of merging would lose x.
    EXPECT_EQ(Eval(R"(result = pb.decode("test.Nested", "\18\2\8\2" .. "\18\2\16\4"))"),
              "{[\"p\"]={[\"x\"]=1,[\"y\"]=2}}");
    // 10 is field 1, a string of one byte, and 16 is field 2, number, with the value 5. Setting
    // number must remove the string member from the table.
    EXPECT_EQ(Eval(R"(result = pb.decode("test.Choice", "\10\1a\16\5"))"), "{[\"number\"]=5}");
    lua.SetGlobal("newer", Protoc("encode", "legacy.Settings",
                                  "id: 4\nname: \"n\"\nspeed: 3\ngears: 9\nExtra {\n  level: 1\n}\n"));
    // The older type knows only id and name, so the varint, the length-delimited field and the
    // group must each be skipped by wire type.
    EXPECT_EQ(Eval("result = pb.decode('legacy.SettingsV1', newer)"), "{[\"id\"]=4,[\"name\"]=\"n\"}");
}

TEST_F(Pb, OptionsShapeDefaultsEnumsAndSixtyFourBitValues)
{
    struct OptionCase {
        const char* options;
        const char* code;
        const char* expected;
    };
    // '\32\1' is field 4, after, set to 1; the oneof members get no default, so nothing else
    // appears. '\8\1' sets id to 1. In the metatable row t.name reads "truck" while rawget finds
    // nothing, which shows that the default isn't stored in the table itself. In the hex row 18 00
    // is field 3, i32, with the value 0, and 72 00 is field 14, s, with length 0.
    const OptionCase cases[] = {
        // proto3 gets its zero values by default, proto2 not; use_default_values gives proto2 its declared ones.
        {"auto_default_values", "result = pb.decode('test.Choice', '\\32\\1')", "{[\"after\"]=1}"},
        {"auto_default_values", "result = pb.decode('common.Point', '')", "{[\"label\"]=\"\",[\"x\"]=0,[\"y\"]=0}"},
        {"auto_default_values", "result = pb.decode('legacy.Settings', '\\8\\1')", "{[\"id\"]=1}"},
        {"use_default_values", "result = pb.decode('legacy.Settings', '\\8\\1')",
         "{[\"id\"]=1,[\"lights\"]=true,[\"mode\"]=\"SLOW\",[\"name\"]=\"truck\",[\"ratio\"]=1.5,[\"speed\"]=90}"},
        {"use_default_metatable",
         "local t = pb.decode('legacy.Settings', '\\8\\1') result = {t.id, t.name, t.mode, rawget(t, 'name')}",
         "{[1]=1,[2]=\"truck\",[3]=\"SLOW\"}"},
        {"decode_default_array,decode_default_message", "result = pb.decode('test.Nested', '')",
         "{[\"inner\"]={},[\"p\"]={}}"},
        {"decode_default_array", "result = pb.decode('test.Maps', '')",
         "{[\"counts\"]={},[\"places\"]={},[\"tints\"]={}}"},
        {"enum_as_value", "result = pb.decode('test.Lists', pb.encode('test.Lists', {colors = {'BLUE', 1}}))",
         "{[\"colors\"]={[1]=2,[2]=1}}"},
        {"int64_as_string", "result = pb.decode('test.Scalars', pb.encode('test.Scalars', {i64 = 5, u64 = '#0x10'}))",
         "{[\"i64\"]=\"#5\",[\"u64\"]=\"#16\"}"},
        {"int64_as_hexstring", "result = pb.decode('test.Scalars', pb.encode('test.Scalars', {s64 = -255}))",
         "{[\"s64\"]=\"#-0xff\"}"},
        {"encode_default_values", "result = hex(pb.encode('test.Scalars', {i32 = 0, s = ''}))", "\"18007200\""},
        {"no_encode_default_values", "result = hex(pb.encode('test.Scalars', {i32 = 0, s = '', b = false}))", "\"\""},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(std::string(c.options) + ": " + c.code);
        // The options field is a comma-separated list, so one row can switch on two options
        // together.
        lua.DoString("for o in ('" + std::string(c.options) + "'):gmatch('[^,]+') do pb.option(o) end");
        EXPECT_EQ(Eval(c.code), c.expected);
        SetUp();  // the test's options again
    }
    // The defaults table of a type follows the options, and a script may set its own.
    lua.DoString("pb.option('enum_as_value')");
    // With enum_as_value the declared default SLOW shows as its number, 3. The required id has no
    // declared default and gets 0, while the repeated fields and the extra message have no entry.
    EXPECT_EQ(Eval("result = pb.defaults('legacy.Settings')"),
              "{[\"id\"]=0,[\"lights\"]=true,[\"mode\"]=3,[\"name\"]=\"truck\",[\"ratio\"]=1.5,[\"speed\"]=90}");
    // The empty message sets nothing, so x is read through the metatable from the script's own
    // table and gives 7 instead of 0.
    EXPECT_EQ(Eval("pb.option('use_default_metatable') pb.defaults('common.Point', {x = 7}) "
                   "result = pb.decode('common.Point', '').x"),
              "7");
}

// The two clears come last because they remove the types that the queries before them read.
TEST_F(Pb, SchemaQueriesPackUnpackAndClear)
{
    EXPECT_EQ(Eval("result = {pb.type('.test.Maps')}"), "{[1]=\".test.Maps\",[2]=\"Maps\",[3]=\"message\"}");
    // A map field has an entry type of its own, named after the field, and its kind is "map"
    // instead of "message".
    EXPECT_EQ(Eval("result = {pb.type('test.Maps.CountsEntry')}"),
              "{[1]=\".test.Maps.CountsEntry\",[2]=\"CountsEntry\",[3]=\"map\"}");
    // Kinds are first collected by full name, so the check doesn't depend on the order in which
    // pb.types walks the schema.
    EXPECT_EQ(Eval("result = {} for name, base, kind in pb.types() do result[name] = kind end result = "
                   "{result['.test.Color'], result['.legacy.Settings.Extra'], result['.common.Point'], "
                   "result['.test.Nested.Inner']}"),
              "{[1]=\"enum\",[2]=\"message\",[3]=\"message\",[4]=\"message\"}");
    EXPECT_EQ(Eval("result = {} for name, number, type, default, label in pb.fields('legacy.Settings') do "
                   "result[#result + 1] = table.concat({name, number, type, tostring(default), label}, ' ') end"),
              "{[1]=\"id 1 int32 nil required\",[2]=\"name 2 string truck optional\",[3]=\"speed 3 int32 90 "
              "optional\",[4]=\"mode 4 .legacy.Mode SLOW optional\",[5]=\"lights 5 bool true optional\",[6]=\"ratio "
              "6 double 1.5 optional\",[7]=\"gears 7 int32 nil packed\",[8]=\"plain 8 int32 nil repeated\",[9]=\"extra "
              "9 .legacy.Settings.Extra nil optional\"}");
    // Slot 4 is the default, which is nil here and so missing from the output. Slots 6 and 7 are
    // the name and index of the oneof, present because at belongs to one.
    EXPECT_EQ(Eval("result = {pb.field('test.Choice', 'at')}"),
              "{[1]=\"at\",[2]=3,[3]=\".common.Point\",[5]=\"optional\",[6]=\"pick\",[7]=1}");
    // The lookup works both ways: FAST gives 7 and 3 gives SLOW. No value has the number 4, so the
    // third result is nil and doesn't show.
    EXPECT_EQ(Eval("result = {pb.enum('legacy.Mode', 'FAST'), pb.enum('legacy.Mode', 3), pb.enum('legacy.Mode', 4)}"),
              "{[1]=7,[2]=\"SLOW\"}");
    // pack writes the fields in number order from the arguments; unpack reads them back.
    EXPECT_EQ(Eval("result = hex(pb.pack('common.Point', -1, 1, 'a'))"), "\"080110021a0161\"");
    // The packed bytes are 08 01, 10 02 and 1a 01 61. The coordinates are zigzag, so -1 is written
    // as 1 and 1 as 2, and the label is a length of 1 and the letter a.
    EXPECT_EQ(Eval("result = {pb.unpack(pb.pack('common.Point', -1, 1, 'a'), 'common.Point')}"),
              "{[1]=-1,[2]=1,[3]=\"a\"}");
    // Named fields come back in the order asked for. Only field 3, label, is in the bytes, so x is
    // nil and the list ends after "z".
    EXPECT_EQ(Eval("result = {pb.unpack('\\26\\1z', 'common.Point', 'label', 'x')}"), "{[1]=\"z\"}");
    EXPECT_EQ(Eval("result = pb.tohex('\\0\\255a')"), "\"00 FF 61\"");
    lua.DoString("pb.clear('test.Maps')");
    // The cleared type gives nil in slot 1, as a call that isn't last in a list yields one value.
    // The other type's three results follow in slots 2 to 4.
    EXPECT_EQ(Eval("result = {pb.type('test.Maps'), pb.type('test.Choice')}"),
              "{[2]=\".test.Choice\",[3]=\"Choice\",[4]=\"message\"}");
    lua.DoString("pb.clear()");
    EXPECT_EQ(Eval("result = {pb.type('test.Choice')}"), "{}");
}

TEST_F(Pb, LoadReportsWhereASetGoesWrong)
{
    // The set without common.proto: the import is missing.
    Ran r = Shell(std::string(TRUCK_PROTOC) + " -I" + ProtoDir().string() + " -o" + (ProtoDir() / "alone.pb").string() +
                  " cases.proto");
    ASSERT_EQ(r.status, 0) << r.out;
    lua.SetGlobal("alone", ReadAll(ProtoDir() / "alone.pb"));
    // The clear is needed because the fixture's own set includes common.proto, which would satisfy
    // the import.
    EXPECT_EQ(Eval("pb.clear() result = {pb.load(alone)}"),
              "{[1]=false,[2]=0,[3]=\"cases.proto: import \\\"common.proto\\\" was not loaded\"}");
    // Imports may come from an earlier load.
    Shell(std::string(TRUCK_PROTOC) + " -I" + ProtoDir().string() + " -o" + (ProtoDir() / "common.pb").string() +
          " common.proto");
    lua.SetGlobal("common", ReadAll(ProtoDir() / "common.pb"));
    // On success the second result is the size of the whole input. The parentheses keep only the
    // first result of the second load.
    EXPECT_EQ(Eval("local ok, size = pb.load(common) result = {ok, size, (pb.load(alone))}"),
              "{[1]=true,[2]=" + std::to_string(ReadAll(ProtoDir() / "common.pb").size()) + ",[3]=true}");
    // Damaged sets: a length past the end at its first byte, a bad tag after one good file.
    EXPECT_EQ(Eval("pb.clear() result = {pb.load('\\10\\200\\1')}"),
              "{[1]=false,[2]=1,[3]=\"not a descriptor set: length 200 runs past the end\"}");
    // The added zero byte is an invalid tag just after the good file, so the reported offset
    // equals the length of common.
    EXPECT_EQ(Eval("pb.clear() local r = {pb.load(common .. '\\0')} result = {r[1], r[2] == #common}"),
              "{[1]=false,[2]=true}");
}

TEST_F(Pb, DamagedInputAndWrongValuesAreLuaErrors)
{
    struct Bad {
        const char* code;
        const char* error;
    };
    // Offsets count from the start of the whole message, even inside a nested one: in "\10\1\8"
    // the inner tag is at offset 2 and its missing value at 3. "\15" is field 1 with wire type 7,
    // which doesn't exist. "\13" announces four bytes and only two follow. 75 and 76 are the start
    // and end tags of group 9, so one row never closes the group and the other closes one that was
    // never opened. 2147483648 is 2^31, one more than int32 holds. The table that contains itself
    // is stopped by the depth limit.
    const Bad cases[] = {
        {R"(pb.decode("common.Point", "\8"))", "at offset 1: truncated varint"},
        {R"(pb.decode("common.Point", "\26\5ab"))", "at offset 1: length 5 runs past the end"},
        {R"(pb.decode("common.Point", "\0\1"))", "at offset 0: invalid tag"},
        {R"(pb.decode("common.Point", "\15"))", "at offset 0: invalid tag"},
        {R"(pb.decode("common.Point", "\8\255\255\255\255\255\255\255\255\255\255\1"))", "varint longer than 10 bytes"},
        {R"(pb.decode("test.Scalars", "\13\1\2"))", "truncated fixed-width value"},
        {R"(pb.decode("legacy.Settings", "\75\80\1"))", "unterminated group"},
        {R"(pb.decode("legacy.Settings", "\76"))", "unexpected end of group"},
        {R"(pb.decode("test.Nested", "\10\1\8"))", "at offset 3: truncated varint"},
        {R"(pb.decode("nothing.Here", ""))", "type 'nothing.Here' does not exist"},
        {R"(pb.encode("common.Point", {x = "ten"}))",
         "field 'x' of '.common.Point': integer expected, got the string \"ten\""},
        {R"(pb.encode("common.Point", {x = 1.5}))", "integer expected, got a number with a fraction"},
        {R"(pb.encode("test.Scalars", {i32 = 2147483648}))", "integer out of the 32-bit range"},
        {R"(pb.encode("test.Scalars", {u64 = -1}))", "negative value for an unsigned type"},
        {R"(pb.encode("test.Scalars", {c = "PURPLE"}))", "no value \"PURPLE\" in enum '.test.Color'"},
        {R"(pb.encode("test.Scalars", {b = 1}))", "field 'b' of '.test.Scalars': boolean expected, got number"},
        {R"(pb.encode("test.Scalars", {i32 = true}))", "integer expected, got boolean"},
        {R"(pb.encode("test.Scalars", {f = true}))", "number expected, got boolean"},
        {R"(pb.encode("test.Lists", {packed = {1, "x"}}))", "integer expected, got the string \"x\""},
        // A type cleared after a call that used it is gone for the next call too.
        {R"(pb.encode("test.Maps", {}) pb.clear("test.Maps") pb.encode("test.Maps", {}))",
         "type 'test.Maps' does not exist"},
        {R"(pb.encode("test.Nested", {p = 3}))", "field 'p' of '.test.Nested': table expected, got number"},
        {R"(pb.encode("test.Lists", {names = "a"}))", "table expected for a repeated field, got string"},
        {R"(local t = {} t.next = t pb.encode("test.Nested.Inner", t))", "nested more than 100 levels deep"},
        {R"(pb.option("fast"))", "unknown option 'fast'"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.code);
        std::string error = ErrorOf(c.code);
        // Only a part of the message is looked for, so text around it, such as a script position,
        // doesn't matter.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A deep but valid nesting decodes: the limit is for loops, not for messages.
    EXPECT_EQ(Eval(R"(local t = {tag = "leaf"} for i = 1, 50 do t = {next = t} end
                      local d = pb.decode("test.Nested.Inner", pb.encode("test.Nested.Inner", t))
                      for i = 1, 50 do d = d.next end result = d.tag)"),
              "\"leaf\"");
}
