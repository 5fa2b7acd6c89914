// Reading streams straight into rows (the row reader) and "object.bin" straight into its
// records: for every input, the result or the error must be the one of the general
// reader and the graph mapping.
#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>
#include <variant>

#include "content/SceneDataReader.h"
#include "engine/nrbf/Reader.h"
#include "engine/nrbf/RowReader.h"
#include "nrbf/NrbfTestSupport.h"
#include "pipeline/SceneDataWriter.h"

using engine::nrbf::FieldKind;
using engine::nrbf::PrimitiveType;
using engine::nrbf::ReadGraph;
using engine::nrbf::RecordType;
using engine::nrbf::RowField;
using engine::nrbf::RowSchema;
using engine::nrbf::RowStream;
using engine::nrbf::SerializationException;
using nrbftest::Bytes;

namespace {

constexpr std::string_view kPointList =
    "System.Collections.Generic.List`1[[System.Runtime.Serialization.Formatters.Tests.Point, "
    "System.Runtime.Serialization.Formatters.Tests, Version=4.0.3.0, Culture=neutral, "
    "PublicKeyToken=9d77cc7ad39b68eb]]";
constexpr RowField kListFields[] = {{"_items", FieldKind::Record}, {"_size", FieldKind::Int32}};
constexpr RowField kPointFields[] = {{"Y", FieldKind::Int32}, {"X", FieldKind::Int32}};

int PointTable(std::string_view name)
{
    if (name == kPointList) return 0;
    if (name == "System.Runtime.Serialization.Formatters.Tests.Point") return 1;
    return -1;
}

const RowSchema kPoints{&PointTable, {kListFields, kPointFields}};

}  // namespace

TEST(NrbfRows, ReadsTheFormattersListOfPoints)
{
    // List<Point> of (1, 2) and (4, 3): the second point reuses the first one's metadata.
    const std::vector<std::uint8_t> bytes = nrbftest::Shared("dotnet-tests/list_point_2.bin");
    std::optional<RowStream> rows = engine::nrbf::ReadRows(bytes, kPoints);
    ASSERT_TRUE(rows.has_value());
    std::optional<RowStream::Ref> root = RowStream::Decode(rows->root());
    ASSERT_TRUE(root && root->kind == RowStream::Kind::Row && root->table == 0);
    const std::uint32_t* list = rows->Row(0, root->index);
    EXPECT_EQ(list[1], 2u);
    std::optional<RowStream::Ref> items = RowStream::Decode(list[0]);
    ASSERT_TRUE(items && items->kind == RowStream::Kind::Array);
    RowStream::Array array = rows->ArrayAt(items->index);
    EXPECT_EQ(array.length, 2u);
    ASSERT_EQ(array.slots.size(), 2u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    for (const RowStream::Slot& s : array.slots) {
        std::optional<RowStream::Ref> p = RowStream::Decode(s.ref);
        ASSERT_TRUE(p && p->kind == RowStream::Kind::Row && p->table == 1);
        const std::uint32_t* f = rows->Row(1, p->index);
        points.emplace_back(f[1], f[0]);  // the fields in the schema's order, not the stream's
    }
    EXPECT_EQ(points, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {4, 3}}));
    EXPECT_EQ(rows->RowCount(1), 2u);

    // A class the schema does not know, a field declared otherwise, a member missing: given up.
    constexpr RowField singles[] = {{"X", FieldKind::Single}};
    constexpr RowField missing[] = {{"Z", FieldKind::Int32}};
    for (std::span<const RowField> point : {std::span<const RowField>(singles), std::span<const RowField>(missing)})
        EXPECT_FALSE(engine::nrbf::ReadRows(bytes, RowSchema{&PointTable, {kListFields, point}}).has_value());
    EXPECT_FALSE(engine::nrbf::ReadRows(
                     bytes, RowSchema{[](std::string_view n) { return n == kPointList ? 0 : -1; }, {kListFields}})
                     .has_value());
}

