#pragma once
// Data holder of the mini-map: each road piece paired with its mini-map counterpart.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

struct MiniMaping {
    engine::Ref<engine::Entity> road;
    engine::Ref<engine::Entity> mini_road;
};

class MiniMapBehaviour : public engine::Behaviour {
public:
    std::vector<MiniMaping> maping;
    engine::Ref<engine::Transform> parseObject;
    engine::Ref<engine::Entity> center;
    engine::Ref<engine::Entity> MaintenanceCenter;
    engine::Ref<engine::Entity> gasstation;
};
