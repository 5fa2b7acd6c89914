/*
 * Turns a box in normalised device coordinates into world-space lines; the frustum calls only
 * choose its corners, and DrawProjection unprojects and draws them.
 */
#include "ui/GizmosEx.h"

#include "engine/core/Entity.h"
#include "engine/render/Gizmos.h"

using namespace engine;

void GizmosEx::DrawProjection(const Ref<Camera>& camera, Vector3 pj1, Vector3 pj2, Vector3 pj3, Vector3 pj4,
                              Vector3 pj5, Vector3 pj6, Vector3 pj7, Vector3 pj8, Color color)
{
    if (!camera) return;
    Matrix4x4 unproject = camera->projectionMatrix().inverse();
    Matrix4x4 toWorld = camera->cameraToWorldMatrix();
    Vector3 c[8] = {pj1, pj2, pj3, pj4, pj5, pj6, pj7, pj8};
    // Undoes the projection into view space first, then goes to world; the order matters.
    for (auto& p : c) p = toWorld.MultiplyPoint(unproject.MultiplyPoint(p));
    Gizmos::SetColor(color);
    // The modulo closes each loop: corner 3 joins back to 0, and 7 to 4.
    for (int face = 0; face < 8; face += 4)
        for (int i = 0; i < 4; ++i) Gizmos::DrawLine(c[face + i], c[face + (i + 1) % 4]);
    for (int i = 0; i < 4; ++i) Gizmos::DrawLine(c[i], c[i + 4]);
}

void GizmosEx::DrawViewFrustum(const Ref<Camera>& camera, Color color) { DrawViewFrustumEx(camera, 0, 0, 0, 0, color); }

void GizmosEx::DrawViewFrustumEx(const Ref<Camera>& camera, float leftex, float rightex, float downex, float upex,
                                 Color color)
{
    float l = -1 - leftex, r = 1 + rightex, d = -1 - downex, u = 1 + upex;
    // Bottom face first, then top, so the joining edges are the upright ones.
    DrawProjection(camera, {l, d, -1}, {r, d, -1}, {r, d, 1}, {l, d, 1}, {l, u, -1}, {r, u, -1}, {r, u, 1}, {l, u, 1},
                   color);
}
