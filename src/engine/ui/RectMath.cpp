/*
 * Turns screen points into rays, and rays into points on a UI rectangle's plane. The conversions
 * build on one another: the containment test needs the local point, which needs the world point,
 * which needs the ray. A failure at any step passes up as false with the output point set to zero.
 */
#include "engine/ui/RectMath.h"

#include <cmath>

#include "engine/render/Camera.h"
#include "engine/core/Entity.h"
#include "engine/ui/RectTransform.h"

namespace engine {

Ray RectMath::ScreenPointToRay(const Ref<Camera>& cam, Vector2 sp)
{
    if (!cam) return Ray({sp.x, sp.y, -100.0f}, Vector3::forward());
    Vector3 nearPoint = cam->ScreenToWorldPoint({sp.x, sp.y, cam->nearClipPlane()});
    Vector3 farPoint = cam->ScreenToWorldPoint({sp.x, sp.y, cam->farClipPlane()});
    return Ray(nearPoint, farPoint - nearPoint);
}

bool RectMath::ScreenToWorldPointOnRect(const Ref<RectTransform>& rect, Vector2 sp, const Ref<Camera>& cam,
                                        Vector3& worldPoint)
{
    worldPoint = Vector3::zero();
    if (!rect) return false;
    Ray ray = ScreenPointToRay(cam, sp);
    Vector3 normal = rect->rotation() * Vector3::back();
    float facing = Vector3::Dot(ray.direction, normal);
    if (std::fabs(facing) < 1e-6f) return false;
    // Without a camera, an unrotated rectangle at z = 0 gives 100 * -1 / -1 = 100, as the ray
    // starts at z = -100. A rectangle at z = -100 or nearer gives zero or less and is missed.
    float enter = Vector3::Dot(rect->position() - ray.origin, normal) / facing;
    if (enter <= 0) return false;
    worldPoint = ray.GetPoint(enter);
    return true;
}

bool RectMath::ScreenToLocalPointOnRect(const Ref<RectTransform>& rect, Vector2 sp, const Ref<Camera>& cam,
                                        Vector2& localPoint)
{
    localPoint = Vector2::zero();
    Vector3 world;
    if (!ScreenToWorldPointOnRect(rect, sp, cam, world)) return false;
    Vector3 local = rect->InverseTransformPoint(world);
    localPoint = {local.x, local.y};
    return true;
}

bool RectMath::RectContainsScreenPoint(const Ref<RectTransform>& rect, Vector2 sp, const Ref<Camera>& cam)
{
    Vector2 local;
    // Both sides are measured from the pivot, so the local point can be compared with the
    // rectangle directly.
    return ScreenToLocalPointOnRect(rect, sp, cam, local) && rect->rect().Contains(local);
}

Vector2 RectMath::WorldToScreenPoint(const Ref<Camera>& cam, Vector3 worldPoint)
{
    if (!cam) return {worldPoint.x, worldPoint.y};
    Vector3 s = cam->WorldToScreenPoint(worldPoint);
    return {s.x, s.y};
}

}  // namespace engine
