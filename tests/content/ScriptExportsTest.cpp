// The scene content's classes as scripts reach them through the Lua manager's exports.
#include "ContentFixture.h"
#include "content/QuadTreeDataBehaviour.h"
#include "content/QuadTreeStreamBehaviour.h"
#include "streaming/SceneTransformDetector.h"

using namespace contenttest;

// One script call walks the exported classes and gathers what it reads in a table; the C++ side
// then checks that table, and after it the components themselves. A binding that answers the
// script correctly but never writes through would pass the first half and fail the second.
TEST_F(ContentFixture, ScriptsReadTheRecordsAndDriveTheComponents)
{
    // Gate gets no resource path, so the script has one record where m_ResPath must arrive as nil
    // beside one where it is set.
    WriteSceneFile({{"center", {50, 0, 50}},
                    {"size", {200, 20, 100}},
                    {"loadObjects", {ObjectRecord("House", {10, 0, 20}), ObjectRecord("Gate", {30, 1, 40}, nullptr)}}});
    // A second file under another name, so that LoadTreeData and GetPath are seen to follow their
    // argument: its only object is Depot, which the first file does not have.
    WriteSceneFile({{"center", {0, 0, 0}}, {"size", {10, 10, 10}}, {"loadObjects", {ObjectRecord("Depot", {1, 0, 1})}}},
                   "taskBuild.bin");
    Ship({});
    // Probe hands back its findings and Run puts them in the global "result", where the C++ side
    // picks them up. The order inside matters: builds is read as nil before it is assigned, and
    // desc, asyn and treeType are set before SetObject, which sets the controller up from them.
    StartLua(R"(
        function Probe(behaviour, stream)
            local V3 = Engine.Vector3
            local r = {}
            local v = Vector3Serializable.New(1, 2, 3)
            r.vx = v:Vector().x
            r.v2y = Vector3Serializable.New(V3.New(4, 5, 6)).y
            r.emptyCount = #QuadTreeData.New().loadObjects

            local data = behaviour.data
            r.count = #data.loadObjects
            r.firstName = data.loadObjects[1].m_name
            r.firstPosZ = data.loadObjects[1].m_Position.z
            r.secondPathNil = data.loadObjects[2].m_ResPath == nil
            r.sizeX = data.size.x
            r.extentX = data:bounds().extents.x

            local objs = behaviour:GetSceneObjects()
            r.objName = objs[1].m_name
            r.objValue = objs[1].m_value
            r.objCentreX = objs[1].Bounds.center.x
            r.contains = objs[1]:Contains(V3.New(10, 0.5, 20))
            r.fresh = behaviour:GetSceneObjects()[1] ~= objs[1]
            objs[1].m_tag = nil
            r.tagNil = objs[1].m_tag == nil
            local board = GuideBoardData.New()
            board.names = { "North", "South" }
            objs[1].guideBoard = board
            r.board = objs[1].guideBoard.names[2]
            local rec = SceneObjectSerializable.New(objs[1])
            r.recName = rec.m_name
            r.recTagNil = rec.m_tag == nil
            r.recSizeY = rec.size.y
            r.againName = rec:SceneObject().m_name

            r.path = behaviour:GetPath("taskBuild.bin")
            r.taskName = behaviour:LoadTreeData("taskBuild.bin").loadObjects[1].m_name
            r.escapeRefused = not pcall(function() behaviour:LoadTreeData("../outside.bin") end)
            r.buildsNil = behaviour.builds == nil
            local b = BuildInfo.New()
            b.pos = Vector3Serializable.New(7, 8, 9)
            b.tag = "Shop"
            behaviour.builds = { b }
            r.buildTag = behaviour.builds[1].tag

            local made = TestSceneObject.New(Engine.Bounds.New(V3.New(0, 0, 0), V3.New(2, 2, 2)), V3.New(1, 0, 1),
                V3.New(0, 0, 0), V3.New(1, 1, 1), nil, nil, nil, "Finish", 4, "Made")
            stream.desc = "roads"
            stream.asyn = true
            stream.treeType = TreeType.QuadTree
            stream:SetObject(behaviour:GetBounds(), { made, objs[2] })
            r.streamCount = #stream.loadObjects
            r.streamSizeX = stream.bounds.size.x
            r.detectorNil = stream.detector == nil
            return r
        end
        function Run(behaviour, stream) result = Probe(behaviour, stream) end
    )");
    auto world = engine::Entity::Create("World");
    auto data = world->AddComponent<QuadTreeDataBehaviour>();
    auto stream = world->AddComponent<QuadTreeStreamBehaviour>();
    // The data component reads its file when it starts, so a frame has to pass before the script
    // may touch behaviour.data.
    Frames(1);
    ASSERT_TRUE(L().CallArgs("Run", data, stream));
    auto r = L().GetTable("result");
    EXPECT_FLOAT_EQ(r.Get<float>("vx"), 1);
    // Vector3Serializable has a second constructor taking an engine vector: (4, 5, 6) gives y = 5.
    EXPECT_FLOAT_EQ(r.Get<float>("v2y"), 5);
    EXPECT_EQ(r.Get<int>("emptyCount"), 0);
    EXPECT_EQ(r.Get<int>("count"), 2);
    EXPECT_EQ(r.Get<std::string>("firstName"), "House");
    EXPECT_FLOAT_EQ(r.Get<float>("firstPosZ"), 20);
    EXPECT_TRUE(r.Get<bool>("secondPathNil"));
    EXPECT_FLOAT_EQ(r.Get<float>("sizeX"), 200);
    // Extents are half the size: 200 / 2 = 100.
    EXPECT_FLOAT_EQ(r.Get<float>("extentX"), 100);
    EXPECT_EQ(r.Get<std::string>("objName"), "House");
    EXPECT_EQ(r.Get<int>("objValue"), 7);
    EXPECT_FLOAT_EQ(r.Get<float>("objCentreX"), 10);
    // The point is 0.5 above House's position, inside a box that is 2 high.
    EXPECT_TRUE(r.Get<bool>("contains"));
    // A second GetSceneObjects call does not give the object already held in objs, so the script
    // keeps objs to see its own edits to m_tag and guideBoard.
    EXPECT_TRUE(r.Get<bool>("fresh"));
    EXPECT_TRUE(r.Get<bool>("tagNil"));
    EXPECT_EQ(r.Get<std::string>("board"), "South");
    EXPECT_EQ(r.Get<std::string>("recName"), "House");
    // The record was built from objs[1] after its tag was set to nil, so the missing tag has to
    // survive the conversion as nil and not turn into an empty string.
    EXPECT_TRUE(r.Get<bool>("recTagNil"));
    EXPECT_FLOAT_EQ(r.Get<float>("recSizeY"), 2);
    EXPECT_EQ(r.Get<std::string>("againName"), "House");
    EXPECT_EQ(r.Get<std::string>("path"), (DataDir() / "taskBuild.bin").string());
    EXPECT_EQ(r.Get<std::string>("taskName"), "Depot");
    // A name that climbs out of the data directory raises a Lua error, which pcall turns into
    // false.
    EXPECT_TRUE(r.Get<bool>("escapeRefused"));
    EXPECT_TRUE(r.Get<bool>("buildsNil"));
    EXPECT_EQ(r.Get<std::string>("buildTag"), "Shop");
    // Assigning a Lua table gave the component a list where it had none; this must hold before the
    // list is dereferenced below.
    ASSERT_TRUE(data->builds());
    ASSERT_EQ(data->builds()->size(), 1u);
    EXPECT_EQ((*data->builds())[0].pos, Vector3Serializable(7, 8, 9));
    EXPECT_EQ(r.Get<int>("streamCount"), 2);
    // The box came from behaviour:GetBounds(), hence the 200 of the scene file and not the 2 of
    // the made object.
    EXPECT_FLOAT_EQ(r.Get<float>("streamSizeX"), 200);
    EXPECT_TRUE(r.Get<bool>("detectorNil"));

    // What the scripts set is what the components hold.
    EXPECT_EQ(stream->desc, "roads");
    EXPECT_EQ(stream->treeType, TreeType::QuadTree);
    ASSERT_TRUE(stream->controller());
    EXPECT_TRUE(stream->controller()->Asyn());
    // A Lua table mixing an object the script constructed with one from GetSceneObjects arrives as
    // one list, in the table's order: Made, then Gate.
    ASSERT_EQ(stream->loadObjects.size(), 2u);
    EXPECT_EQ(stream->loadObjects[0]->m_name, "Made");
    EXPECT_EQ(stream->loadObjects[0]->m_tag, "Finish");
    EXPECT_FALSE(stream->loadObjects[0]->m_ResPath.has_value());
    EXPECT_EQ(stream->loadObjects[0]->m_value, 4);
    EXPECT_EQ(stream->loadObjects[1]->m_name, "Gate");
    EXPECT_EQ(stream->controller()->SceneObjects().size(), 2u);
}

