// The scene data files: written by the pipeline from scene descriptions, read back by
// the game into its record classes, and refused when they hold anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "content/QuadTreeDataBehaviour.h"
#include "content/SceneDataReader.h"
#include "content/TestSceneObject.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/AtomicFile.h"
#include "engine/nrbf/Reader.h"
#include "nrbf/NrbfTestSupport.h"
#include "pipeline/NrbfWriter.h"
#include "pipeline/SceneDataWriter.h"
#include "shell/core/Places.h"

using engine::nrbf::Graph;
using engine::nrbf::SerializationException;
using engine::nrbf::Value;
using nlohmann::json;
using nrbftest::Count;

namespace {

// The first object sets each member. The second has a null path and leaves out its position,
// rotation and size. The third has an empty path, and coordinates such as 0.1 that a Single can
// only approximate. ExpectedScene is the same scene as records, so the two have to change
// together.
const json kSceneJson = json::parse(R"({
  "center": [0, 5, 0], "size": [400, 20, 600],
  "loadObjects": [
    {"center": [1, 2, 3], "size": [4, 5, 6], "m_ResPath": "Objects/House_01", "m_Position": [1, 0, 3],
     "m_Rotation": [0, 90, 0], "m_Size": [2, 2, 2], "m_sharedMaterialPath": "Materials/Brick",
     "m_tag": "Roadside", "m_name": "House", "m_value": 7},
    {"center": [-10, 0, 8.5], "size": [1, 1, 1], "m_ResPath": null, "m_tag": "Roadside", "m_name": "Marker",
     "m_value": -1},
    {"center": [0.1, 0.2, 0.3], "size": [1, 1, 1], "m_ResPath": "", "m_Position": [0.1, 0.2, 0.3]}
  ]})");

// The second transform has no scale, and the second entry has no transforms, no material and no
// bounds, so that both defaults and empty lists are covered.
const json kRoad = json::parse(R"([
  {"m_transforms": [{"position": [1, 0, 2], "eulerAngles": [0, 45, 0], "scale": [1, 1, 1]},
                    {"position": [5, 0, 2], "eulerAngles": [0, 90, 0]}],
   "m_model_path": "Assets/Road/Lamp.entity", "m_mat_path": "Assets/Road/LampInstanced.mat",
   "center": [3, 0, 2], "size": [4, 2, 1]},
  {"m_transforms": [], "m_model_path": "Assets/Road/Rock.entity", "m_mat_path": null}
])");

// What kSceneJson must read back as. Members the description leaves out are not set here and keep
// the record's own defaults, apart from m_Size, which is expected to be one on each axis.
QuadTreeData ExpectedScene()
{
    QuadTreeData d;
    d.center = {0, 5, 0};
    d.size = {400, 20, 600};
    SceneObjectSerializable house;
    house.center = {1, 2, 3};
    house.size = {4, 5, 6};
    house.m_ResPath = "Objects/House_01";
    house.m_Position = {1, 0, 3};
    house.m_Rotation = {0, 90, 0};
    house.m_Size = {2, 2, 2};
    house.m_sharedMaterialPath = "Materials/Brick";
    house.m_tag = "Roadside";
    house.m_name = "House";
    house.m_value = 7;
    SceneObjectSerializable marker;
    marker.center = {-10, 0, 8.5f};
    marker.size = {1, 1, 1};
    // Not in the description: a missing m_Size comes back as 1, 1, 1.
    marker.m_Size = {1, 1, 1};
    marker.m_tag = "Roadside";
    marker.m_name = "Marker";
    marker.m_value = -1;
    SceneObjectSerializable empty;
    // Float literals, because the description's doubles are narrowed to Single on the way into the
    // file.
    empty.center = {0.1f, 0.2f, 0.3f};
    empty.size = {1, 1, 1};
    empty.m_ResPath = "";
    empty.m_Position = {0.1f, 0.2f, 0.3f};
    empty.m_Size = {1, 1, 1};
    d.loadObjects = {house, marker, empty};
    return d;
}

// The object number of the first instance of a class in a built graph.
std::uint32_t FirstOf(const Graph& g, std::string_view className)
{
    for (std::uint32_t i = 0; i < g.objectCount(); ++i) {
        const engine::nrbf::Object& o = g.object(i);
        // Matching the beginning of the name lets callers find the generic list without spelling
        // out its type arguments, which are part of the class name.
        if (o.kind == engine::nrbf::ObjectKind::Class && g.classOf(o).name.starts_with(className)) return i;
    }
    throw std::runtime_error("no " + std::string(className));
}

