#include "ui/RectTranformExtension.h"

using namespace engine;

void RectTranformExtension::SetPivot(const Ref<RectTransform>& rectTransform, Vector2 pivot)
{
    if (!rectTransform) return;
    Vector2 d = rectTransform->pivot() - pivot;
    Vector2 size = rectTransform->rect().size();
    Vector3 scale = rectTransform->localScale();
    Vector3 offset(d.x * size.x * scale.x, d.y * size.y * scale.y, 0);
    // The local position lives in the parent's space, so the offset turns with the
    // element's rotation in that space; under a rotated parent the world rotation would
    // move the element.
    offset = rectTransform->localRotation() * offset;
    rectTransform->SetPivot(pivot);
    rectTransform->SetLocalPosition(rectTransform->localPosition() - offset);
}
