#pragma once
// Scene objects handed to the script table of a scripted component on the same object,
// each under its own name (set in the scene or by scripts; empty slots are skipped).
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"

class InjectionBehaviour : public engine::Behaviour {
public:
    InjectionBehaviour() { SetFrameHooks(kNoFrameHooks); }

    std::vector<engine::Ref<engine::Entity>> Injections;
};