void Replace(std::vector<std::uint8_t>& bytes, std::string_view from, std::string_view to)
{
    // Changes the first occurrence only. Both texts must have the same length, since strings are
    // stored behind their length and a longer or shorter one would shift what follows. A failed
    // ASSERT leaves this helper but not the test that called it.
    std::string s(bytes.begin(), bytes.end());
    std::size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(from.size(), to.size());
    std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Passes when the chosen reader throws a SerializationException whose message contains the text.
// Any other exception goes through to the test and fails it. The road flag selects the reader for
// instanced scenery in place of the one for scene objects.
void ExpectRefused(const std::vector<std::uint8_t>& bytes, const std::string& text, bool road = false)
{
    try {
        if (road)
            ReadInstantiateData(bytes);
        else
            ReadQuadTreeData(bytes);
        ADD_FAILURE() << "accepted; expected: " << text;
    } catch (const SerializationException& e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

}  // namespace

TEST(SceneData, ObjectFileRoundTrip)
{
    std::vector<std::uint8_t> bytes = pipeline::WriteSceneObjectFile(kSceneJson);
    QuadTreeData data = ReadQuadTreeData(bytes);
    EXPECT_EQ(data, ExpectedScene());
    EXPECT_FALSE(data.loadObjects[1].m_ResPath.has_value());  // null and empty stay apart
    EXPECT_EQ(data.loadObjects[2].m_ResPath, "");
    engine::Bounds b = data.bounds();
    EXPECT_EQ(b.center, engine::Vector3(0, 5, 0));
    // Extents are half the size: 400, 20, 600 become 200, 10, 300.
    EXPECT_EQ(b.extents, engine::Vector3(200, 10, 300));

    // What the formatter makes of these classes: each class's metadata once, each
    // distinct string once, the list as the library's generic list grown by adding.
    Graph g = engine::nrbf::ReadGraph(bytes);
    std::vector<std::string> classes;
    for (const engine::nrbf::ClassInfo& c : g.classes()) classes.push_back(c.name);
    // The list's class name carries its element class with the full assembly name, and the
    // comparison covers that text too. Vector3Serializable is listed once although the scene holds
    // many vectors.
    EXPECT_EQ(classes, (std::vector<std::string>{"QuadTreeData",
                                                 "System.Collections.Generic.List`1[[SceneObjectSerializable, "
                                                 "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, "
                                                 "PublicKeyToken=null]]",
                                                 "Vector3Serializable", "SceneObjectSerializable"}));
    EXPECT_TRUE(g.classes()[1].system);
    // Two objects have this tag, so the second must refer back to the first one's string record.
    EXPECT_EQ(Count(bytes, "Roadside"), 1u);
    // The library record, the list's class name and QuadTreeData's member type naming it.
    EXPECT_EQ(Count(bytes, "Assembly-CSharp"), 3u);
    json dump = json::parse(nrbftest::Json(g));
    EXPECT_EQ(dump["loadObjects"]["_size"], 3);
    // The version counts the three additions. The array starts with room for four on the first
    // addition, which leaves one null slot at the end.
    EXPECT_EQ(dump["loadObjects"]["_version"], 3);
    EXPECT_EQ(dump["loadObjects"]["_items"].size(), 4u);
    EXPECT_TRUE(dump["loadObjects"]["_items"][3].is_null());
    EXPECT_EQ(dump["loadObjects"]["_items"][0]["m_Rotation"]["y"], 90.0);
    // Writing the graph read back gives the same bytes: the file is in the formatter's form.
    EXPECT_EQ(pipeline::WriteNrbf(g), bytes);
}

TEST(SceneData, RoadFileRoundTrip)
{
    std::vector<std::uint8_t> bytes = pipeline::WriteInstancedSceneryFile(kRoad);
    std::vector<InstantiateDataSerializable> road = ReadInstantiateData(bytes);
    ASSERT_EQ(road.size(), 2u);
    EXPECT_EQ(road[0].m_model_path, "Assets/Road/Lamp.entity");
    EXPECT_EQ(road[0].m_mat_path, "Assets/Road/LampInstanced.mat");
    EXPECT_EQ(road[0].center, Vector3Serializable(3, 0, 2));
    EXPECT_EQ(road[0].size, Vector3Serializable(4, 2, 1));
    ASSERT_EQ(road[0].m_transforms.size(), 2u);
    EXPECT_EQ(road[0].m_transforms[0], (TransformSerializable{{1, 0, 2}, {0, 45, 0}, {1, 1, 1}}));
    // The description gives no scale for this transform, so it comes back as 1, 1, 1.
    EXPECT_EQ(road[0].m_transforms[1], (TransformSerializable{{5, 0, 2}, {0, 90, 0}, {1, 1, 1}}));
    EXPECT_TRUE(road[1].m_transforms.empty());
    EXPECT_FALSE(road[1].m_mat_path.has_value());
    json dump = json::parse(nrbftest::Json(engine::nrbf::ReadGraph(bytes)));
    EXPECT_EQ(dump["_size"], 2);
    EXPECT_EQ(dump["_items"][1]["m_transforms"]["_items"], json::array());  // never added to: no capacity
}

TEST(SceneData, ManyObjectsAndFloatsExactly)
{
    json scene = {{"center", {0, 0, 0}}, {"size", {1, 1, 1}}, {"loadObjects", json::array()}};
    for (int i = 0; i < 1000; ++i) {
        // Most of these values have no short decimal form. The check below computes f by the same
        // expression, so that it can demand exact equality. Widening a float to the JSON's double
        // loses nothing, and narrowing it again gives the same float.
        float f = 0.1f * static_cast<float>(i) + 1e-7f;
        // Seven distinct paths for 1000 objects: object 9 gets Objects/P2. Most path members are
        // therefore references to strings already written.
        scene["loadObjects"].push_back(
            {{"center", {f, -f, f * 3}}, {"m_ResPath", "Objects/P" + std::to_string(i % 7)}, {"m_value", i}});
    }
    QuadTreeData data = ReadQuadTreeData(pipeline::WriteSceneObjectFile(scene));
    ASSERT_EQ(data.loadObjects.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        float f = 0.1f * static_cast<float>(i) + 1e-7f;
        ASSERT_EQ(data.loadObjects[i].center, Vector3Serializable(f, -f, f * 3)) << i;
        ASSERT_EQ(data.loadObjects[i].m_value, i);
        ASSERT_EQ(data.loadObjects[i].m_ResPath, "Objects/P" + std::to_string(i % 7));
    }
}

// The texts of a read are shared between its records, and with the run-time objects made
// of them: enough names to fill several of the reader's chunks, and long texts that get
// chunks of their own, must read back from objects that outlive the records, and from
// records changed or copied after the read.
TEST(SceneData, TextsOutliveTheReadAndTheRecords)
{
    json scene = {{"center", {0, 0, 0}}, {"size", {1, 1, 1}}, {"loadObjects", json::array()}};
    // Used by objects 0, 1000, 2000 and so on up to 5000, six in all, while the other paths are
    // short.
    const std::string longPath(40000, 'p');
    auto name = [](int i) { return "Object number " + std::to_string(i) + " by the road"; };
    for (int i = 0; i < 6000; ++i)
        scene["loadObjects"].push_back({{"m_ResPath", i % 1000 == 0 ? longPath : "Objects/P" + std::to_string(i % 3)},
                                        {"m_tag", "Prop"},
                                        {"m_name", name(i)}});
    std::vector<std::shared_ptr<TestSceneObject>> objects;
    SceneObjectSerializable copied;
    {
        QuadTreeData data = ReadQuadTreeData(pipeline::WriteSceneObjectFile(scene));
        ASSERT_EQ(data.loadObjects.size(), 6000u);
        // These objects and the copied record are made before the changes below, and must go on
        // showing the texts as they were read.
        objects = data.GetLoadObjects();
        copied = data.loadObjects[4321];
        data.loadObjects[4321].m_name = "Renamed";
        EXPECT_EQ(data.loadObjects[4321].m_name, "Renamed");
        // Object 0 has one of the long paths. Clearing the record's path must leave the run-time
        // object's path readable.
        data.loadObjects[0].m_ResPath.reset();
    }
    // The records are gone by now, since data ended with the block. The copy must still hold the
    // old name, although its source was renamed and then destroyed.
    EXPECT_EQ(copied.m_name, name(4321));
    for (int i = 0; i < 6000; ++i) {
        ASSERT_EQ(objects[i]->m_name, name(i)) << i;
        ASSERT_EQ(objects[i]->m_ResPath, i % 1000 == 0 ? longPath : "Objects/P" + std::to_string(i % 3)) << i;
        ASSERT_EQ(objects[i]->m_tag, "Prop");
    }
}

TEST(SceneData, StreamsWithOtherContentAreRefused)
{
    const std::vector<std::uint8_t> good = pipeline::WriteSceneObjectFile(kSceneJson);

    // A class the reader does not know, anywhere in the stream, is named and refused.
    std::vector<std::uint8_t> renamed = good;
    // The byte 0A after the name is the low byte of the member count, ten. It singles out the
    // class's own record, because the name also occurs inside the list's class name, where a comma
    // follows.
    Replace(renamed, "SceneObjectSerializable\x0a", "SceneObjectSerializablf\x0a");
    ExpectRefused(renamed, "the stream holds class 'SceneObjectSerializablf', which is not a record class");
    ExpectRefused(nrbftest::Shared("netfx-program/game_data.bin"), "class 'TestData.GameData'");
    // Both file kinds are valid streams, so each reader has to refuse the other's by the classes
    // it finds.
    ExpectRefused(good, "class 'QuadTreeData', which is not a record class of an instanced scenery file", true);
    ExpectRefused(pipeline::WriteInstancedSceneryFile(kRoad), "not a record class of a scene object file");
    // The root of the right family but the wrong class.
    {
        Graph g = pipeline::SceneObjectGraph(kSceneJson);
        // Vector3Serializable is a known class of such files, so the stream passes the check on
        // class names and is refused for its root alone.
        g.SetRoot(FirstOf(g, "Vector3Serializable"));
        ExpectRefused(pipeline::WriteNrbf(g), "the root object is not a QuadTreeData");
    }
    // A member the class lacks.
    std::vector<std::uint8_t> missing = good;
    // The class still has ten members, but one of them has a name the reader does not look for and
    // the one it needs is absent.
    Replace(missing, "m_value", "m_valuf");
    ExpectRefused(missing, "class SceneObjectSerializable has no member 'm_value'");
    // A list element that is null.
    {
        std::vector<std::uint8_t> patched = good;
        std::string s(patched.begin(), patched.end());
        // The items array: BinaryArray record of the element class, then its first reference.
        std::size_t at = s.find("SceneObjectSerializable\x02\x00\x00\x00\x09", 0);
        ASSERT_NE(at, std::string::npos);
        // Skips the name and the four bytes of the library id, which brings the position to the
        // array's first element.
        at += std::string_view("SceneObjectSerializable").size() + 4;
        // A null run of one element takes five bytes, a type and an Int32 count, just like the
        // reference it overwrites. The array keeps its number of elements and nothing after it
        // moves.
        const std::uint8_t nullRun[] = {0x0E, 1, 0, 0, 0};
        std::copy(std::begin(nullRun), std::end(nullRun), patched.begin() + static_cast<std::ptrdiff_t>(at));
        ExpectRefused(patched, "element 0 of a list of SceneObjectSerializable is null");
    }
    // Values the records cannot hold.
    struct Patch {
        const char* className;
        // The member's position in the class, not its name: for a scene object 0 is center and 2
        // is m_ResPath; for the list 0 is _items and 1 is _size.
        std::size_t member;
        Value value;
        const char* error;
    };
    const Patch patches[] = {
        {"SceneObjectSerializable", 0, Value::Null(), "SceneObjectSerializable.center is null"},
        {"SceneObjectSerializable", 2, Value::Int32(5), "SceneObjectSerializable.m_ResPath is not a string"},
        {"System.Collections.Generic.List", 1, Value::Int32(5), "_size is 5 for an array of 4"},
        {"System.Collections.Generic.List", 1, Value::Int32(-1), "_size is -1"},
        {"System.Collections.Generic.List", 0, Value::Int32(1), "_items is not an array"},
    };
    for (const Patch& p : patches) {
        // The check runs inside a helper, so a failure there would not say which patch was in use.
        SCOPED_TRACE(p.error);
        // Built anew for each patch, so that one change does not carry over into the next.
        Graph g = pipeline::SceneObjectGraph(kSceneJson);
        g.SetMember(FirstOf(g, p.className), p.member, p.value);
        ExpectRefused(pipeline::WriteNrbf(g), p.error);
    }
    // A null list is an empty one.
    Graph g = pipeline::SceneObjectGraph(kSceneJson);
    // Member 0 is loadObjects. The size is checked below to show that the rest of the record is
    // still read.
    g.SetMember(FirstOf(g, "QuadTreeData"), 0, Value::Null());
    QuadTreeData data = ReadQuadTreeData(pipeline::WriteNrbf(g));
    EXPECT_TRUE(data.loadObjects.empty());
    EXPECT_EQ(data.size, Vector3Serializable(400, 20, 600));
}

TEST(SceneData, DescriptionFaultsNameTheirPlace)
{
    struct Case {
        json description;
        // The expected part of the message: the path to the value inside the description, with the
        // element's index, and then what is wrong with it. A key that differs only in case counts
        // as unknown; 3000000000 is above the Int32 limit of 2147483647; 1e300 is above the
        // greatest Single, about 3.4e38.
        const char* error;
    };
    const Case cases[] = {
        {json::parse(R"({"loadObjects": [{"m_resPath": "x"}]})"), "loadObjects[0]: unknown member 'm_resPath'"},
        {json::parse(R"({"loadObjects": [{}, {"center": [1, 2]}]})"),
         "loadObjects[1].center: expected an array of three numbers"},
        {json::parse(R"({"loadObjects": [{"m_value": 3000000000}]})"),
         "loadObjects[0].m_value: out of the Int32 range"},
        {json::parse(R"({"loadObjects": [{"m_tag": 5}]})"), "loadObjects[0].m_tag: expected a string or null"},
        {json::parse(R"({"size": [1, 1e300, 1]})"), "size: a number out of the Single range"},
        {json::parse(R"({"loadObjects": {}})"), "loadObjects: expected an array"},
    };
    for (const Case& c : cases) {
        try {
            pipeline::WriteSceneObjectFile(c.description);
            ADD_FAILURE() << c.error;
        } catch (const engine::ArgumentException& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // An instanced scenery description is an array at its top, so an object is refused even when
    // it is empty.
    EXPECT_THROW(pipeline::WriteInstancedSceneryFile(json::object()), engine::ArgumentException);
    EXPECT_THROW(pipeline::WriteInstancedSceneryFile(json::parse(R"([{"m_transforms": [{"rotation": [0,0,0]}]}])")),
                 engine::ArgumentException);
}

namespace {

// Gives a test its own data directory under the system's temporary directory and captures the log.
// Tests first write files with Put and then create the component with Started.
class DataComponent : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() /
               ("nrbf-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left; the missing-file test depends on an empty
        // directory.
        std::filesystem::remove_all(root);
        // The platform and the data path are set before the data directory is asked for, so that
        // the directory lies under this test's root.
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Application::SetPersistentDataPath(root.string());
        std::filesystem::create_directories(LuaFramework::Places::DataDirectory());
        log = engine::Log::Capture();
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The name is appended as it is, so the data directory's path has to end in a separator.
    void Put(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        engine::WriteFileAtomically(LuaFramework::Places::DataDirectory() + name,
                                    std::span<const unsigned char>(bytes.data(), bytes.size()));
    }
    // Creates the component and steps the world once, after which its start has run. A file meant
    // for the start must already be in place when this is called.
    engine::Ref<QuadTreeDataBehaviour> Started()
    {
        auto c = engine::Entity::Create("SceneData")->AddComponent<QuadTreeDataBehaviour>();
        engine::World::Instance().Step(1.0f / 60);
        return c;
    }

    std::filesystem::path root;
    std::shared_ptr<engine::CaptureLogSink> log;
};

}  // namespace

TEST_F(DataComponent, ReadsObjectFileWhenItStarts)
{
    Put("object.bin", pipeline::WriteSceneObjectFile(kSceneJson));
    auto c = Started();
    ASSERT_TRUE(c->data());
    EXPECT_EQ(*c->data(), ExpectedScene());
    EXPECT_EQ(c->GetBounds().extents, engine::Vector3(200, 10, 300));
    EXPECT_TRUE(log->Contains("QuadTreeDataBehaviour = " + LuaFramework::Places::DataDirectory() + "object.bin"));
    EXPECT_FALSE(c->builds());

    // Further files are read on request and not kept.
    json task = {{"center", {1, 1, 1}}, {"size", {2, 2, 2}}, {"loadObjects", json::array({json::object()})}};
    // One object without any members: its values are all defaults, and the file is still valid.
    Put("taskBuild.bin", pipeline::WriteSceneObjectFile(task));
    std::shared_ptr<QuadTreeData> t = c->LoadTreeData("taskBuild.bin");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->loadObjects.size(), 1u);
    EXPECT_EQ(t->center, Vector3Serializable(1, 1, 1));
    // Loading another file hands back separate data and leaves what the component read at its
    // start as it was.
    EXPECT_EQ(*c->data(), ExpectedScene());

    // The scripts name files inside the data directory only.
    std::filesystem::create_directories(root / "outside");
    // A readable, valid file at the outside path, so that a refusal is due to the name and not to
    // a missing or broken file. The temporary vector lives until the call returns, which keeps the
    // span valid.
    engine::WriteFileAtomically((root / "outside" / "object.bin").string(),
                                std::span<const unsigned char>(pipeline::WriteSceneObjectFile(kSceneJson)));
    // Steps up at the start, an absolute path, steps up hidden behind a subdirectory, a bare
    // parent, backslashes as separators, and no name at all.
    for (const char* name :
         {"../outside/object.bin", "/etc/passwd", "a/../../outside/object.bin", "..", "..\\outside\\object.bin", ""})
        EXPECT_THROW(c->LoadTreeData(name), engine::ArgumentException) << name;
    // Two dots at the start of a longer name are not a step up, so this name is allowed. The file
    // does not exist, and that gives empty data instead of an exception.
    EXPECT_TRUE(c->LoadTreeData("sub/..name.bin")->loadObjects.empty());  // a plain (missing) file
}

TEST_F(DataComponent, MissingFileGivesEmptyData)
{
    auto c = Started();
    // A missing file is no error: the component has data, but with no objects and zero bounds. The
    // log line with the path is written all the same.
    ASSERT_TRUE(c->data());
    EXPECT_TRUE(c->data()->loadObjects.empty());
    EXPECT_EQ(c->GetBounds(), engine::Bounds());
    EXPECT_TRUE(log->Contains("QuadTreeDataBehaviour = " + LuaFramework::Places::DataDirectory() + "object.bin"));
}

TEST_F(DataComponent, BrokenFileLeavesDataUnset)
{
    std::vector<std::uint8_t> bytes = pipeline::WriteSceneObjectFile(kSceneJson);
    // Half the stream is enough to begin reading but has no message end.
    bytes.resize(bytes.size() / 2);
    Put("object.bin", bytes);
    auto c = Started();
    // Unlike a missing file, a broken one leaves no data at all, so callers can tell the two
    // apart. GetBounds has to work in both cases.
    EXPECT_FALSE(c->data());
    EXPECT_EQ(c->GetBounds(), engine::Bounds());
    auto errors = log->Texts(engine::LogLevel::Error);
    // At the start the exception ends as a single line in the error log, with the place in the
    // stream. A call to LoadTreeData, as below, passes it on to the caller.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("at byte offset"), std::string::npos) << errors[0];
    // A stream of another kind is refused out of LoadPlayerData.
    Put("road.bin", pipeline::WriteInstancedSceneryFile(kRoad));
    EXPECT_THROW(c->LoadTreeData("road.bin"), SerializationException);
}

namespace {

// A scene object stream in forms the pipeline never writes: class records without member
// types (every value a record of its own), vectors inline, a forward reference, a string
// shared between members, and a run of nulls in the list's items.
std::vector<std::uint8_t> UntypedScene(bool doubleY)
{
    using engine::nrbf::RecordType;
    using nrbftest::Bytes;
    const auto single = static_cast<std::uint8_t>(engine::nrbf::PrimitiveType::Single);
    const auto int32 = static_cast<std::uint8_t>(engine::nrbf::PrimitiveType::Int32);
    Bytes b;
    // Writes a vector inline. The full form carries the class name and the member names; the short
    // form takes them from object 4, so the first vector written must be full and have id 4.
    auto vec = [&](std::int32_t id, float x, float y, float z, bool full) -> Bytes& {
        if (full)
            b.Rec(RecordType::ClassWithMembers)
                .I32(id)
                .Str("Vector3Serializable")
                .I32(3)
                .Str("x")
                .Str("y")
                .Str("z")
                .I32(2);
        else
            b.Rec(RecordType::ClassWithId).I32(id).I32(4);
        b.Rec(RecordType::MemberPrimitiveTyped).U8(single).F32(x);
        if (doubleY && full) {
            double d = y;
            std::uint64_t u;
            std::memcpy(&u, &d, 8);
            b.Rec(RecordType::MemberPrimitiveTyped).U8(static_cast<std::uint8_t>(engine::nrbf::PrimitiveType::Double));
            // The low half goes first, so the two Int32 values together are the eight bytes of the
            // Double in the format's order.
            b.I32(static_cast<std::int32_t>(u)).I32(static_cast<std::int32_t>(u >> 32));
        } else {
            b.Rec(RecordType::MemberPrimitiveTyped).U8(single).F32(y);
        }
        return b.Rec(RecordType::MemberPrimitiveTyped).U8(single).F32(z);
    };
    // The library is defined before the class records that name it by its id, 2. The header names
    // object 1 as the root.
    b.Header().Library(2, "Scene");
    b.Rec(RecordType::ClassWithMembers).I32(1).Str("QuadTreeData").I32(3).Str("loadObjects").Str("center").Str("size");
    // The first member refers to object 3, the list, which comes later in the stream. The two
    // vectors then follow as the values of center and size.
    b.I32(2).Ref(3);
    vec(4, 1, 2, 3, true);
    vec(5, 4, 5, 6, false);
    // A system class record has no library id, so the member values follow directly after the
    // names.
    b.Rec(RecordType::SystemClassWithMembers)
        .I32(3)
        .Str("System.Collections.Generic.List`1[[SceneObjectSerializable, Scene]]");
    b.I32(3).Str("_items").Str("_size").Str("_version").Ref(6);
    b.Rec(RecordType::MemberPrimitiveTyped).U8(int32).I32(1).Rec(RecordType::MemberPrimitiveTyped).U8(int32).I32(9);
    // Three elements: the reference to object 7 and a run of two nulls, whose count is a single
    // byte here. _size is 1, so the nulls lie past the list's end and are not null elements.
    b.Rec(RecordType::ArraySingleObject).I32(6).I32(3).Ref(7).Rec(RecordType::ObjectNullMultiple256).U8(2);
    b.Rec(RecordType::ClassWithMembers).I32(7).Str("SceneObjectSerializable").I32(10);
    // The values below have to follow in this order, since records without types are matched to
    // members by position alone.
    for (const char* m : {"center", "size", "m_ResPath", "m_Position", "m_Rotation", "m_Size", "m_sharedMaterialPath",
                          "m_tag", "m_name", "m_value"})
        b.Str(m);
    b.I32(2);
    vec(8, 0, 1, 0, false);
    vec(9, 2, 2, 2, false);
    // m_ResPath defines string 10, which m_tag refers to further down. m_Position refers to object
    // 11, not written yet.
    b.String(10, "Props/Sign").Ref(11);
    vec(12, 0, 180, 0, false);
    vec(13, 1, 1, 1, false);
    // The last four members: no material path, the tag as a reference to string 10, no name, and
    // the value 42.
    b.Null().Ref(10).Null().Rec(RecordType::MemberPrimitiveTyped).U8(int32).I32(42);
    // The target of m_Position stands as a record of its own, after the object that refers to it.
    vec(11, 9, 8, 7, false);
    b.End();
    return b.b;
}

}  // namespace

TEST(SceneData, ReadsRecordsWithoutMemberTypes)
{
    QuadTreeData d = ReadQuadTreeData(UntypedScene(false));
    EXPECT_EQ(d.center, Vector3Serializable(1, 2, 3));
    EXPECT_EQ(d.size, Vector3Serializable(4, 5, 6));
    // One object, although the array behind the list has three elements: _size decides.
    ASSERT_EQ(d.loadObjects.size(), 1u);
    const SceneObjectSerializable& o = d.loadObjects[0];
    EXPECT_EQ(o.center, Vector3Serializable(0, 1, 0));
    EXPECT_EQ(o.m_ResPath, "Props/Sign");
    EXPECT_EQ(o.m_Position, Vector3Serializable(9, 8, 7));  // written after it was referred to
    EXPECT_EQ(o.m_Rotation, Vector3Serializable(0, 180, 0));
    EXPECT_FALSE(o.m_sharedMaterialPath.has_value());
    EXPECT_EQ(o.m_tag, "Props/Sign");
    EXPECT_FALSE(o.m_name.has_value());
    EXPECT_EQ(o.m_value, 42);

    // The value 2 would fit a Single exactly, so it is the stored type that is refused and not the
    // number.
    ExpectRefused(UntypedScene(true), "Vector3Serializable.y is not a Single");
}
