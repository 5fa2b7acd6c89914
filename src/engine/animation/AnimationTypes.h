#pragma once

namespace engine {

// Describes the animator and its template fields to the type registry.
void RegisterAnimationTypes();

}  // namespace engine
