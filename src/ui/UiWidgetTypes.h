#pragma once

// Describes the UI widgets (page view, pinch zooms, raycast masks, photo stick, screenshot
// saver, gizmo lines, frame-rate counter) and the engine's UI components to the type
// registry. Once per process; later calls do nothing.
void RegisterUiWidgetTypes();