// Whatever the row reader takes, the general reader takes too: every cut and every
// changed byte of the list, where the row reader must give up (or read the same).
TEST(NrbfRows, NeverTakesWhatTheGeneralReaderRefuses)
{
    const std::vector<std::uint8_t> bytes = nrbftest::Shared("dotnet-tests/list_point_2.bin");
    auto generalReads = [](const std::vector<std::uint8_t>& b) {
        try {
            ReadGraph(b);
            return true;
        } catch (const SerializationException&) {
            return false;
        }
    };
    std::size_t taken = 0;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(engine::nrbf::ReadRows(cut, kPoints).has_value()) << "cut at " << n;
        for (std::uint8_t v : {0x00, 0x01, 0x05, 0x09, 0x0D, 0x7F, 0x80, 0xFF}) {
            std::vector<std::uint8_t> changed = bytes;
            if (changed[n] == v) continue;
            changed[n] = v;
            if (engine::nrbf::ReadRows(changed, kPoints)) {
                ++taken;
                EXPECT_TRUE(generalReads(changed)) << "byte " << n << " = " << int{v};
            }
        }
    }
    EXPECT_GT(taken, 0u);  // changed values of fields still read
}

namespace {

using Outcome = std::variant<QuadTreeData, std::string>;

Outcome ViaGraph(const std::vector<std::uint8_t>& bytes)
{
    try {
        return MapQuadTreeData(ReadGraph(bytes));
    } catch (const SerializationException& e) {
        return std::string(e.what());
    }
}

Outcome ViaReader(const std::vector<std::uint8_t>& bytes)
{
    try {
        return ReadQuadTreeData(bytes);
    } catch (const SerializationException& e) {
        return std::string(e.what());
    }
}

// The records with floats by their bits: a changed byte may make a NaN, which equals
// nothing, not even itself.
std::string Describe(const Outcome& o)
{
    if (const std::string* e = std::get_if<std::string>(&o)) return "error: " + *e;
    std::string out;
    auto vec = [&](const Vector3Serializable& v) {
        for (float f : {v.x, v.y, v.z}) out += std::to_string(std::bit_cast<std::uint32_t>(f)) + ",";
    };
    auto str = [&](const std::optional<std::string>& t) { out += t ? "'" + *t + "'," : "null,"; };
    const QuadTreeData& d = std::get<QuadTreeData>(o);
    vec(d.center);
    vec(d.size);
    for (const SceneObjectSerializable& r : d.loadObjects) {
        out += "\n";
        vec(r.center);
        vec(r.size);
        str(r.m_ResPath);
        vec(r.m_Position);
        vec(r.m_Rotation);
        vec(r.m_Size);
        str(r.m_sharedMaterialPath);
        str(r.m_tag);
        str(r.m_name);
        out += std::to_string(r.m_value);
    }
    return out;
}

const auto kInt32 = static_cast<std::uint8_t>(PrimitiveType::Int32);
const auto kSingle = static_cast<std::uint8_t>(PrimitiveType::Single);
constexpr auto kPrimitive = static_cast<std::uint8_t>(engine::nrbf::BinaryType::Primitive);
constexpr auto kString = static_cast<std::uint8_t>(engine::nrbf::BinaryType::String);
constexpr auto kObject = static_cast<std::uint8_t>(engine::nrbf::BinaryType::Object);
constexpr auto kSystemClass = static_cast<std::uint8_t>(engine::nrbf::BinaryType::SystemClass);
constexpr auto kClass = static_cast<std::uint8_t>(engine::nrbf::BinaryType::Class);
constexpr std::string_view kList = "System.Collections.Generic.List`1[[SceneObjectSerializable, Assembly-CSharp]]";

Bytes& Vector3Class(Bytes& b, std::int32_t id)
{
    b.Rec(RecordType::ClassWithMembersAndTypes).I32(id).Str("Vector3Serializable").I32(3).Str("x").Str("y").Str("z");
    return b.U8(kPrimitive).U8(kPrimitive).U8(kPrimitive).U8(kSingle).U8(kSingle).U8(kSingle).I32(2);
}

// A scene file in forms the pipeline does not write but the formatter may: members in
// another order and members the records do not have, vectors written inline as values
// and at the end by reference, metadata reused from a record nested in another, strings
// and objects referred to before they are written and shared, a library record between
// two elements, a list with a run of nulls after its size.
std::vector<std::uint8_t> FormatterShapedScene()
{
    Bytes b;
    b.Header(1).Library(2, "Assembly-CSharp");
    b.Rec(RecordType::ClassWithMembersAndTypes).I32(1).Str("QuadTreeData").I32(5);
    b.Str("size").Str("loadObjects").Str("center").Str("note").Str("count");
    b.U8(kClass).U8(kSystemClass).U8(kClass).U8(kString).U8(kPrimitive);
    b.Str("Vector3Serializable").I32(2).Str(kList).Str("Vector3Serializable").I32(2).U8(kInt32).I32(2);
    Vector3Class(b, -10).F32(400).F32(20).F32(600);                         // size, inline
    b.Ref(3);                                                               // loadObjects
    b.Rec(RecordType::ClassWithId).I32(-11).I32(-10).F32(0).F32(5).F32(0);  // center
    b.Ref(20).I32(3);                                                       // note (written last), count

    b.Rec(RecordType::SystemClassWithMembersAndTypes)
        .I32(3)
        .Str(kList)
        .I32(3)
        .Str("_items")
        .Str("_size")
        .Str("_version");
    b.U8(kClass).U8(kPrimitive).U8(kPrimitive).Str("SceneObjectSerializable[]").I32(2).U8(kInt32).U8(kInt32);
    b.Ref(4).I32(2).I32(2);
    b.Rec(RecordType::BinaryArray).I32(4).U8(0).I32(1).I32(4).U8(kClass).Str("SceneObjectSerializable").I32(2);
    b.Ref(5).Library(7, "Other").Ref(6).Rec(RecordType::ObjectNullMultiple256).U8(2);

    b.Rec(RecordType::ClassWithMembersAndTypes).I32(5).Str("SceneObjectSerializable").I32(11);
    for (const char* m : {"m_value", "center", "size", "m_ResPath", "m_Position", "m_Rotation", "m_Size",
                          "m_sharedMaterialPath", "m_tag", "m_name", "m_guide"})
        b.Str(m);
    b.U8(kPrimitive).U8(kClass).U8(kClass).U8(kString).U8(kClass).U8(kClass).U8(kClass);
    b.U8(kString).U8(kString).U8(kString).U8(kObject);
    b.U8(kInt32);
    for (int i = 0; i < 5; ++i) b.Str("Vector3Serializable").I32(2);
    b.I32(2);
    b.I32(7).Ref(30);
    b.Rec(RecordType::ClassWithId).I32(-12).I32(-10).F32(4).F32(5).F32(6);
    b.String(21, "Objects/House_01").Ref(31).Ref(31).Ref(32).String(22, "Materials/Brick").String(23, "Roadside");
    b.Null().Ref(20);

    b.Rec(RecordType::ClassWithId).I32(6).I32(5);
    b.I32(-1).Ref(32).Ref(32).Null().Ref(31).Ref(31).Ref(32).Null().Ref(23).String(24, "Marker").Null();

    Vector3Class(b, 30).F32(1).F32(2).F32(3);
    b.Rec(RecordType::ClassWithId).I32(31).I32(30).F32(1).F32(0).F32(3);
    b.Rec(RecordType::ClassWithId).I32(32).I32(30).F32(2).F32(2).F32(2);
    b.String(20, "a note").End();
    return b.b;
}

QuadTreeData ExpectedFormatterShapedScene()
{
    QuadTreeData d;
    d.center = {0, 5, 0};
    d.size = {400, 20, 600};
    SceneObjectSerializable a;
    a.m_value = 7;
    a.center = {1, 2, 3};
    a.size = {4, 5, 6};
    a.m_ResPath = "Objects/House_01";
    a.m_Position = a.m_Rotation = {1, 0, 3};
    a.m_Size = {2, 2, 2};
    a.m_sharedMaterialPath = "Materials/Brick";
    a.m_tag = "Roadside";
    SceneObjectSerializable b;
    b.m_value = -1;
    b.center = b.size = b.m_Size = {2, 2, 2};
    b.m_Position = b.m_Rotation = {1, 0, 3};
    b.m_tag = "Roadside";
    b.m_name = "Marker";
    d.loadObjects = {a, b};
    return d;
}

const nlohmann::json kScene = nlohmann::json::parse(R"({
  "center": [0, 5, 0], "size": [400, 20, 600],
  "loadObjects": [
    {"center": [1, 2, 3], "size": [4, 5, 6], "m_ResPath": "Objects/House_01", "m_Position": [1, 0, 3],
     "m_sharedMaterialPath": "Materials/Brick", "m_tag": "Roadside", "m_name": "Haus \u00fcber dem Flu\u00df",
     "m_value": 7},
    {"m_ResPath": null, "m_tag": "Roadside", "m_name": "Marker", "m_value": -1},
    {"m_ResPath": "", "m_name": "\u8def\u724c"}
  ]})");

}  // namespace

