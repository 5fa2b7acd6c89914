#pragma once
#include "engine/math/Vector.h"

namespace engine {

// An infinite plane: the points p with Dot(normal, p) + distance = 0. The normal's side
// is the positive one.
struct Plane {
    Vector3 normal;
    float distance = 0;

    constexpr Plane() = default;
    // A plane through `inPoint` facing `inNormal` (normalised here).
    Plane(Vector3 inNormal, Vector3 inPoint) : normal(inNormal.normalized()), distance(-Vector3::Dot(normal, inPoint))
    {
    }
    Plane(Vector3 inNormal, float d) : normal(inNormal.normalized()), distance(d) {}
    // The plane through three points, facing the side from which a, b, c run clockwise
    // (left-handed coordinates).
    Plane(Vector3 a, Vector3 b, Vector3 c)
        : normal(Vector3::Cross(b - a, c - a).normalized()), distance(-Vector3::Dot(normal, a))
    {
    }

    constexpr float GetDistanceToPoint(Vector3 p) const { return Vector3::Dot(normal, p) + distance; }
    constexpr bool GetSide(Vector3 p) const { return GetDistanceToPoint(p) > 0.0f; }
    constexpr bool SameSide(Vector3 a, Vector3 b) const
    {
        float da = GetDistanceToPoint(a), db = GetDistanceToPoint(b);
        return (da > 0.0f && db > 0.0f) || (da <= 0.0f && db <= 0.0f);
    }
    constexpr Vector3 ClosestPointOnPlane(Vector3 p) const { return p - normal * GetDistanceToPoint(p); }
    constexpr Plane flipped() const
    {
        Plane r;
        r.normal = -normal;
        r.distance = -distance;
        return r;
    }
};

}  // namespace engine
