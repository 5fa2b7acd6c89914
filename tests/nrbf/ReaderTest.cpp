// The reader against streams the class library's own formatter wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/nrbf/Reader.h"
#include "nrbf/NrbfTestSupport.h"

using namespace engine::nrbf;
using nlohmann::json;
using nrbftest::Shared;

namespace {

// Goes through the printed text, so what a test sees is what WriteJson wrote. The graph is gone
// afterwards; tests that look at class metadata or array shapes read the graph themselves. Parsed
// objects compare without regard to member order.
json Dump(const std::string& name) { return json::parse(nrbftest::Json(ReadGraph(Shared(name)))); }

std::vector<int> TileIds(const json& row)
{
    std::vector<int> ids;
    for (const json& t : row) ids.push_back(t["tile_id"].get<int>());
    return ids;
}

}  // namespace

TEST(NrbfShared, GameDataGraph)
{
    Graph g = ReadGraph(Shared("netfx-program/game_data.bin"));
    json d = json::parse(nrbftest::Json(g));
    EXPECT_EQ(d["$class"], "TestData.GameData");
    const json& map = d["map"];
    EXPECT_EQ(map["width"], 10u);
    EXPECT_EQ(map["height"], 10u);
    const json& tiles = map["tiles"];
    ASSERT_EQ(tiles.size(), 10u);
    // The map is a frame: ids 5, 6, 7 and 8 in the corners, 1 along the top, 2 along the bottom, 3
    // and 4 down the sides, and 0 inside.
    EXPECT_EQ(TileIds(tiles[0]), (std::vector<int>{5, 1, 1, 1, 1, 1, 1, 1, 1, 6}));
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(TileIds(tiles[r]), (std::vector<int>{3, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
    EXPECT_EQ(TileIds(tiles[9]), (std::vector<int>{7, 2, 2, 2, 2, 2, 2, 2, 2, 8}));

    // Tiles refer forward to the entities, which the list then refers back to.
    const json& e0 = tiles[2][3]["entity"];
    const json& e1 = tiles[7][7]["entity"];
    EXPECT_EQ(e0["$class"], "TestData.Entity");
    EXPECT_EQ(e0["entityName"], "");
    EXPECT_EQ(e1["entityName"], "");
    EXPECT_EQ(e1["level"], 0);
    EXPECT_EQ(e1["xp"], 0u);
    int nulls = 0;
    for (const json& row : tiles)
        for (const json& t : row) nulls += t["entity"].is_null();
    // 10 x 10 tiles less the two that hold an entity.
    EXPECT_EQ(nulls, 98);
    const json& list = d["entities"];
    EXPECT_EQ(list["_size"], 2);
    EXPECT_EQ(list["_version"], 2);
    // Both entities were already printed in full under their tiles, so the list shows them as $ref
    // objects. The expected ids are taken from those first printings instead of being fixed here.
    // The array has four slots for a _size of 2, and the two spare ones print as null.
    EXPECT_EQ(list["_items"],
              json::parse(R"([{"$ref":)" + e0["$id"].dump() + R"(},{"$ref":)" + e1["$id"].dump() + R"(},null,null])"));

    // The 100 tiles share one metadata record and carry negative ids.
    int tileClasses = 0;
    for (const ClassInfo& c : g.classes()) tileClasses += c.name == "TestData.Tile";
    EXPECT_EQ(tileClasses, 1);
    // First and last tile stand for the rest here; the root and the entities are not part of this
    // check.
    EXPECT_LT(tiles[0][0]["$id"].get<int>(), 0);
    EXPECT_LT(tiles[9][9]["$id"].get<int>(), 0);
    // The items' run of two nulls stays one slot.
    const Object& listObject = g.object(g.Member(g.object(*g.root()), "entities")->index);
    // Member gives a value whose index is an object number in the same graph, so the path goes
    // from the root to the list object and on to its backing array.
    const Object& items = g.object(g.Member(listObject, "_items")->index);
    EXPECT_TRUE(g.arrayOf(items).hasNullRuns);
    // Two references and one slot for the null run make three, although the array has four
    // elements and the JSON above prints all four. Code that walks the slots must not take a
    // slot's position for an element's index.
    EXPECT_EQ(g.slots(items).size(), 3u);
}

TEST(NrbfShared, PrimitivesOfEveryType)
{
    Graph g = ReadGraph(Shared("netfx-program/primitives.bin"));
    const Object& root = g.object(*g.root());
    // Dereferences the lookup without a check, so each name passed in has to be a member of the
    // root.
    auto m = [&](const char* name) { return *g.Member(root, name); };
    EXPECT_TRUE(m("bool_v").AsBoolean());
    EXPECT_EQ(g.UInt64(m("byte_v")), 75u);
    EXPECT_EQ(g.Int64(m("sbyte_v")), -39);
    EXPECT_EQ(g.Int64(m("short_v")), -30754);
    EXPECT_EQ(g.UInt64(m("ushort_v")), 61937u);
    EXPECT_EQ(g.Int64(m("int_v")), -2019964829);
    EXPECT_EQ(g.UInt64(m("uint_v")), 4082738291u);
    EXPECT_EQ(g.Int64(m("long_v")), -9122372936854775843);
    // Larger than the greatest Int64, 9223372036854775807, so this value can pass only through the
    // unsigned accessor.
    EXPECT_EQ(g.UInt64(m("ulong_v")), 17446744973709521615u);
    // Exact comparison: the stream holds the Single's own bits, and the literal rounds to the same
    // Single.
    EXPECT_EQ(m("float_v").AsSingle(), 745.01f);
    EXPECT_EQ(g.Double(m("double_v")), 829.0192);
    // The decimal is kept as text. Its 28 digits are more than a double can hold, so a numeric
    // comparison would hide lost digits.
    EXPECT_EQ(g.str(m("decimal_v").index), "4310865659943.575646355933126");
    EXPECT_EQ(g.Ticks(m("datetime_v")), 1010101010);
    EXPECT_EQ(g.DateTimeKind(m("datetime_v")), 2);  // local
    EXPECT_EQ(g.Int64(m("timespan_v")), 324161010);

    // The printed form reads back to the same values.
    EXPECT_EQ(nrbftest::Json(g),
              R"({"$class":"TestData.Primitives","$id":1,"bool_v":true,"byte_v":75,"sbyte_v":-39,"short_v":-30754,)"
              R"("ushort_v":61937,"int_v":-2019964829,"uint_v":4082738291,"long_v":-9122372936854775843,)"
              R"("ulong_v":17446744973709521615,"float_v":745.01,"double_v":829.0192,)"
              R"("decimal_v":4310865659943.575646355933126,"datetime_v":{"ticks":1010101010,"kind":"Local"},)"
              R"("timespan_v":324161010})");
}

TEST(NrbfShared, PrimitiveArrays)
{
    json d = Dump("netfx-program/primitive_arrays.bin");
    EXPECT_EQ(d["bools"], json::parse("[true,false,true,false,true]"));
    // The eight integer types hold the same five values, so one expected array serves them all,
    // and the type's name is added to a failure.
    for (const char* ints : {"bytes", "sbytes", "shorts", "ushorts", "ints", "uints", "longs", "ulongs"})
        EXPECT_EQ(d[ints], json::parse("[0,1,2,3,4]")) << ints;
    for (int i = 0; i < 5; ++i) {
        // The Singles must survive the way through text and back exactly. The doubles get a
        // tolerance of 1e-12, so that rounding in the subtraction done here does not count as a
        // difference.
        EXPECT_EQ(d["floats"][i].get<float>(), 10.827f + static_cast<float>(i));
        EXPECT_NEAR(d["doubles"][i].get<double>(), 8.29 - i, 1e-12);
    }
    EXPECT_EQ(d["floats"][0].dump(), "10.827");  // shortest text of the Single
}

TEST(NrbfShared, BinaryArraysOfEveryShape)
{
    Graph g = ReadGraph(Shared("netfx-program/binary_arrays.bin"));
    json d = json::parse(nrbftest::Json(g));
    // Element [i][j] is i * 10 + j, so row 3, column 2 holds 32. A reader that swapped rows and
    // columns would give 23 there.
    json rect = json::array();
    for (int i = 0; i < 5; ++i) {
        json row = json::array();
        for (int j = 0; j < 5; ++j) row.push_back(i * 10 + j);
        rect.push_back(row);
    }
    EXPECT_EQ(d["rect"], rect);
    // The same nested arrays as for rect: the JSON does not show lower bounds, which is why they
    // are checked on the graph below.
    EXPECT_EQ(d["rectOffset"], rect);
    // Row i has i + 2 elements, so a reader that took one length for all rows would fail.
    EXPECT_EQ(d["jagged"], json::parse("[[0,1],[0,1,2],[0,1,2,3],[0,1,2,3,4],[0,1,2,3,4,5]]"));
    EXPECT_EQ(d["singleOffset"], json::parse("[0,1,2,3,4]"));

    const Object& root = g.object(*g.root());
    const ArrayInfo& offset = g.arrayOf(g.object(g.Member(root, "rectOffset")->index));
    EXPECT_EQ(offset.shape, BinaryArrayType::RectangularOffset);
    // Lengths count elements and are not upper bounds: with a lower bound of 1 and a length of 5,
    // the indices run from 1 to 5.
    EXPECT_EQ(offset.lengths, (std::vector<std::int32_t>{5, 5}));
    EXPECT_EQ(offset.lowerBounds, (std::vector<std::int32_t>{1, 1}));
    const ArrayInfo& single = g.arrayOf(g.object(g.Member(root, "singleOffset")->index));
    EXPECT_EQ(single.shape, BinaryArrayType::SingleOffset);
    EXPECT_EQ(single.lowerBounds, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(g.arrayOf(g.object(g.Member(root, "jagged")->index)).shape, BinaryArrayType::Jagged);
}

TEST(NrbfShared, StringsNullsAndReferences)
{
    // Nulls keep their places, a run of three included, and differ from the empty string. A string
    // that occurs twice is printed in full both times, without a $ref.
    EXPECT_EQ(nrbftest::Json(ReadGraph(Shared("netfx-program/string_array.bin"))),
              R"(["Hello World","This is a test string",null,"",null,null,null,"Hello World",""])");
    EXPECT_EQ(Dump("netfx-program/empty_string.bin"),
              json::parse(R"({"$class":"TestData.Entity","$id":1,"entityName":"","level":1,"xp":2})"));
    EXPECT_EQ(Dump("dotnet-tests/string_nihao.bin"), "你好");
    // The length is given because the literal contains NULs: without it the string would end after
    // "some". Four words of four letters, four NULs and five last letters make 25.
    EXPECT_EQ(Dump("dotnet-tests/string_with_nuls.bin"), std::string("some\0data\0with\0null\0chars", 25));
    // JSON has no character type, so a Char prints as a string of one character.
    EXPECT_EQ(Dump("dotnet-tests/char_array.bin"), json::parse(R"(["a","b","c","d","e"])"));
}

TEST(NrbfShared, ListsOfClassesAndOfInt)
{
    json points = Dump("dotnet-tests/list_point_2.bin");
    EXPECT_EQ(points["_size"], 2);
    // Here the backing array is exactly as long as the list, unlike the entities list of the game
    // data with its spare null slots.
    ASSERT_EQ(points["_items"].size(), 2u);
    EXPECT_EQ(points["_items"][0]["X"], 1);
    EXPECT_EQ(points["_items"][0]["Y"], 2);
    EXPECT_EQ(points["_items"][1]["X"], 4);
    EXPECT_EQ(points["_items"][1]["Y"], 3);
    EXPECT_EQ(points["_items"][1]["$class"], "System.Runtime.Serialization.Formatters.Tests.Point");
    EXPECT_EQ(Dump("dotnet-tests/list_int_5_7_9.bin")["_items"], json::parse("[5,7,9]"));
    EXPECT_EQ(Dump("dotnet-tests/list_point_empty.bin")["_items"], json::array());
}

TEST(NrbfShared, FontsWithSingleMembersAndInlineEnums)
{
    json timer = Dump("drawing-font/TimerFont_CenturyGothic_43.75_Bold_Pixel.bin");
    EXPECT_EQ(timer["Name"], "Century Gothic");
    EXPECT_EQ(timer["Size"].get<float>(), 43.75f);
    // An enum value is an object of its own class with the number in value__, not a bare number in
    // the font. Its negative id shows that it was written inline, as the tiles of the game data
    // are.
    EXPECT_EQ(timer["Style"]["$class"], "System.Drawing.FontStyle");
    EXPECT_EQ(timer["Style"]["value__"], 1);
    EXPECT_LT(timer["Style"]["$id"].get<int>(), 0);
    EXPECT_EQ(timer["Unit"]["value__"], 2);
    json text = Dump("drawing-font/TextFont_SegoeUI_16_Regular_Pixel.bin");
    EXPECT_EQ(text["Size"].get<float>(), 16.0f);
    EXPECT_EQ(text["Style"]["value__"], 0);
}

TEST(NrbfShared, QualifiedMemberNamesAndDateTime)
{
    json d = Dump("msbuild/ProjectStartedEventArgs_netfx20.bin");
    // The part before the plus sign belongs to the member's name as stored, and the lookup needs
    // the whole text.
    EXPECT_EQ(d["BuildEventArgs+message"], "message");
    EXPECT_EQ(d["BuildEventArgs+senderName"], "MSBuild");
    EXPECT_EQ(d["BuildEventArgs+timestamp"]["kind"], "Local");
    // Checks the kind of number and not its value, so the test does not depend on the moment the
    // fixture was made.
    EXPECT_TRUE(d["BuildEventArgs+timestamp"]["ticks"].is_number_integer());
}

// Every object graph among the fixtures reads, .bin and .dat alike; the stale bytes after
// a .dat file's first message end are left unread.
TEST(NrbfShared, EveryObjectGraphReads)
{
    const char* files[] = {"dotnet-tests/arraylist_point_2.bin",
                           "dotnet-tests/bigint_12345.bin",
                           "dotnet-tests/boxed_bool_true.bin",
                           "dotnet-tests/boxed_char_max.bin",
                           "dotnet-tests/boxed_decimal_minus_one.bin",
                           "dotnet-tests/boxed_double_min.bin",
                           "dotnet-tests/boxed_float_max.bin",
                           "dotnet-tests/boxed_int_min.bin",
                           "dotnet-tests/complex_12_6.bin",
                           "dotnet-tests/dayofweek_array.bin",
                           "dotnet-tests/double_array.bin",
                           "dotnet-tests/enum_dayofweek_monday.bin",
                           "dotnet-tests/float_array.bin",
                           "dotnet-tests/guid_array.bin",
                           "dotnet-tests/int_array_1_5.bin",
                           "dotnet-tests/linkedlist_point_2.bin",
                           "dotnet-tests/list_int_empty.bin",
                           "dotnet-tests/nullable_struct_42.bin",
                           "dotnet-tests/object_array_empty.bin",
                           "dotnet-tests/object_with_arrays.bin",
                           "dotnet-tests/point_array_2.bin",
                           "dotnet-tests/queue_point_2.bin",
                           "dotnet-tests/string_array_hello_world.bin",
                           "dotnet-tests/string_c.bin",
                           "dotnet-tests/string_empty.bin",
                           "drawing-font/TimesFont_SegoeUI_16_Bold_Pixel.bin"};
    for (const char* f : files) {
        std::vector<std::uint8_t> bytes = Shared(f);
        // Reading has to end exactly at the last byte of a .bin file. A count that is short would
        // mean records left over after the message end.
        Graph g = ReadGraph(bytes);
        EXPECT_TRUE(g.root().has_value()) << f;
        EXPECT_EQ(g.bytesRead(), bytes.size()) << f;
    }
    // The LL suffix matters: 2147483648 does not fit an int, and the minus sign is applied only
    // after the literal has its type.
    EXPECT_EQ(Dump("dotnet-tests/boxed_int_min.bin")["m_value"], -2147483648LL);
    // The shortest text that still identifies the greatest Single; printed as a double the number
    // would have many more digits.
    EXPECT_EQ(Dump("dotnet-tests/boxed_float_max.bin")["m_value"].dump(), "3.4028235e+38");
    EXPECT_EQ(Dump("dotnet-tests/dayofweek_array.bin").size(), 5u);

    for (const char* name :
         {"binary_arrays", "empty_string", "game_data", "primitive_arrays", "primitives", "string_array"}) {
        std::string base = std::string("netfx-program/") + name;
        std::vector<std::uint8_t> dat = Shared(base + ".dat");
        std::vector<std::uint8_t> bin = Shared(base + ".bin");
        // The .bin file serves as the measure for its .dat twin: the message must end at the .bin
        // file's length, and both must print the same graph.
        Graph g = ReadGraph(dat);
        EXPECT_EQ(g.bytesRead(), bin.size()) << name;
        EXPECT_EQ(nrbftest::Json(g), nrbftest::Json(ReadGraph(bin))) << name;
    }
}

TEST(NrbfShared, RemotingMessagesAreRefused)
{
    for (const char* f : {"spec-example/sendaddress_request.bin", "spec-example/sendaddress_response.bin"}) {
        // Caught by hand because the text and the offset are both checked. Another type of
        // exception would leave the loop and fail the test.
        try {
            ReadGraph(Shared(f));
            ADD_FAILURE() << f << " was accepted";
        } catch (const SerializationException& e) {
            EXPECT_NE(std::string(e.what()).find("remoting message"), std::string::npos) << e.what();
            // The stream header takes 17 bytes, a type byte and four Int32 values, so the offset
            // points at the first record after it.
            EXPECT_EQ(e.offset(), 17u);
        }
    }
}
