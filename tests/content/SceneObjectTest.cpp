// The streamed object of the road world against a real Lua manager answering its
// callbacks, and the records it is made from, read from files the pipeline wrote.
#include "ContentFixture.h"
#include "content/QuadTreeDataBehaviour.h"
#include "content/TestSceneObject.h"
#include "engine/core/Errors.h"
#include "engine/render/Material.h"

using namespace contenttest;
using engine::Vector3;

namespace {

bool Near(Vector3 a, Vector3 b) { return (a - b).magnitude() < 1e-3f; }

std::shared_ptr<TestSceneObject> MakeObject(std::optional<std::string> resPath, std::string name = "House",
                                            std::optional<std::string> tag = "Building")
{
    return std::make_shared<TestSceneObject>(engine::Bounds({10, 0, 20}, {4, 4, 4}), Vector3(10, 1, 20),
                                             Vector3(0, 90, 0), Vector3(1, 2, 1), std::move(resPath), "Materials/Brick",
                                             nullptr, std::move(tag), 3, std::move(name));
}

// The parent the controller would hand over: placed and turned, so that keeping the world
// placement shows.
engine::Ref<engine::Transform> MakeParent()
{
    auto go = engine::Entity::Create("Streamed");
    go->transform()->SetPosition({100, 0, 0});
    go->transform()->SetEulerAngles({0, 45, 0});
    go->transform()->SetLocalScale({2, 2, 2});
    return go->transform();
}

engine::Ref<engine::Entity> MakeTemplate()
{
    auto t = engine::Entity::Create("HouseTemplate");
    auto roof = engine::Entity::Create("Roof");
    roof->transform()->SetParent(t->transform());
    return t;
}

void ExpectPlaced(const TestSceneObject& o, const engine::Ref<engine::Transform>& parent)
{
    ASSERT_TRUE(o.LoadedTemplate());
    auto t = o.LoadedTemplate()->transform();
    EXPECT_TRUE(t->parent() == parent);
    EXPECT_TRUE(Near(t->position(), o.m_Position));
    EXPECT_TRUE(Near(t->eulerAngles(), o.m_Rotation));
    EXPECT_TRUE(Near(t->localScale(), o.m_Size));
    EXPECT_TRUE(o.LoadedTemplate()->active());
}

}  // namespace

TEST_F(ContentFixture, ShowingAsksTheScriptsForTheTemplateOnceAndThenOnlyToggles)
{
    Ship({});
    StartLua();
    auto parent = MakeParent();
    auto tmpl = MakeTemplate();
    L().SetGlobal("template", tmpl);
    auto house = MakeObject("Objects/House");

    EXPECT_TRUE(house->OnShow(parent));
    EXPECT_EQ(ScriptLog(), "show House;onshow House;");
    ExpectPlaced(*house, parent);
    auto instance = house->LoadedTemplate();
    EXPECT_EQ(instance->transform()->childCount(), 1);  // a copy of the whole template
    EXPECT_FALSE(instance == tmpl);
    EXPECT_FALSE(house->TemplateObject());  // the scripts keep the template themselves

    house->OnHide();
    EXPECT_FALSE(instance->active());
    // Shown again: the same instance, no new request, and no creation reported.
    EXPECT_FALSE(house->OnShow(parent));
    EXPECT_TRUE(instance->active());
    EXPECT_TRUE(house->LoadedTemplate() == instance);
    // Shown while already active: activated and reported again all the same.
    EXPECT_FALSE(house->OnShow(parent));
    EXPECT_EQ(ScriptLog(), "show House;onshow House;onhide House;onshow House;onshow House;");
    EXPECT_EQ(parent->childCount(), 1);
}

