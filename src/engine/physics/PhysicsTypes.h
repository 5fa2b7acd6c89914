#pragma once

namespace engine {

// Describes the physics components (bodies, colliders, wheel colliders) and their template
// fields to the type registry.
void RegisterPhysicsTypes();

}  // namespace engine