TEST(SceneDirect, ReadsTheWritersAndTheFormattersShapes)
{
    const std::vector<std::uint8_t> written = pipeline::WriteSceneObjectFile(kScene);
    std::optional<QuadTreeData> direct = ReadQuadTreeDataDirect(written);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, MapQuadTreeData(ReadGraph(written)));
    EXPECT_EQ(direct->loadObjects[0].m_name, "Haus \u00fcber dem Flu\u00df");
    EXPECT_FALSE(direct->loadObjects[1].m_ResPath.has_value());
    EXPECT_EQ(direct->loadObjects[2].m_ResPath, "");

    const std::vector<std::uint8_t> shaped = FormatterShapedScene();
    direct = ReadQuadTreeDataDirect(shaped);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, ExpectedFormatterShapedScene());
    EXPECT_EQ(MapQuadTreeData(ReadGraph(shaped)), ExpectedFormatterShapedScene());
}

// Streams that only the general reader takes still read, with the same records.
TEST(SceneDirect, LeavesOtherFormsToTheGeneralReader)
{
    std::vector<std::vector<std::uint8_t>> streams;
    {
        // Text that is not UTF-8, which the general reader replaces.
        std::vector<std::uint8_t> b = pipeline::WriteSceneObjectFile(kScene);
        std::string s(b.begin(), b.end());
        b[s.find("Marker")] = 0xFF;
        streams.push_back(b);
    }
    {
        // A record reusing the metadata of a record that reused metadata itself.
        std::vector<std::uint8_t> b = FormatterShapedScene();
        std::string s(b.begin(), b.end());
        const std::string reuse("\x01\x20\x00\x00\x00\x1e\x00\x00\x00", 9);  // ClassWithId 32 of 30
        std::size_t at = s.find(reuse);
        ASSERT_NE(at, std::string::npos);
        b[at + 5] = 31;
        streams.push_back(b);
    }
    {
        // A member value written as a typed primitive record.
        Bytes b;
        b.Header(1).Library(2, "L");
        b.Rec(RecordType::ClassWithMembersAndTypes).I32(1).Str("QuadTreeData").I32(3);
        b.Str("loadObjects").Str("center").Str("size").U8(kObject).U8(kObject).U8(kObject).I32(2);
        b.Null();
        Vector3Class(b, 2).F32(1).F32(2).F32(3);
        b.Rec(RecordType::ClassWithMembers).I32(3).Str("Vector3Serializable").I32(3).Str("x").Str("y").Str("z").I32(2);
        for (int i = 0; i < 3; ++i) b.Rec(RecordType::MemberPrimitiveTyped).U8(kSingle).F32(9);
        streams.push_back(b.End().b);
    }
    for (const std::vector<std::uint8_t>& b : streams) {
        EXPECT_FALSE(ReadQuadTreeDataDirect(b).has_value());
        Outcome graph = ViaGraph(b);
        ASSERT_TRUE(std::holds_alternative<QuadTreeData>(graph)) << Describe(graph);
        EXPECT_EQ(ReadQuadTreeData(b), std::get<QuadTreeData>(graph));
    }
}

// Every cut and every changed byte of both shapes: the reader gives what the graph
// mapping gives, the records or the same error.
TEST(SceneDirect, EveryChangeReadsAsTheGraphMappingReadsIt)
{
    for (const std::vector<std::uint8_t>& bytes : {pipeline::WriteSceneObjectFile(kScene), FormatterShapedScene()}) {
        std::size_t direct = 0;
        auto check = [&](const std::vector<std::uint8_t>& b, const std::string& what) {
            EXPECT_EQ(Describe(ViaReader(b)), Describe(ViaGraph(b))) << what;
            if (ReadQuadTreeDataDirect(b)) ++direct;
        };
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            check(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                  "cut at " + std::to_string(n));
            for (std::uint8_t v : {0x00, 0x01, 0x02, 0x06, 0x09, 0x0A, 0x0B, 0x0E, 0x7F, 0x80, 0xFF}) {
                std::vector<std::uint8_t> changed = bytes;
                if (changed[n] == v) continue;
                changed[n] = v;
                check(changed, "byte " + std::to_string(n) + " = " + std::to_string(v));
            }
        }
        EXPECT_GT(direct, bytes.size());  // many changes (of values) still read directly
    }
}
