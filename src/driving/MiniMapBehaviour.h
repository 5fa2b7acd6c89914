#pragma once
// Data holder of the mini-map: each road piece paired with its mini-map counterpart.
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

struct MiniMaping {
    engine::Ref<engine::GameObject> road;
    engine::Ref<engine::GameObject> mini_road;
};

class MiniMapBehaviour : public engine::Behaviour {
public:
    std::vector<MiniMaping> maping;
    engine::Ref<engine::Transform> parseObject;
    engine::Ref<engine::GameObject> center;
    engine::Ref<engine::GameObject> MaintenanceCenter;
    engine::Ref<engine::GameObject> gasstation;
};
