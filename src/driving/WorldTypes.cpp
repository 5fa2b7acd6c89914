// The road world's data holders and helpers in the type registry, under the names and
// with the fields the scenes store.
#include "driving/WorldTypes.h"

#include "driving/Adapter.h"
#include "driving/GenerateHouse.h"
#include "driving/GenerateIcon.h"
#include "driving/GeneratorTraffclight.h"
#include "driving/GuideBoards.h"
#include "driving/MiniMapBehaviour.h"
#include "driving/PathObject.h"
#include "driving/RecordFields.h"
#include "driving/RoadLayout.h"
#include "driving/SpeedLimits.h"

using namespace engine;
using driving_fields::Fields;

// Visits each member with its stored name, both for writing a record out and for reading one back.
// The templates in RecordFields.h find these overloads through the record's own namespace, so they
// must stay in the global one; inside the unnamed namespace below they would not be found.
template <class F>
void Members(RandItem& r, F&& f)
{
    f("items", r.items);
}
// Each entry becomes one record with a single field: a list holding {4, 7} and {9} travels as two
// records, whose "items" are those two integer lists.
template <class F>
void Members(GuideBoardGenData& r, F&& f)
{
    f("items", r.items);
}
// The road and the houses travel as references to the engine's base object type and are narrowed
// to Entity when read back. An object of another type throws, while a null entry stays null.
template <class F>
void Members(HouseData& r, F&& f)
{
    f("road", r.road);
    f("house", r.house);
}
// The lists are carried separately, each with its own length; nothing in the conversion ties an
// entry of one to the same entry of another.
template <class F>
void Members(TraffcItem& r, F&& f)
{
    f("road", r.road);
    f("position", r.position);
    f("eulerAngles", r.eulerAngles);
    f("name", r.name);
}
template <class F>
void Members(MiniMaping& r, F&& f)
{
    f("road", r.road);
    f("mini_road", r.mini_road);
}

// Makes a vector of this type count as a record list in ToValue, ShapeOf and FromValue. The
// specialisation must stand before the registrations that use such a list; without it ToValue's
// static_assert stops the build.
template <>
struct driving_fields::IsRecord<RandItem> : std::true_type {
};
// Only the list element is a record. GuideBoardGeneratorData, which wraps the list, is not, so its
// list is registered through At instead.
template <>
struct driving_fields::IsRecord<GuideBoardGenData> : std::true_type {
};
template <>
struct driving_fields::IsRecord<HouseData> : std::true_type {
};
template <>
struct driving_fields::IsRecord<TraffcItem> : std::true_type {
};
template <>
struct driving_fields::IsRecord<MiniMaping> : std::true_type {
};

