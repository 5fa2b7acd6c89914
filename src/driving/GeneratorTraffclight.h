#pragma once
// Data holder of the traffic lights: for each road template, where its lights stand.
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

struct TraffcItem {
    engine::Ref<engine::Entity> road;
    std::vector<engine::Vector3> position;
    std::vector<engine::Vector3> eulerAngles;
    std::vector<std::string> name;
};

class GeneratorTraffclight : public engine::Behaviour {
public:
    engine::Ref<engine::Transform> m_root;
    std::vector<TraffcItem> item;
    engine::Ref<engine::Entity> traffcTemplate;
};
