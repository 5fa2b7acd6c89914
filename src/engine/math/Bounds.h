/*
 * Box arithmetic for growing, containment, overlap and distance. Corners are derived from centre
 * and extents on demand, and edits made in terms of corners go back through SetMinMax.
 */
#pragma once
#include <algorithm>

#include "engine/math/Vector.h"

namespace engine {

// Axis-aligned box given by centre and extents (half the size).
struct Bounds {
    Vector3 center;
    Vector3 extents;
    constexpr Bounds() = default;
    constexpr Bounds(Vector3 c, Vector3 size) : center(c), extents(size * 0.5f) {}

    constexpr Vector3 size() const { return extents * 2.0f; }
    void SetSize(Vector3 s) { extents = s * 0.5f; }
    constexpr Vector3 min() const { return center - extents; }
    constexpr Vector3 max() const { return center + extents; }
    void SetMinMax(Vector3 mn, Vector3 mx)
    {
        // The extents come first because the centre is computed from them.
        extents = (mx - mn) * 0.5f;
        center = mn + extents;
    }
    // A box of size 2 at the origin given (3, 0, 0) gets corners (-1, -1, -1) and (3, 1, 1), so
    // centre (1, 0, 0). A default box is a point at the origin, which stays included.
    void Encapsulate(Vector3 p) { SetMinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
    void Encapsulate(const Bounds& b)
    {
        Encapsulate(b.min());
        Encapsulate(b.max());
    }
    // The amount is added to the full size, so each face moves out by half of it.
    void Expand(float amount) { extents += Vector3(amount, amount, amount) * 0.5f; }
    bool Contains(Vector3 p) const
    {
        Vector3 a = min(), b = max();
        return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
    }
    bool Intersects(const Bounds& o) const
    {
        Vector3 a = min(), b = max(), c = o.min(), d = o.max();
        // Boxes that merely touch count as intersecting.
        return a.x <= d.x && b.x >= c.x && a.y <= d.y && b.y >= c.y && a.z <= d.z && b.z >= c.z;
    }
    Vector3 ClosestPoint(Vector3 p) const
    {
        Vector3 a = min(), b = max();
        // Extents must not be negative: std::clamp needs its low bound no greater than the high
        // one.
        return {std::clamp(p.x, a.x, b.x), std::clamp(p.y, a.y, b.y), std::clamp(p.z, a.z, b.z)};
    }
    float SqrDistance(Vector3 p) const { return (ClosestPoint(p) - p).sqrMagnitude(); }
    bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
};

}  // namespace engine
