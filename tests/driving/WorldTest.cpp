// The road world's components: the canvas adapter, path links, and the data holders as
// the type registry and copies see them.
#include <gtest/gtest.h>

#include "TruckSupport.h"
#include "driving/Adapter.h"
#include "driving/DrivingTypes.h"
#include "driving/GenerateHouse.h"
#include "driving/GenerateIcon.h"
#include "driving/GeneratorTraffclight.h"
#include "driving/GuideBoards.h"
#include "driving/MiniMapBehaviour.h"
#include "driving/PathObject.h"
#include "driving/RoadLayout.h"
#include "driving/SpeedLimits.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/CanvasScaler.h"
#include "shell/Registration.h"

using namespace engine;
using namespace drivingtest;

// The resolution is set before the canvas exists and one frame is run, so the adapter meets the
// new size when it first runs. For example 2340 / 1080 = 2.17 reaches the threshold and gives 1,
// while 1280 / 1024 = 1.25 stays below it and gives 0.
TEST(Adapter, MatchesTheHeightFromTheSixteenByNineAspectOn)
{
    struct Case {
        int w, h;
        float match;
    };
    const Case cases[] = {
        {17777, 10000, 1},                                    // exactly 1.7777
        {17776, 10000, 0},                                    // 1.7776
        {1920, 1080, 1},                                      // 16:9 is 1.7778
        {2340, 1080, 1},   {1280, 1024, 0}, {1080, 1920, 0},  // portrait
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Screen::SetResolution(c.w, c.h);
        auto canvas = Entity::Create("canvas");
        auto scaler = canvas->AddComponent<CanvasScaler>();
        // Neither expected result is 0.5, so a scaler the adapter left alone would fail in every
        // case.
        scaler->matchWidthOrHeight = 0.5f;
        canvas->AddComponent<Adapter>();
        Frames(1);
        EXPECT_EQ(scaler->matchWidthOrHeight, c.match);
        // Removed at once, so that the next round's frame runs with its own canvas only.
        Object::DestroyImmediate(canvas);
    }
    // Without a scaler on its object there is nothing to fit, and nothing fails.
    auto bare = Entity::Create("bare");
    bare->AddComponent<Adapter>();
    Frames(1);
}

TEST(PathObject, LinksEachPathOnceInTheOrderFirstLinked)
{
    auto make = [](const char* name) { return Entity::Create(name)->AddComponent<PathObject>(); };
    auto p = make("p"), a = make("a"), b = make("b");
    // The list is absent, not just empty, until the first addPath, and a lookup has to answer
    // false in that state.
    EXPECT_FALSE(p->links.has_value());
    EXPECT_FALSE(p->isExsitPath(a));
    p->addPath(b);
    p->addPath(a);
    p->addPath(b);
    p->addPath(a);
    ASSERT_TRUE(p->links.has_value());
    // Four calls leave two entries: the second b and the second a are dropped, and neither moves
    // an entry already there.
    ASSERT_EQ(p->links->size(), 2u);
    EXPECT_TRUE((*p->links)[0] == b);
    EXPECT_TRUE((*p->links)[1] == a);
    EXPECT_TRUE(p->isExsitPath(a));
    EXPECT_FALSE(p->isExsitPath(p));
    // A link to a destroyed path stands for null, as the engine's objects compare.
    Object::DestroyImmediate(a->entity());
    // The entry is not taken out of the list when its path is destroyed; a lookup for null now
    // finds it.
    EXPECT_TRUE(p->isExsitPath(nullptr));
}

// The objects are built directly, with no entity, registry or frame involved, so the values
// checked are the ones the types give themselves on construction.
TEST(WorldTypes, TheDefaultsAreTheScenesStartingValues)
{
    SpeedLimit s;
    BrakeZone z;
    Limit l;
    RoadManager m;
    BoundFlag f;
    GenerateHouse h;
    EXPECT_EQ(s.limit, 80);
    EXPECT_EQ(z.LimitSpeed, 25);
    EXPECT_EQ(l.limit_speed, 80);
    EXPECT_TRUE(l.isExpressway);
    EXPECT_EQ(m.h_count, 3);
    EXPECT_EQ(m.v_count, 3);
    EXPECT_EQ(m.size, Vector2(52.4f, 52.4f));
    EXPECT_EQ(f.size, Vector3(1, 0.55f, 1));
    EXPECT_EQ(h.wxzxCount, 1);
    EXPECT_EQ(h.jyzCount, 1);
    EXPECT_EQ(h.m_4SCount, 1);
}