TEST_F(ContentFixture, AnEmptyResourcePathIsStillAPathAndMakesNoMarker)
{
    Ship({});
    StartLua("deferShow = true");
    auto parent = MakeParent();
    auto obj = MakeObject("");
    EXPECT_TRUE(obj->OnShow(parent));
    EXPECT_EQ(ScriptLog(), "show House;");
    EXPECT_FALSE(obj->LoadedTemplate());
    EXPECT_EQ(parent->childCount(), 0);
    // A template the scripts set on the object is used by the next show without asking.
    L().DoString("pending[1].obj.m_template = Engine.Entity.New('Late')");
    ASSERT_TRUE(obj->TemplateObject());
    EXPECT_TRUE(obj->OnShow(parent));
    EXPECT_EQ(ScriptLog(), "show House;onshow House;");
    ExpectPlaced(*obj, parent);
}

TEST_F(ContentFixture, AnObjectWithoutPathIsANamedTaggedMarker)
{
    Ship({});
    StartLua();
    auto parent = MakeParent();
    auto marker = MakeObject(std::nullopt, "Checkpoint", "Finish");
    EXPECT_TRUE(marker->OnShow(parent));
    EXPECT_EQ(ScriptLog(), "onshow Checkpoint;");
    ExpectPlaced(*marker, parent);
    EXPECT_EQ(marker->LoadedTemplate()->name(), "Checkpoint");
    EXPECT_EQ(marker->LoadedTemplate()->tag(), "Finish");
    EXPECT_TRUE(marker->LoadedTemplate()->components().size() == 1u);  // its transform only

    // A record without tag or name: an unnamed marker keeping the default tag.
    auto bare = MakeObject(std::nullopt, "", std::nullopt);
    bare->m_name.reset();
    EXPECT_TRUE(bare->OnShow(parent));
    EXPECT_EQ(bare->LoadedTemplate()->name(), "");
    EXPECT_EQ(bare->LoadedTemplate()->tag(), "");
    EXPECT_EQ(ScriptLog(), "onshow Checkpoint;onshow nil;");
}

TEST_F(ContentFixture, ATemplateArrivingAfterTheHideIsInstantiatedActive)
{
    Ship({});
    StartLua("deferShow = true");
    auto parent = MakeParent();
    L().SetGlobal("template", MakeTemplate());
    auto house = MakeObject("Objects/House");
    EXPECT_TRUE(house->OnShow(parent));
    EXPECT_FALSE(house->LoadedTemplate());
    house->OnHide();  // nothing to hide yet, and nothing reported
    EXPECT_EQ(ScriptLog(), "show House;");

    L().DoString("pending[1].obj:SetTemplate(template, pending[1].parent)");
    ExpectPlaced(*house, parent);
    EXPECT_EQ(ScriptLog(), "show House;onshow House;");

    // Once an instance exists, SetTemplate only re-activates it, without a report.
    auto instance = house->LoadedTemplate();
    house->OnHide();
    ClearScriptLog();
    house->SetTemplate(MakeTemplate(), parent);
    EXPECT_TRUE(house->LoadedTemplate() == instance);
    EXPECT_TRUE(instance->active());
    house->SetTemplate(nullptr, parent);
    EXPECT_EQ(ScriptLog(), "");
    EXPECT_EQ(parent->childCount(), 1);
}

