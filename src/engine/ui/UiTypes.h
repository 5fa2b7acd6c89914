#pragma once

namespace engine {

// Describes the UI components (rect transform, canvas, scaler, raycaster, image, raw
// image, text, button, scroll view, event system) and their fields to the type registry,
// so that templates can create them and Instantiate copies them, and adds the canvases'
// draws to the render pass. Once per engine context; later calls do nothing.
void RegisterUiTypes();

}  // namespace engine
