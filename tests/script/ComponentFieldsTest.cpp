// A registered component's fields as properties of its exported class: described once,
// in the type registry, and read and written by scripts through it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "script/Script.h"

using engine::FieldRecord;
using engine::Vector3;

namespace {

// Scripts see a grade as its number: Low reads as 0, and assigning 1 stores High.
enum class Grade { Low, High };

// Not a component: it reaches scripts only as a record with the members "name" and "at", converted
// by SlotRecords and SlotsOf.
struct Slot {
    std::string name;
    Vector3 at;
};

// Types of this test only: the boot registers none of them.
struct Box : engine::Behaviour {
    // Registered under Box alone, so a bad value written through a crate is still reported against
    // Demo.Fields.Box.width.
    float width = 1;
};
// Holds one field for each kind of value the tests pass between C++ and Lua: plain values, an
// enum, a vector, an object reference, lists and records.
struct Crate : Box {
    bool sealed = false;
    Grade grade = Grade::Low;
    std::string label = "crate";
    Vector3 size{1, 2, 3};
    // Narrower than a plain object reference: an entity is an engine object too, yet this field
    // refuses it.
    engine::Ref<engine::Transform> anchor;
    std::vector<int> counts;
    // Typed by the common base, so one list can hold an entity and a transform together.
    std::vector<engine::Ref<engine::Object>> contents;
    std::vector<Slot> slots;
};
// Registered below but not described there, which leaves its description to the last test.
struct Pallet : engine::Behaviour {
    float load = 0;
};

// The member names here must match those SlotsOf looks for and those in the registered shape.
std::vector<FieldRecord> SlotRecords(const std::vector<Slot>& slots)
{
    std::vector<FieldRecord> out;
    for (auto& s : slots) out.push_back({{{"name", s.name}, {"at", s.at}}});
    return out;
}

// Builds a new list from the records in their order. A member that is present must hold the
// expected type, since std::get throws on another one.
std::vector<Slot> SlotsOf(const std::vector<FieldRecord>& records)
{
    std::vector<Slot> out;
    for (auto& r : records) {
        // A fresh Slot for each record, so a member left out falls back to its default and not to
        // the previous record's value.
        Slot s;
        if (auto* n = r.Find("name")) s.name = std::get<std::string>(*n);
        if (auto* a = r.Find("at")) s.at = std::get<Vector3>(*a);
        out.push_back(s);
    }
    return out;
}

// Registered before they are described, as the boot does. Crate's registry entry leaves
// out Box's field: scripts reach it through the class's base.
void RegisterAndDescribe()
{
    // Runs before each fixture test and again in the description test, so one process may repeat
    // these same registrations.
    auto& r = engine::TypeRegistry::Instance();
    r.Register<Box>("FieldsBox").Field("width", &Box::width);
    // Slots go through a getter and setter because a Slot has to be converted to a record and
    // back. The shape is a sample record that gives the member names and value types even while
    // the list is empty.
    r.Register<Crate>("FieldsCrate")
        .Field("sealed", &Crate::sealed)
        .Field("grade", &Crate::grade)
        .Field("label", &Crate::label)
        .Field("size", &Crate::size)
        .Field("anchor", &Crate::anchor)
        .Field("counts", &Crate::counts)
        .Field("contents", &Crate::contents)
        .Property(
            "slots", [](const Crate& c) { return SlotRecords(c.slots); },
            [](Crate& c, const std::vector<FieldRecord>& v) { c.slots = SlotsOf(v); })
        .Shape(std::vector<FieldRecord>{{{{"name", std::string()}, {"at", Vector3()}}}});
    r.Register<Pallet>("FieldsPallet").Field("load", &Pallet::load);
    script::Describe<Box>("Demo.Fields.Box", [](script::Class<Box>& c) { c.Base<engine::Behaviour>(); });
    // Only the base and the extra method are given here; the fields come from the registry entry,
    // and naming one again would throw.
    script::Describe<Crate>("Demo.Fields.Crate", [](script::Class<Crate>& c) {
        c.Base<Box>().Method("Count", [](const Crate& k) { return static_cast<int>(k.counts.size()); });
    });
}

struct ComponentFields : ::testing::Test {
    // The types are registered and described first, so that the crate handed to Lua already has
    // its exported class.
    void SetUp() override
    {
        RegisterAndDescribe();
        lua = std::make_unique<script::LuaState>();
        lua->Start();
        crate = engine::Entity::Create("crate")->AddComponent<Crate>();
        lua->SetGlobal("crate", crate);
        lua->SetGlobal("post", engine::Entity::Create("post"));
    }
    // Runs the statement under pcall and returns its error text. The statement must at least
    // parse, because a syntax error would stop the whole chunk outside the pcall. The globals ok
    // and err are overwritten by each call.
    std::string ErrorOf(const std::string& statement)
    {
        lua->DoString("ok, err = pcall(function() " + statement + " end)");
        EXPECT_FALSE(lua->GetGlobal<bool>("ok")) << statement;
        return lua->GetGlobal<std::string>("err");
    }
    std::unique_ptr<script::LuaState> lua;
    engine::Ref<Crate> crate;
};

}  // namespace

