// The writer reproduces the class library's formatter: what it reads back is the same
// graph, and for streams the formatter wrote, the very same bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/Errors.h"
#include "engine/nrbf/Reader.h"
#include "nrbf/NrbfTestSupport.h"
#include "pipeline/NrbfWriter.h"

using namespace engine::nrbf;
using nrbftest::Count;
using nrbftest::Json;

// Walks the shared fixture tree recursively, parses each .bin file into a Graph and writes that
// Graph back out. Equality is on raw bytes, so a reader that drops a detail the writer needs fails
// here as surely as a writer that lays records out differently. Files whose direct parent folder
// is spec-example are left out.
TEST(NrbfWriter, ReproducesTheFormattersBytesForEveryFixture)
{
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(nrbftest::SharedPath(""))) {
        if (entry.path().extension() != ".bin" || entry.path().parent_path().filename() == "spec-example") continue;
        std::vector<std::uint8_t> original = nrbftest::ReadFile(entry.path().string());
        Graph g = ReadGraph(original);
        EXPECT_EQ(pipeline::WriteNrbf(g), original) << entry.path();
        ++files;
    }
    // Pins the number of files compared, since a walk that found nothing would otherwise pass.
    // Adding or removing a fixture means changing this count.
    EXPECT_EQ(files, 41);
}

namespace {

// A class of one object-typed member, holding an array of `slots`.
Graph ArrayHolder(std::vector<Value> (*fill)(Graph&))
{
    Graph g;
    std::int32_t lib = g.AddLibrary("Lib");
    ClassInfo holder;
    holder.name = "Holder";
    holder.libraryId = lib;
    holder.memberNames = {"items"};
    holder.memberTypes = {MemberType::Object()};
    std::uint32_t h = g.NewClassObject(g.AddClass(holder));
    // Fill runs on the same graph before the array exists, so objects it creates, such as strings,
    // belong to the graph whose slots refer to them.
    std::vector<Value> slots = fill(g);
    ArrayInfo a;
    a.element = MemberType::Object();
    g.SetMember(h, 0, Value::ObjectRef(g.NewArray(a, slots)));
    g.SetRoot(h);
    return g;
}

}  // namespace

TEST(NrbfWriter, FoldsNullsSharesStringsAndBoxesPrimitives)
{
    Graph g = ArrayHolder([](Graph& g) {
        std::vector<Value> v;
        v.push_back(g.NewString("tag"));
        v.push_back(Value::Null());
        v.push_back(g.NewString("tag"));  // equal text: written once, then referred to
        for (int i = 0; i < 300; ++i) v.push_back(Value::Null());
        v.push_back(Value::Int32(7));
        for (int i = 0; i < 3; ++i) v.push_back(Value::Null());
        return v;
    });
    std::vector<std::uint8_t> bytes = pipeline::WriteNrbf(g);
    EXPECT_EQ(Count(bytes, "tag"), 1u);
    // 300 nulls are one ObjectNullMultiple record, 3 one ObjectNullMultiple256, 1 a plain null.
    Graph back = ReadGraph(bytes);
    const Object& items = back.object(back.Member(back.object(*back.root()), "items")->index);
    std::span<const Value> slots = back.slots(items);
    // Runs of nulls come back as one slot, so slots and length differ: "tag", null, "tag", 300
    // nulls, 7, 3 nulls make 6 slots but 1+1+1+300+1+3 = 307 elements.
    ASSERT_EQ(slots.size(), 6u);
    EXPECT_EQ(slots[1].kind, ValueKind::Null);
    EXPECT_EQ(slots[3].RunLength(), 300u);
    EXPECT_EQ(slots[4].Is(PrimitiveType::Int32), true);
    EXPECT_EQ(slots[5].RunLength(), 3u);
    EXPECT_EQ(back.arrayOf(items).length, 307u);
    // Just the start of the JSON is compared; it shows the shared string at both of its places.
    const std::string expected = R"({"$class":"Holder","$id":1,"items":["tag",null,"tag",)";
    EXPECT_EQ(Json(back).substr(0, expected.size()), expected);
}

TEST(NrbfWriter, RefusesValuesThatDoNotFitTheirMembers)
{
    Graph g;
    ClassInfo c;
    c.name = "Point";
    c.system = true;
    c.memberNames = {"X"};
    c.memberTypes = {MemberType::Primitive(PrimitiveType::Int32)};
    std::uint32_t p = g.NewClassObject(g.AddClass(c));
    EXPECT_THROW(pipeline::WriteNrbf(g), engine::ArgumentException);  // no root
    g.SetRoot(p);
    g.SetMember(p, 0, Value::Single(1.5f));
    // SetMember takes the float for an Int32 member without complaint; the type check happens when
    // the graph is written.
    EXPECT_THROW(pipeline::WriteNrbf(g), engine::ArgumentException);
    g.SetMember(p, 0, Value::Int32(3));
    EXPECT_EQ(Json(ReadGraph(pipeline::WriteNrbf(g))), R"({"$class":"Point","$id":1,"X":3})");
}
