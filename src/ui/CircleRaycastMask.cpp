#include "ui/CircleRaycastMask.h"

#include "engine/core/Entity.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMath.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

void CircleRaycastMask::Start() { _image = GetComponent<Image>(); }

bool CircleRaycastMask::AcceptsRaycast(Vector2 sp, const Ref<Camera>& eventCamera)
{
    // Asked before Start when the element appeared this frame.
    if (!_image) _image = GetComponent<Image>();
    auto rt = _image ? _image->rectTransform() : GetComponent<RectTransform>();
    if (!rt) return false;
    Vector2 local;
    // A pointer whose ray never meets the element's plane is not on it.
    if (!RectMath::ScreenToLocalPointOnRect(rt, sp, eventCamera, local)) return false;
    return local.magnitude() <= rt->rect().width * 0.5f;
}
