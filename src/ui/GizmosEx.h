#pragma once
// Draws a camera's view frustum as a wire box with the gizmo lines.
#include "engine/render/Camera.h"
#include "engine/math/Color.h"

class GizmosEx {
public:
    static void DrawViewFrustum(const engine::Ref<engine::Camera>& camera, engine::Color color);
    // The frustum widened by the given amounts in normalised device units.
    static void DrawViewFrustumEx(const engine::Ref<engine::Camera>& camera, float leftex, float rightex, float downex,
                                  float upex, engine::Color color);
    // The wire box whose corners are given in normalised device coordinates: 1-2-3-4 the
    // first face, 5-6-7-8 the second, each corner joined to its partner.
    static void DrawProjection(const engine::Ref<engine::Camera>& camera, engine::Vector3 pj1, engine::Vector3 pj2,
                               engine::Vector3 pj3, engine::Vector3 pj4, engine::Vector3 pj5, engine::Vector3 pj6,
                               engine::Vector3 pj7, engine::Vector3 pj8, engine::Color color);
};