namespace {

// Starts a chain on the registry's builder. The wrapper is a temporary, and F and At return a
// reference to it, so a chain has to end in the statement that began it.
template <class T>
Fields<T> Type(const std::string& name)
{
    return Fields<T>(TypeRegistry::Instance().Register<T>(name));
}

void RegisterRoadLayout()
{
    Type<RoadManager>("RoadManager")
        .F("h_count", &RoadManager::h_count)
        .F("v_count", &RoadManager::v_count)
        .F("sz", &RoadManager::sz)
        .F("t", &RoadManager::t)
        .F("v", &RoadManager::v)
        .F("root", &RoadManager::root)
        .F("size", &RoadManager::size);
    // "items" becomes records that each hold an entity list, while "roots" is an entity list
    // directly. The shape registered for "items" is one record with an empty list inside, which
    // gives the member name even though the default list has no records.
    Type<RandRoad>("RandRoad")
        .F("items", &RandRoad::items)
        .F("roots", &RandRoad::roots)
        .F("target_parent", &RandRoad::target_parent);
    Type<SleepStationBehaviour>("SleepStationBehaviour")
        .F("m_root_parent", &SleepStationBehaviour::m_root_parent)
        .F("templates", &SleepStationBehaviour::templates)
        .F("sleep_templates", &SleepStationBehaviour::sleep_templates);
    Type<SplineDir>("SplineDir").F("m_root_parent", &SplineDir::m_root_parent).F("templates", &SplineDir::templates);
    Type<ForkRoadName>("ForkRoadName").F("m_index", &ForkRoadName::m_index);
    Type<TreeGenerator>("TreeGenerator").F("target", &TreeGenerator::target);
    Type<TerrainScript>("TerrainScript").F("terrion", &TerrainScript::terrion).F("root", &TerrainScript::root);
    Type<BoundFlag>("BoundFlag").F("size", &BoundFlag::size);
    Type<RepeatObject>("RepeatObject").F("box", &RepeatObject::box);
    Type<AddLodGroup>("AddLodGroup");
    Type<RemoveShadows>("RemoveShadows");
    Type<TrafficLight>("TrafficLight");
}

// At takes a callable because the lists lie one level inside a member, where no pointer to member
// reaches. The lambdas take auto& to accept a const or non-const generator, and return auto& so
// that the setter writes into the component and not into a copy.
void RegisterGuideBoards()
{
    Type<GuideBoard>("GuideBoard").F("nameIndexs", &GuideBoard::nameIndexs);
    using G = GuideBoardGenerator;
    // The generator's data records are stored member by member: "datax.items" and so on.
    Type<G>("GuideBoardGenerator")
        .F("root", &G::root)
        .F("m_parent", &G::m_parent)
        .F("templates", &G::templates)
        .At(
            "datax.items", [](auto& g) -> auto& { return g.datax.items; })
        .At(
            "datat.items", [](auto& g) -> auto& { return g.datat.items; })
        .At(
            "datapwd.items", [](auto& g) -> auto& { return g.datapwd.items; })
        .F("template", &G::template_)
        .F("template1", &G::template1)
        .F("template2", &G::template2)
        .F("templatepwd", &G::templatepwd);
}

void RegisterGenerators()
{
    // Of these only "data" needs conversion; F passes the numbers and single references straight
    // to the builder. A wrong type inside a record is reported under the joined name, such as
    // "data.house".
    Type<GenerateHouse>("GenerateHouse")
        .F("Root", &GenerateHouse::Root)
        .F("data", &GenerateHouse::data)
        .F("road_4s", &GenerateHouse::road_4s)
        .F("wxzxCount", &GenerateHouse::wxzxCount)
        .F("house_wxzx", &GenerateHouse::house_wxzx)
        .F("jyzCount", &GenerateHouse::jyzCount)
        .F("house_jyz", &GenerateHouse::house_jyz)
        .F("m_4SCount", &GenerateHouse::m_4SCount)
        .F("house_4s", &GenerateHouse::house_4s);

    using I = GenerateIcon;
    // The strings repeat the members' spelling, case included. Changing one, even
    // "sever_enter_position_left", would stop it matching the name the scenes hold.
    Type<I>("GenerateIcon")
        .F("m_template", &I::m_template)
        .F("m_effectTemplate", &I::m_effectTemplate)
        .F("m_gasTemplate", &I::m_gasTemplate)
        .F("m_effectGasTemplate", &I::m_effectGasTemplate)
        .F("m_maintenanceTemplate", &I::m_maintenanceTemplate)
        .F("m_effectMaintenanceTemplate", &I::m_effectMaintenanceTemplate)
        .F("m_hpTemplate", &I::m_hpTemplate)
        .F("m_hpTemplate90", &I::m_hpTemplate90)
        .F("m_road_limit_template", &I::m_road_limit_template)
        .F("m_build_template", &I::m_build_template)
        .F("m_server_name_template", &I::m_server_name_template)
        .F("m_sfz_icon_template", &I::m_sfz_icon_template)
        .F("m_sleep_icon_template", &I::m_sleep_icon_template)
        .F("m_exit_icon_template", &I::m_exit_icon_template)
        .F("m_enter_icon_template", &I::m_enter_icon_template)
        .F("m_position", &I::m_position)
        .F("m_positionGas", &I::m_positionGas)
        .F("m_positionMaintenance", &I::m_positionMaintenance)
        .F("m_positionGasService", &I::m_positionGasService)
        .F("m_positionHP", &I::m_positionHP)
        .F("m_positionHPService", &I::m_positionHPService)
        .F("m_positionHP90", &I::m_positionHP90)
        .F("m_positionHPService90", &I::m_positionHPService90)
        .F("m_positionGasStation", &I::m_positionGasStation)
        .F("m_positionGasStation2", &I::m_positionGasStation2)
        .F("gas_position", &I::gas_position)
        .F("maintenance_position", &I::maintenance_position)
        .F("center_icon_position", &I::center_icon_position)
        .F("build_icon_position1", &I::build_icon_position1)
        .F("build_icon_position2", &I::build_icon_position2)
        .F("serverNamePosition_right", &I::serverNamePosition_right)
        .F("serverNamePosition_left", &I::serverNamePosition_left)
        .F("server_sleep_position_right", &I::server_sleep_position_right)
        .F("server_sleep_position_left", &I::server_sleep_position_left)
        .F("center_sleep_position", &I::center_sleep_position)
        .F("center_exit_position", &I::center_exit_position)
        .F("center_enter_position", &I::center_enter_position)
        .F("maintenance_exit_position", &I::maintenance_exit_position)
        .F("maintenance_enter_position", &I::maintenance_enter_position)
        .F("gas_exit_position", &I::gas_exit_position)
        .F("gas_enter_position", &I::gas_enter_position)
        .F("server_exit_position_right", &I::server_exit_position_right)
        .F("sever_enter_position_right", &I::sever_enter_position_right)
        .F("server_exit_position_left", &I::server_exit_position_left)
        .F("sever_enter_position_left", &I::sever_enter_position_left)
        .F("m_parent", &I::m_parent)
        .F("m_parentEffect", &I::m_parentEffect)
        .F("m_road_parent", &I::m_road_parent);

    Type<GeneratorTraffclight>("GeneratorTraffclight")
        .F("m_root", &GeneratorTraffclight::m_root)
        .F("item", &GeneratorTraffclight::item)
        .F("traffcTemplate", &GeneratorTraffclight::traffcTemplate);
    Type<MiniMapBehaviour>("MiniMapBehaviour")
        .F("maping", &MiniMapBehaviour::maping)
        .F("parseObject", &MiniMapBehaviour::parseObject)
        .F("center", &MiniMapBehaviour::center)
        .F("MaintenanceCenter", &MiniMapBehaviour::MaintenanceCenter)
        .F("gasstation", &MiniMapBehaviour::gasstation);
}

}  // namespace

