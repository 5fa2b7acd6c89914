#pragma once

// Describes the UI widgets (page view, pinch zooms, raycast masks, photo stick, screenshot
// saver, gizmo lines, frame-rate counter) to the type registry. Once per process; later calls do nothing.
void RegisterUiWidgetTypes();