// The loaded data goes into the tree without a trip through the script: the same objects
// and box as SetObject with the data's own lists, streamed around the detector; no data is
// an error to the script.
TEST_F(ContentFixture, AScriptHandsTheLoadedDataToTheTreeWhole)
{
    WriteSceneFile({{"center", {50, 0, 50}},
                    {"size", {200, 20, 100}},
                    {"loadObjects", {ObjectRecord("House", {10, 0, 20}, nullptr), ObjectRecord("Gate", {90, 0, 90})}}});
    Ship({});
    // The refused call comes after the good one, so the checks below also show that a nil leaves
    // the objects handed over before in place.
    StartLua(R"(
        function Hand(behaviour, stream, detector)
            stream.detector = detector
            stream:SetData(behaviour.data)
            count = #stream.loadObjects
            refused = not pcall(function() stream:SetData(nil) end)
        end
    )");
    auto world = engine::Entity::Create("World");
    auto data = world->AddComponent<QuadTreeDataBehaviour>();
    auto stream = world->AddComponent<QuadTreeStreamBehaviour>();
    auto eye = engine::Entity::Create("Eye");
    eye->transform()->SetPosition({10, 0, 20});
    auto detector = eye->AddComponent<SceneTransformDetector>();
    // Around (10, 0, 20) this box reaches from 5 to 15 in x and from 15 to 25 in z: House at (10,
    // 0, 20) is inside, Gate at (90, 0, 90) is not.
    detector->detectorSize = {10, 10, 10};
    Frames(1);
    // The detector is passed as its base class.
    ASSERT_TRUE(L().CallArgs("Hand", data, stream, engine::Ref<SceneDetectorBase>(detector)));
    EXPECT_EQ(L().GetGlobal<int>("count"), 2);
    EXPECT_TRUE(L().GetGlobal<bool>("refused"));
    EXPECT_EQ(stream->bounds, data->GetBounds());
    ASSERT_TRUE(stream->controller());
    // Still two: the objects were added once, and no frame has run since the hand-over.
    EXPECT_EQ(stream->controller()->SceneObjects().size(), 2u);
    Frames(2);
    // The marker at the detector is shown, the gate far off is not.
    EXPECT_TRUE(stream->loadObjects[0]->LoadedTemplate());
    EXPECT_FALSE(stream->loadObjects[1]->LoadedTemplate());
}