// Fills one object with the data holders, copies it once and compares the copy field by field. Two
// rules are at work: a reference to something outside the copied hierarchy keeps its target, and a
// reference to something inside it must lead to the counterpart in the copy.
TEST(WorldTypes, CopiesCarryListsRecordsAndLinksIntoTheCopy)
{
    LuaFramework::RegisterAllTypes();
    // Templates live outside the copied hierarchy; copies keep pointing at them.
    auto road = Entity::Create("road template");
    auto house = Entity::Create("house template");
    auto mini = Entity::Create("mini road template");

    auto world = Entity::Create("world");
    auto rand = world->AddComponent<RandRoad>();
    // Two records of different length, so that lost nesting or a merged list would show.
    rand->items = {RandItem{{road, house}}, RandItem{{house}}};
    // The object refers to itself here, once as an entity and once as a transform below, which
    // covers the redirected case for both kinds of reference.
    rand->roots = {world};
    rand->target_parent = world->transform();
    auto gen = world->AddComponent<GuideBoardGenerator>();
    // The second record holds an empty list and must still arrive as a record. The datat list is
    // left unset, to be found empty in the copy.
    gen->datax.items = {GuideBoardGenData{{1, 2, 3}}, GuideBoardGenData{{}}};
    gen->datapwd.items = {GuideBoardGenData{{9}}};
    gen->template_ = road;
    auto board = world->AddComponent<GuideBoard>();
    board->nameIndexs = {4, 0, 7};
    auto icons = world->AddComponent<GenerateIcon>();
    icons->m_positionHP90 = {{1, 2, 3}, {4, 5, 6}};
    icons->sever_enter_position_right = {7, 8, 9};
    icons->m_road_limit_template = road;
    auto houses = world->AddComponent<GenerateHouse>();
    houses->data = {HouseData{road, {house, house}}};
    // Different from the default of 1, so a freshly built component cannot pass for a copied one.
    // The 60 and the false set on Limit below serve the same purpose.
    houses->jyzCount = 4;
    auto lights = world->AddComponent<GeneratorTraffclight>();
    lights->item = {TraffcItem{road, {{1, 0, 1}}, {{0, 90, 0}}, {"north gate"}}};
    auto map = world->AddComponent<MiniMapBehaviour>();
    map->maping = {MiniMaping{road, mini}};
    auto terrain = world->AddComponent<TerrainScript>();
    terrain->terrion = world->transform();
    auto limit = world->AddComponent<Limit>();
    limit->limit_speed = 60;
    limit->isExpressway = false;
    auto child = Entity::Create("junction");
    // The child has to hang below world before the copy is made, or its path would count as an
    // outside reference.
    child->transform()->SetParent(world->transform(), false);
    auto here = world->AddComponent<PathObject>();
    auto there = child->AddComponent<PathObject>();
    // The two paths link to each other, so the copy has to cope with a cycle, including a link to
    // a component on an object further down.
    here->addPath(there);
    there->addPath(here);

    auto copy = Entity::Instantiate(world);
    auto r = copy->GetComponent<RandRoad>();
    // An assertion rather than an expectation: the lines below go through the pointer, and the
    // indexing further down relies on the asserted sizes in the same way.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->items.size(), 2u);
    EXPECT_TRUE(r->items[0].items[0] == road);
    EXPECT_TRUE(r->items[0].items[1] == house);
    EXPECT_EQ(r->items[1].items.size(), 1u);
    ASSERT_EQ(r->roots.size(), 1u);
    EXPECT_TRUE(r->roots[0] == copy);  // into the copied hierarchy
    EXPECT_TRUE(r->target_parent == copy->transform());
    auto g = copy->GetComponent<GuideBoardGenerator>();
    ASSERT_EQ(g->datax.items.size(), 2u);
    EXPECT_EQ(g->datax.items[0].items, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(g->datax.items[1].items.empty());
    EXPECT_TRUE(g->datat.items.empty());
    EXPECT_EQ(g->datapwd.items[0].items, (std::vector<int>{9}));
    EXPECT_TRUE(g->template_ == road);
    EXPECT_EQ(copy->GetComponent<GuideBoard>()->nameIndexs, (std::vector<int>{4, 0, 7}));
    auto i = copy->GetComponent<GenerateIcon>();
    EXPECT_EQ(i->m_positionHP90, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(i->sever_enter_position_right, Vector3(7, 8, 9));
    EXPECT_TRUE(i->m_road_limit_template == road);
    auto h = copy->GetComponent<GenerateHouse>();
    ASSERT_EQ(h->data.size(), 1u);
    EXPECT_TRUE(h->data[0].road == road);
    EXPECT_EQ(h->data[0].house.size(), 2u);
    EXPECT_EQ(h->jyzCount, 4);
    auto t = copy->GetComponent<GeneratorTraffclight>();
    ASSERT_EQ(t->item.size(), 1u);
    EXPECT_TRUE(t->item[0].road == road);
    EXPECT_EQ(t->item[0].position, (std::vector<Vector3>{{1, 0, 1}}));
    EXPECT_EQ(t->item[0].eulerAngles, (std::vector<Vector3>{{0, 90, 0}}));
    EXPECT_EQ(t->item[0].name, (std::vector<std::string>{"north gate"}));
    auto m = copy->GetComponent<MiniMapBehaviour>();
    ASSERT_EQ(m->maping.size(), 1u);
    EXPECT_TRUE(m->maping[0].mini_road == mini);
    EXPECT_TRUE(copy->GetComponent<TerrainScript>()->terrion == copy->transform());
    EXPECT_EQ(copy->GetComponent<Limit>()->limit_speed, 60);
    EXPECT_FALSE(copy->GetComponent<Limit>()->isExpressway);
    auto p = copy->GetComponent<PathObject>();
    // The junction is the only child of world, so its copy is child 0.
    auto q = copy->transform()->GetChild(0)->entity()->GetComponent<PathObject>();
    ASSERT_TRUE(p->links && q->links);
    ASSERT_EQ(p->links->size(), 1u);
    // Compared with the copied child's path: a link still leading to the original there would
    // fail. The next line checks the way back.
    EXPECT_TRUE((*p->links)[0] == q);
    EXPECT_TRUE((*q->links)[0] == p);
}

TEST(WorldTypes, TemplatesSetFieldsByTheirStoredNamesAndWrongTypesAreRefused)
{
    LuaFramework::RegisterAllTypes();
    auto& registry = TypeRegistry::Instance();
    // These names are the stored form and may differ from the C++ members: template stands for
    // template_, since template is a keyword, and datat.items reaches into a nested record with a
    // dot. Their odd spellings are part of the contract, so renaming one breaks whatever sets the
    // field by name.
    for (auto [type, field] : std::initializer_list<std::pair<const char*, const char*>>{
             {"GenerateIcon", "sever_enter_position_right"},
             {"GenerateIcon", "sever_enter_position_left"},
             {"TerrainScript", "terrion"},
             {"GuideBoard", "nameIndexs"},
             {"GuideBoardGenerator", "template"},
             {"GuideBoardGenerator", "datat.items"},
             {"SpeedLimit", "limit"},
             {"BrakeZone", "LimitSpeed"},
             {"Limit", "isExpressway"},
             {"PathObject", "links"},
             {"RoadManager", "size"},
             {"BoundFlag", "size"},
         }) {
        auto* t = registry.Find(type);
        // Stops here on an unknown type, because the next line looks the field up through this
        // pointer.
        ASSERT_TRUE(t) << type;
        EXPECT_TRUE(t->FindField(field)) << type << "." << field;
    }
    // For these types it is enough that the registry can make one by name; no fields are looked
    // up.
    for (const char* marker :
         {"AddLodGroup", "RemoveShadows", "TrafficLight", "Adapter", "Follow", "PlayerView", "IsRenderByCamera",
          "SleepStationBehaviour", "SplineDir", "ForkRoadName", "TreeGenerator", "RepeatObject"})
        EXPECT_TRUE(registry.Create(marker)) << marker;

    auto go = Entity::Create("x");
    auto made = registry.Create("RandRoad");
    // The registry hands out a component that belongs to no object yet, so it is attached by hand.
    // The cast below holds because the name asked for is RandRoad.
    go->Attach(made);
    auto& rand = static_cast<RandRoad&>(*made);
    auto* items = registry.Find("RandRoad")->FindField("items");
    auto tpl = Entity::Create("tpl");
    // A record is a list of member names with values, the untyped form from which the setter
    // builds a RandItem.
    FieldRecord rec;
    rec.fields.emplace_back("items", std::vector<Ref<Object>>{tpl, nullptr});
    // Two records go in and two items come out: the first with the list {tpl, null}, the second
    // with nothing set.
    items->set(rand, std::vector<FieldRecord>{rec, FieldRecord{}});
    ASSERT_EQ(rand.items.size(), 2u);
    EXPECT_TRUE(rand.items[0].items[0] == tpl);
    // A null reference is a valid element and keeps its place in the list.
    EXPECT_FALSE(rand.items[0].items[1]);
    EXPECT_TRUE(rand.items[1].items.empty());  // a member the record leaves out stays empty

    // A transform where a template (scene object) belongs, and a number for a list.
    FieldRecord wrong;
    wrong.fields.emplace_back("items", std::vector<Ref<Object>>{tpl->transform()});
    // The element type is checked inside the nested record too, not just at the outer list.
    EXPECT_THROW(items->set(rand, std::vector<FieldRecord>{wrong}), ArgumentException);
    EXPECT_THROW(registry.Find("RandRoad")->FindField("roots")->set(rand, 3), ArgumentException);
    // The refused list had one record, so a setter that replaced the old items before checking
    // would not leave 2 here.
    EXPECT_EQ(rand.items.size(), 2u);  // unchanged by the refused values
}
