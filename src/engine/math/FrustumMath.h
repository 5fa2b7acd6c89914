#pragma once
#include <array>
#include <span>

#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Plane.h"

namespace engine {

// Frustum planes and the tests the culling code of the renderer and of the streaming
// trees share.
class FrustumMath {
public:
    // The six planes of the frustum that `worldToProjection` maps onto the clip cube, in
    // the order left, right, bottom, top, near, far; normals point into the frustum and
    // are of unit length.
    static std::array<Plane, 6> FrustumPlanes(const Matrix4x4& worldToProjection);
    // True unless the box lies wholly on the negative side of one of the planes. Like
    // every plane-based test it may accept a box near a frustum edge that misses it.
    static bool PlanesOverlapBox(std::span<const Plane> planes, const Bounds& bounds);
    // The smallest box holding the given points after transforming them by `matrix`.
    static Bounds CalculateBounds(std::span<const Vector3> points, const Matrix4x4& matrix);
};

}  // namespace engine