TEST_F(ComponentFields, ScriptsReadAndWriteEveryRegisteredFieldOfTheClassAndItsBases)
{
    // Lua counts from 1, so crate.counts[2] below reads the second element, 5.
    crate->counts = {4, 5};
    crate->slots = {{"front", {0, 0, 1}}};
    lua->DoString(R"(
        before = { crate.width, crate.sealed, crate.grade, crate.label, crate.size.y, crate.anchor,
                   crate.counts[2], #crate.contents, crate.slots[1].name, crate.slots[1].at.z, crate:Count() }
        crate.width = 2.5
        crate.sealed = true
        crate.grade = 1
        crate.label = "fragile"
        crate.size = Engine.Vector3.New(4, 5, 6)
        crate.anchor = post.transform
        crate.counts = { 7, 8, 9 }
        crate.contents = { post, post.transform }
        crate.slots = { { name = "back", at = Engine.Vector3.New(0, 0, -1) }, { name = "top" } }
        after = { crate.anchor == post.transform, crate.contents[2] == post.transform, crate.slots[2].at.x }
    )");
    // These values were gathered before the script's assignments, so they show the C++ defaults
    // and the two lists set above.
    auto before = lua->GetTable("before");
    EXPECT_FLOAT_EQ(before.Get<float>(1), 1);
    EXPECT_FALSE(before.Get<bool>(2));
    EXPECT_EQ(before.Get<int>(3), 0);
    EXPECT_EQ(before.Get<std::string>(4), "crate");
    EXPECT_FLOAT_EQ(before.Get<float>(5), 2);
    EXPECT_TRUE(before.Get<script::LuaRef>(6).IsNull());
    EXPECT_EQ(before.Get<int>(7), 5);
    EXPECT_EQ(before.Get<int>(8), 0);
    EXPECT_EQ(before.Get<std::string>(9), "front");
    EXPECT_FLOAT_EQ(before.Get<float>(10), 1);
    EXPECT_EQ(before.Get<int>(11), 2);

    EXPECT_FLOAT_EQ(crate->width, 2.5f);
    EXPECT_TRUE(crate->sealed);
    EXPECT_EQ(crate->grade, Grade::High);
    EXPECT_EQ(crate->label, "fragile");
    EXPECT_EQ(crate->size, Vector3(4, 5, 6));
    // The script holds this entity as a global; here it is found again by the name it was created
    // with.
    auto post = engine::Entity::Find("post");
    EXPECT_EQ(crate->anchor, post->transform());
    EXPECT_EQ(crate->counts, (std::vector<int>{7, 8, 9}));
    ASSERT_EQ(crate->contents.size(), 2u);
    EXPECT_EQ(crate->contents[0], post);
    ASSERT_EQ(crate->slots.size(), 2u);
    EXPECT_EQ(crate->slots[0].name, "back");
    EXPECT_EQ(crate->slots[0].at, Vector3(0, 0, -1));
    EXPECT_EQ(crate->slots[1].name, "top");  // a member left out keeps its initial value
    auto after = lua->GetTable("after");
    EXPECT_TRUE(after.Get<bool>(1));
    EXPECT_TRUE(after.Get<bool>(2));  // the list hands objects back as their own class
    // The second slot was given no position, so its x reads back as 0.
    EXPECT_FLOAT_EQ(after.Get<float>(3), 0);
}

// Until a script assigns a list or records back, its changes stay in its own copy.
TEST_F(ComponentFields, ListsAndRecordsAreCopies)
{
    crate->counts = {1, 2};
    crate->slots = {{"front", {}}};
    lua->DoString(R"(
        local counts = crate.counts
        counts[1] = 99
        crate.slots[1].name = "renamed"
        untouched = crate.counts[1]
        crate.counts = counts
    )");
    // Reading crate.counts again yields a new list, still starting with 1 while the local one
    // holds 99. Assigning the local list back makes the field {99, 2}, but the renamed slot was a
    // temporary copy and is lost.
    EXPECT_EQ(lua->GetGlobal<int>("untouched"), 1);
    EXPECT_EQ(crate->counts, (std::vector<int>{99, 2}));
    EXPECT_EQ(crate->slots[0].name, "front");
}

TEST_F(ComponentFields, AValueThatDoesNotFitIsALuaErrorAndChangesNothing)
{
    crate->counts = {1};
    crate->slots = {{"front", {}}};
    struct Case {
        const char* statement;
        const char* error;
    };
    // All the statements run against the same crate, so a partial write by one would show in the
    // checks after the loop. The two anchor cases differ: 7 is no object at all, while post is an
    // object of the wrong class.
    for (const Case& c : std::initializer_list<Case>{
             {"crate.width = 'wide'", "bad value for 'Demo.Fields.Box.width' (number expected, got string)"},
             {"crate.size = 3", "bad value for 'Demo.Fields.Crate.size' (Vector3 expected, got number)"},
             {"crate.sealed = 1", "bad value for 'Demo.Fields.Crate.sealed' (boolean expected, got number)"},
             {"crate.anchor = 7", "(Engine.Object expected, got number)"},
             {"crate.anchor = post",
              "bad value for 'Demo.Fields.Crate.anchor' (The field 'anchor' cannot take a value of that type, got "
              "Engine.Entity)"},
             {"crate.counts = { 1, 'two' }", "number expected, got string"},
             {"crate.slots = 5", "table (array of records) expected, got number"},
             {"crate.slots = { 'front' }", "table (record) expected, got string"},
             {"crate.slots = { { name = 'a', where = 1 } }", "a record has no member 'where'"},
             {"crate.slots = { { name = 'a', at = 5 } }", "Vector3 expected, got number"},
             {"crate.nothing = 1", "field or property 'nothing' does not exist in Demo.Fields.Crate"},
         }) {
        std::string err = ErrorOf(c.statement);
        // Looks for a part of the message, so an entry may give just the piece that matters.
        EXPECT_NE(err.find(c.error), std::string::npos) << c.statement << ": " << err;
    }
    EXPECT_FLOAT_EQ(crate->width, 1);
    EXPECT_EQ(crate->size, Vector3(1, 2, 3));
    EXPECT_FALSE(crate->anchor);
    // The list { 1, 'two' } has a valid first element, yet nothing of it was stored: a list is
    // taken whole or refused.
    EXPECT_EQ(crate->counts, (std::vector<int>{1}));
    ASSERT_EQ(crate->slots.size(), 1u);
    EXPECT_EQ(crate->slots[0].name, "front");
}

// Needs no fixture, as the clash is found while describing, before a Lua state exists.
TEST(ComponentFieldsDescription, MayNotDescribeARegistryFieldAgain)
{
    RegisterAndDescribe();
    auto describeTwice = [] {
        script::Describe<Pallet>("Demo.Fields.Pallet", [](script::Class<Pallet>& c) {
            c.Base<engine::Behaviour>().Field("load", &Pallet::load);
        });
    };
    // Pallet's load is already in the registry, so adding a field of that name to its class is a
    // logic error.
    EXPECT_THROW(describeTwice(), std::logic_error);
}
