#pragma once
// Conversions between screen points and UI rectangles. A null camera stands for a
// screen-space overlay canvas, whose world units are screen pixels.
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/math/Ray.h"

namespace engine {

class Camera;
class RectTransform;

class RectMath {
public:
    // The ray through a screen point: from the camera's near plane, or, without a camera,
    // straight into the screen from 100 units in front of it.
    static Ray ScreenPointToRay(const Ref<Camera>& cam, Vector2 screenPoint);
    // Where the ray through the screen point meets the rectangle's plane; false when it
    // runs parallel to the plane or meets it behind the ray's origin.
    static bool ScreenToWorldPointOnRect(const Ref<RectTransform>& rect, Vector2 screenPoint, const Ref<Camera>& cam,
                                         Vector3& worldPoint);
    // The same point in the rectangle's local space (the pivot is the origin).
    static bool ScreenToLocalPointOnRect(const Ref<RectTransform>& rect, Vector2 screenPoint, const Ref<Camera>& cam,
                                         Vector2& localPoint);
    static bool RectContainsScreenPoint(const Ref<RectTransform>& rect, Vector2 screenPoint, const Ref<Camera>& cam);
    static Vector2 WorldToScreenPoint(const Ref<Camera>& cam, Vector3 worldPoint);
};

}  // namespace engine
