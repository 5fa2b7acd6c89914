#pragma once

namespace engine {

// Describes the rendering components (cameras, mesh filters and renderers) and their
// template fields to the type registry.
void RegisterRenderTypes();

}  // namespace engine
