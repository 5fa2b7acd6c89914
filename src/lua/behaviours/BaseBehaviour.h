#pragma once
// A component with no behaviour and no fields of its own: its hooks do nothing.
#include "engine/core/Behaviour.h"

class BaseBehaviour : public engine::Behaviour {
public:
    BaseBehaviour() { SetFrameHooks(kNoFrameHooks); }
};