void RegisterWorldTypes()
{
    Type<SpeedLimit>("SpeedLimit").F("limit", &SpeedLimit::limit);
    Type<BrakeZone>("BrakeZone").F("LimitSpeed", &BrakeZone::LimitSpeed);
    Type<Limit>("Limit").F("limit_speed", &Limit::limit_speed).F("isExpressway", &Limit::isExpressway);
    Type<Adapter>("Adapter");
    // A copy's links point at the copies of linked paths in the same hierarchy.
    TypeRegistry::Instance()
        .Register<PathObject>("PathObject")
        .Property(
            "links",
            [](const PathObject& p) {
                // A path with null links and one with an empty list both give an empty list here.
                std::vector<Ref<Object>> out;
                if (p.links)
                    for (auto& l : *p.links) out.emplace_back(l.shared());
                return out;
            },
            [](PathObject& p, const std::vector<Ref<Object>>& list) {
                // Converted into a local list first, so a reference to something other than a path
                // throws before p.links is touched.
                std::vector<Ref<PathObject>> links;
                driving_fields::FromValue(FieldValue(list), links, "links");
                // Replaces the old links with the list as given, without addPath's duplicate
                // check. Even an empty list leaves links set rather than null, which isExsitPath
                // and addPath treat alike.
                p.links = std::move(links);
            });
    RegisterRoadLayout();
    RegisterGuideBoards();
    RegisterGenerators();
}
