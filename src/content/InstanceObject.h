#pragma once
// A map from scene object to transform, for the scripts and tools that fill it.
#include <unordered_map>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Transform.h"

class InstanceObject : public engine::Behaviour {
public:
    std::unordered_map<engine::Ref<engine::Entity>, engine::Ref<engine::Transform>> dict;
};
