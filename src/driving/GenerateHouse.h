#pragma once
// Data holder of the houses along the roads: for each road template the houses that may
// stand by it, and the service buildings with their counts.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

struct HouseData {
    engine::Ref<engine::Entity> road;
    std::vector<engine::Ref<engine::Entity>> house;
};

class GenerateHouse : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> Root;
    std::vector<HouseData> data;
    engine::Ref<engine::Entity> road_4s;
    int wxzxCount = 1;
    engine::Ref<engine::Entity> house_wxzx;
    int jyzCount = 1;
    engine::Ref<engine::Entity> house_jyz;
    int m_4SCount = 1;
    engine::Ref<engine::Entity> house_4s;
};
