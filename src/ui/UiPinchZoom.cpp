/*
 * Applies a two-finger gesture in two moves per frame: it scales the element and shifts it back
 * under the fingers, then adds the distance their midpoint travelled. The previous touch count
 * separates the first frame of a pinch, which only sets references, from those that follow.
 */
#include "ui/UiPinchZoom.h"

#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectMath.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

void UiPinchZoom::Start() { _t = GetComponent<RectTransform>(); }

Vector2 UiPinchZoom::ScreenToAnchorPosition(Vector2 pos, const Ref<RectTransform>& rT) const
{
    Vector2 local;
    RectMath::ScreenToLocalPointOnRect(rT, pos, Canvas::CameraFor(entity()), local);
    return local;
}

void UiPinchZoom::CheckMovingForMobile()
{
    const int count = Input::touchCount();
    if (count == 2 && _t) {
        Vector2 p0 = Input::GetTouch(0).position, p1 = Input::GetTouch(1).position;
        auto parent = _t->parentRect();
        _start1 = ScreenToAnchorPosition(p0, _t);
        _start2 = ScreenToAnchorPosition(p1, _t);
        float length = Vector2::Distance(p0, p1);
        // Two fingers on one spot give no distance to compare with: the pinch takes its
        // reference once the fingers are apart.
        if (_priorInputCount != 2 || _touchLength <= 0) {
            _touchScale = _t->localScale();
            _touchLength = length;
        }
        // Measured against the start of the pinch, so frames do not compound: fingers going from
        // 200 to 300 apart turn a starting scale of 1.5 into 2.25.
        float ratio = _touchLength > 0 ? length / _touchLength : 1.0f;
        float scale = MathUtil::Clamp(ratio * _touchScale.x, MinScale, MaxScale);
        _t->SetLocalScale({scale, scale, 1});

        Vector2 n1 = ScreenToAnchorPosition(p0, _t), n2 = ScreenToAnchorPosition(p1, _t);
        // Going from scale 1.5 to 3, a midpoint at local 100 becomes local 50; the shift of (50 -
        // 100) * 3 = -150 puts the content back under it.
        _t->SetAnchoredPosition(_t->anchoredPosition() + ((n1 + n2) * 0.5f - (_start1 + _start2) * 0.5f) * scale);

        if (parent) {
            // The parent does not move with the element, so differences between these points come
            // from the fingers alone.
            Vector2 q1 = ScreenToAnchorPosition(p0, parent), q2 = ScreenToAnchorPosition(p1, parent);
            if (_priorInputCount == 2)
                _t->SetAnchoredPosition(_t->anchoredPosition() + (q1 + q2) * 0.5f -
                                        (_priorPoint1 + _priorPoint2) * 0.5f);
            _priorPoint1 = q1;
            _priorPoint2 = q2;
        }
    }
    _priorInputCount = count;
}
