#pragma once
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"

namespace engine {
class Camera;
}

class BoundsEx {
public:
    // Conservative box-against-frustum test: false only when all eight corners lie beyond
    // one and the same plane. A missing camera is a null-reference error.
    static bool IsBoundsInCamera(const engine::Bounds& bounds, const engine::Camera* camera);
    // The same against the frustum widened by the margins (see MatrixEx::ComputeOutCodeEx).
    static bool IsBoundsInCameraEx(const engine::Bounds& bounds, const engine::Camera* camera, float leftex,
                                   float rightex, float downex, float upex);
    // Every corner of `compareTo` lies in `bounds` (faces count as inside).
    static bool IsBoundsContainsAnotherBounds(const engine::Bounds& bounds, const engine::Bounds& compareTo);
    // Debug drawing: a wire box in `color` through the engine's gizmo recording.
    static void DrawBounds(const engine::Bounds& bounds, const engine::Color& color);
};