TEST_F(ContentFixture, ATemplateThatIsNotASceneObjectIsRefused)
{
    Ship({});
    StartLua();
    auto parent = MakeParent();
    auto house = MakeObject("Objects/House");
    engine::Ref<engine::Object> material = std::make_shared<engine::Material>("Standard");
    EXPECT_THROW(house->SetTemplate(material, parent), engine::InvalidCastException);
    EXPECT_FALSE(house->LoadedTemplate());
    EXPECT_EQ(ScriptLog(), "");
    // A null template is simply nothing to do.
    house->SetTemplate(nullptr, parent);
    EXPECT_FALSE(house->LoadedTemplate());
    // From a script the refusal is a script error naming the kind.
    L().SetGlobal("house", house);
    L().SetGlobal("parent", parent);
    L().SetGlobal("mat", material);
    try {
        L().DoString("house:SetTemplate(mat, parent)");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Material is not a scene object"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(house->LoadedTemplate());
}

TEST_F(ContentFixture, WithoutALuaManagerTheCallbacksAreSkipped)
{
    auto parent = MakeParent();
    auto asked = MakeObject("Objects/House");
    EXPECT_TRUE(asked->OnShow(parent));  // the request goes nowhere
    EXPECT_FALSE(asked->LoadedTemplate());
    auto given = MakeObject("Objects/House");
    given->SetTemplateObject(MakeTemplate());
    EXPECT_TRUE(given->OnShow(parent));
    ExpectPlaced(*given, parent);
    given->OnHide();
    EXPECT_FALSE(given->LoadedTemplate()->active());
}

TEST_F(ContentFixture, TheDataComponentMakesNewObjectsFromItsRecordsOnEveryCall)
{
    WriteSceneFile({{"center", {50, 0, 50}},
                    {"size", {200, 20, 100}},
                    {"loadObjects",
                     {ObjectRecord("House", {10, 0, 20}), ObjectRecord("Gate", {30, 1, 40}, nullptr),
                      ObjectRecord("Shed", {-5, 0, 0}, "")}}});
    auto data = engine::Entity::Create("Data")->AddComponent<QuadTreeDataBehaviour>();
    EXPECT_TRUE(data->GetSceneObjects().empty());  // not started yet: no data
    EXPECT_EQ(data->GetBounds(), engine::Bounds());
    Frames(1);
    ASSERT_TRUE(data->data());
    EXPECT_EQ(data->GetBounds(), engine::Bounds({50, 0, 50}, {200, 20, 100}));

    auto first = data->GetSceneObjects();
    auto second = data->data()->GetLoadObjects();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(first[i].get(), second[i].get());

    const TestSceneObject& house = *first[0];
    EXPECT_EQ(house.m_Bounds.center, Vector3(10, 0, 20));
    EXPECT_EQ(house.m_Bounds.extents, Vector3(1, 1, 1));  // half the recorded size
    EXPECT_EQ(house.Bounds(), house.m_Bounds);
    EXPECT_TRUE(house.Contains({10.5f, 0.5f, 19}));
    EXPECT_FALSE(house.Contains({12, 0, 20}));
    EXPECT_EQ(house.m_ResPath, "Objects/House");
    EXPECT_EQ(house.m_Position, Vector3(10, 0, 20));
    EXPECT_EQ(house.m_Rotation, Vector3(0, 90, 0));
    EXPECT_EQ(house.m_Size, Vector3(1, 2, 1));
    EXPECT_EQ(house.m_sharedMaterialPath, "Materials/Brick");
    EXPECT_EQ(house.m_tag, "Building");
    EXPECT_EQ(house.m_name, "House");
    EXPECT_EQ(house.m_value, 7);
    EXPECT_FALSE(house.TemplateObject());
    EXPECT_FALSE(house.LoadedTemplate());
    EXPECT_FALSE(house.GuideBoard());
    EXPECT_FALSE(first[1]->m_ResPath.has_value());
    EXPECT_EQ(first[2]->m_ResPath, "");

    // The export direction gives back the records the objects were made from, whatever
    // the scripts hung on the objects.
    first[0]->SetGuideBoard(std::make_shared<GuideBoardData>());
    first[0]->SetTemplateObject(MakeTemplate());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(SceneObjectSerializable(*first[i]) == data->data()->loadObjects[i]) << i;
}

TEST_F(ContentFixture, TheDataComponentRefusesAPathLeavingTheDataDirectory)
{
    WriteSceneFile({{"center", {0, 0, 0}}, {"size", {1, 1, 1}}, {"loadObjects", {ObjectRecord("Outside", {0, 0, 0})}}});
    auto data = engine::Entity::Create("Data")->AddComponent<QuadTreeDataBehaviour>();
    data->path = "lua/../../luaframework/object.bin";  // the right file, by a way out and back
    Frames(1);
    EXPECT_FALSE(data->data());
    EXPECT_TRUE(data->GetSceneObjects().empty());
    EXPECT_TRUE(Logged("leaves the data directory"));
}