// What a script changes in a list or a record of the scene data is what the components
// hold: the script reaches the program's own storage, not a copy of it.
TEST_F(ContentFixture, ScriptsEditTheSceneDataAndTheBuildsInPlace)
{
    WriteSceneFile({{"center", {50, 0, 50}},
                    {"size", {200, 20, 100}},
                    {"loadObjects", {ObjectRecord("House", {10, 0, 20}), ObjectRecord("Gate", {30, 1, 40})}}});
    Ship({});
    // Elements of builds are copies of b, so one b can fill many places and each can then be
    // edited alone. The count runs 1 (Add), 2 (write at #builds + 1, which appends), 66 (64 more),
    // 67 (Insert), 66 (RemoveAt). RemoveAt(4) takes one of the untouched copies, leaving the three
    // edited places in front.
    StartLua(R"(
        function Edit(behaviour)
            local data = behaviour.data
            local objs = data.loadObjects
            objs[1].m_name = "Renamed"
            objs[2].m_Position.y = 42
            data.center.x = -5
            r = { len = #objs, same = data.center == data.center, notOwner = data.loadObjects ~= data }

            behaviour.builds = {}
            local builds = behaviour.builds
            local b = BuildInfo.New()
            b.tag = "Shop"
            b.pos = Vector3Serializable.New(1, 2, 3)
            builds:Add(b)
            builds[#builds + 1] = b
            local first = builds[1]
            -- the list's storage moves as it grows; the view still finds its element
            for i = 1, 64 do builds:Add(b) end
            first.tag = "Depot"
            builds[2].pos.z = 9
            builds:Insert(2, BuildInfo.New())
            builds[2].tag = "Inserted"
            builds:RemoveAt(4)
            local tags = {}
            for i, x in ipairs(builds) do
                if i > 3 then break end
                tags[i] = tostring(x.tag)
            end
            r.tags = table.concat(tags, ",")
            r.count = builds.Count
            r.copied = type(builds:ToTable()) == "table" and #builds:ToTable() == builds.Count
        end
    )");
    auto world = engine::Entity::Create("World");
    auto data = world->AddComponent<QuadTreeDataBehaviour>();
    Frames(1);
    ASSERT_TRUE(L().CallArgs("Edit", data));
    auto r = L().GetTable("r");
    EXPECT_EQ(r.Get<int>("len"), 2);
    EXPECT_TRUE(r.Get<bool>("same"));
    EXPECT_TRUE(r.Get<bool>("notOwner"));
    // Insert at 2 pushed the element whose z was set to 9 from place 2 to place 3; it still has
    // the tag Shop.
    EXPECT_EQ(r.Get<std::string>("tags"), "Depot,Inserted,Shop");
    EXPECT_EQ(r.Get<int>("count"), 66);
    EXPECT_TRUE(r.Get<bool>("copied"));

    // References to the component's own storage, so these checks see the script's edits only if
    // they were made there.
    auto& objects = data->data()->loadObjects;
    EXPECT_EQ(objects[0].m_name, "Renamed");
    EXPECT_FLOAT_EQ(objects[1].m_Position.y, 42);
    EXPECT_FLOAT_EQ(data->data()->center.x, -5);
    ASSERT_TRUE(data->builds());
    auto& builds = *data->builds();
    ASSERT_EQ(builds.size(), 66u);
    EXPECT_EQ(builds[0].tag, "Depot");
    EXPECT_EQ(builds[1].tag, "Inserted");
    // Lua counts from 1 and C++ from 0: this is Lua's builds[3], the one with z = 9. Its neighbour
    // keeps z = 3, which shows that the edit did not reach the other copies of b.
    EXPECT_EQ(builds[2].pos, Vector3Serializable(1, 2, 9));
    EXPECT_EQ(builds[3].pos, Vector3Serializable(1, 2, 3));
}

// A view keeps what its storage belongs to alive; a place a list no longer has, and an
// index outside a list, are Lua errors that say so.
TEST_F(ContentFixture, ViewsOutliveTheirOwnerAndRefusePlacesTheListHasNot)
{
    WriteSceneFile(
        {{"center", {0, 0, 0}}, {"size", {10, 10, 10}}, {"loadObjects", {ObjectRecord("House", {1, 0, 1})}}});
    Ship({});
    // Keep stores views in globals, Use reads and writes through them, and Misuse collects error
    // texts. Use has to run before Misuse, which removes the second build that Use writes to.
    // Fails returns "no error" when nothing was raised, so a missing error shows up as a text
    // mismatch.
    StartLua(R"(
        function Keep(behaviour)
            kept = behaviour.data.loadObjects
            keptPosition = kept[1].m_Position
            behaviour.builds = { BuildInfo.New(), BuildInfo.New() }
            keptBuilds = behaviour.builds
        end
        function Use()
            collectgarbage()
            keptPosition.x = 11
            keptBuilds[2].tag = "Late"
            return kept[1].m_name .. " " .. kept[1].m_Position.x .. " " .. keptBuilds[2].tag
        end
        local function Fails(f)
            local ok, err = pcall(f)
            return not ok and err or "no error"
        end
        function Misuse()
            local second = keptBuilds[2]
            keptBuilds:RemoveAt(2)
            return {
                readPast = Fails(function() return kept[2] end),
                readZero = Fails(function() return kept[0] end),
                writePast = Fails(function() kept[3] = kept[1] end),
                fraction = Fails(function() return kept[1.5] end),
                removePast = Fails(function() keptBuilds:RemoveAt(5) end),
                badValue = Fails(function() keptBuilds[1] = 7 end),
                gone = Fails(function() return second.tag end),
                goneIsNull = IsNull(second),
            }
        end
    )");
    auto world = engine::Entity::Create("World");
    auto data = world->AddComponent<QuadTreeDataBehaviour>();
    Frames(1);
    ASSERT_TRUE(L().CallArgs("Keep", data));
    // From here the views in the Lua globals are what the test goes by: the entity is destroyed,
    // and both C++ handles are cleared after the frame.
    engine::Object::Destroy(world);
    Frames(1);
    data = nullptr;
    world = nullptr;

    // The 11 was written through keptPosition and is read back through kept, so both views share
    // one storage after the owner has gone.
    EXPECT_EQ(L().GetFunction("Use").Invoke<std::string>(), "House 11 Late");
    auto r = L().GetFunction("Misuse").Invoke<script::LuaTable>();
    // Each key of Misuse's table with a part its message must contain. The kept scene list has one
    // element, so index 2 is already past the end, and index 3 is also beyond the place where a
    // write would append. The build list is down to one element by the time RemoveAt(5) is tried.
    const std::pair<const char*, const char*> errors[] = {
        {"readPast", "index 2 is out of range for a List<SceneObjectSerializable> of 1 element(s)"},
        {"readZero", "index 0 is out of range"},
        {"writePast", "index 3 is out of range"},
        {"fraction", "index 1.5 of List<SceneObjectSerializable> is not a whole number"},
        {"removePast", "index 5 is out of range for a List<BuildInfo> of 1 element(s)"},
        {"badValue", "bad value for element 1 of List<BuildInfo> (BuildInfo expected, got number)"},
        {"gone", "the BuildInfo was an element of a list that no longer has it"},
    };
    for (auto [key, text] : errors) {
        auto error = r.Get<std::string>(key);
        // The text is searched for anywhere in the message, so whatever else the error carries
        // around it does not matter.
        EXPECT_NE(error.find(text), std::string::npos) << key << ": " << error;
    }
    // A view whose element was removed counts as null for IsNull, so a script can test it before
    // use instead of catching the error.
    EXPECT_TRUE(r.Get<bool>("goneIsNull"));
}
