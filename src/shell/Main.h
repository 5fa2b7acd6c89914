#pragma once
#include "engine/core/Behaviour.h"

namespace LuaFramework {

// The start component of the "Loading" scene: starts the analytics SDK and the
// application, once per process.
class Main : public engine::Behaviour {
public:
    void Start() override;
};

}  // namespace LuaFramework
