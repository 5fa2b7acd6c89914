/*
 * Keeps the icon data as plain public members with no methods: templates first, then lists of
 * positions, single positions and parent transforms. Every member is registered by name in
 * RegisterGenerators through a pointer to member, so the members have to stay public, and a new
 * one is not carried by the registry until it has an entry there.
 */
#pragma once
// Data holder of the map icons: their templates, where they stand and under which
// parents they go. The names are the ones the scenes store (sever_enter_position_right
// included).
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

class GenerateIcon : public engine::Behaviour {
public:
    using Template = engine::Ref<engine::Entity>;
    using Positions = std::vector<engine::Vector3>;

    // The alias is a reference to an entity, so the holder points at its templates rather than
    // containing them.
    Template m_template;
    Template m_effectTemplate;
    Template m_gasTemplate;
    Template m_effectGasTemplate;
    Template m_maintenanceTemplate;
    Template m_effectMaintenanceTemplate;
    Template m_hpTemplate;
    Template m_hpTemplate90;
    Template m_road_limit_template;
    Template m_build_template;
    Template m_server_name_template;
    Template m_sfz_icon_template;
    Template m_sleep_icon_template;
    Template m_exit_icon_template;
    Template m_enter_icon_template;

    // Lists of any length, each independent of the others. A vector of Vector3 is a value the
    // registry holds as it is, so these need no record conversion.
    Positions m_position;
    Positions m_positionGas;
    Positions m_positionMaintenance;
    Positions m_positionGasService;
    Positions m_positionHP;
    Positions m_positionHPService;
    Positions m_positionHP90;
    Positions m_positionHPService90;

    // Exactly one place each, stored without a list.
    engine::Vector3 m_positionGasStation;
    engine::Vector3 m_positionGasStation2;
    engine::Vector3 gas_position;
    engine::Vector3 maintenance_position;
    engine::Vector3 center_icon_position;
    engine::Vector3 build_icon_position1;
    engine::Vector3 build_icon_position2;
    engine::Vector3 serverNamePosition_right;
    engine::Vector3 serverNamePosition_left;
    engine::Vector3 server_sleep_position_right;
    engine::Vector3 server_sleep_position_left;
    engine::Vector3 center_sleep_position;
    engine::Vector3 center_exit_position;
    engine::Vector3 center_enter_position;
    engine::Vector3 maintenance_exit_position;
    engine::Vector3 maintenance_enter_position;
    engine::Vector3 gas_exit_position;
    engine::Vector3 gas_enter_position;
    engine::Vector3 server_exit_position_right;
    engine::Vector3 sever_enter_position_right;
    engine::Vector3 server_exit_position_left;
    engine::Vector3 sever_enter_position_left;

    engine::Ref<engine::Transform> m_parent;
    engine::Ref<engine::Transform> m_parentEffect;
    engine::Ref<engine::Transform> m_road_parent;
};
