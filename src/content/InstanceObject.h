#pragma once
// A map from scene object to transform, for the scripts and tools that fill it.
#include <unordered_map>

#include "engine/Behaviour.h"
#include "engine/Entity.h"
#include "engine/Transform.h"

class InstanceObject : public engine::Behaviour {
public:
    std::unordered_map<engine::Ref<engine::Entity>, engine::Ref<engine::Transform>> dict;
};
