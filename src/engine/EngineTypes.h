#pragma once
// Registers the engine's own components (physics, cameras, renderers) and
// their template fields with the type registry, so that templates can name them and
// copies carry their settings. Safe to call more than once.
namespace engine {
void RegisterEngineTypes();
}
