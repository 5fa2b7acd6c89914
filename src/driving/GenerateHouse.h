#pragma once
// Data holder of the houses along the roads: for each road template the houses that may
// stand by it, and the service buildings with their counts.
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

struct HouseData {
    engine::Ref<engine::GameObject> road;
    std::vector<engine::Ref<engine::GameObject>> house;
};

class GenerateHouse : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> Root;
    std::vector<HouseData> data;
    engine::Ref<engine::GameObject> road_4s;
    int wxzxCount = 1;
    engine::Ref<engine::GameObject> house_wxzx;
    int jyzCount = 1;
    engine::Ref<engine::GameObject> house_jyz;
    int m_4SCount = 1;
    engine::Ref<engine::GameObject> house_4s;
};
