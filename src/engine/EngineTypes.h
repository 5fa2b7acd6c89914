#pragma once

namespace engine {

// The engine's part of the registration list: every engine module's component types, in
// layer order. Registering twice changes nothing.
void RegisterEngineTypes();

}  // namespace engine
