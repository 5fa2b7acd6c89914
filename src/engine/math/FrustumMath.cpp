#include "engine/math/FrustumMath.h"

#include <cmath>


namespace engine {

namespace {
Plane FromCoefficients(Vector4 c)
{
    Plane p;
    Vector3 n = c.xyz();
    float len = n.magnitude();
    if (len > 0.0f) {
        p.normal = n / len;
        p.distance = c.w / len;
    }
    return p;
}
}  // namespace

std::array<Plane, 6> FrustumMath::FrustumPlanes(const Matrix4x4& m)
{
    // A clip-space point is inside when -w <= x, y, z <= w; each inequality is one plane
    // in world space (row 3 plus or minus row 0, 1 or 2 of the matrix).
    Vector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    return {FromCoefficients(r3 + r0), FromCoefficients(r3 - r0), FromCoefficients(r3 + r1),
            FromCoefficients(r3 - r1), FromCoefficients(r3 + r2), FromCoefficients(r3 - r2)};
}


bool FrustumMath::PlanesOverlapBox(std::span<const Plane> planes, const Bounds& bounds)
{
    for (const Plane& p : planes) {
        // Distance of the box corner that lies furthest along the normal.
        float reach = std::fabs(p.normal.x) * bounds.extents.x + std::fabs(p.normal.y) * bounds.extents.y +
                      std::fabs(p.normal.z) * bounds.extents.z;
        if (p.GetDistanceToPoint(bounds.center) + reach < 0.0f) return false;
    }
    return true;
}

Bounds FrustumMath::CalculateBounds(std::span<const Vector3> points, const Matrix4x4& matrix)
{
    Bounds b;
    if (points.empty()) return b;
    Vector3 first = matrix.MultiplyPoint3x4(points[0]);
    b.SetMinMax(first, first);
    for (std::size_t i = 1; i < points.size(); ++i) b.Encapsulate(matrix.MultiplyPoint3x4(points[i]));
    return b;
}

}  // namespace engine
