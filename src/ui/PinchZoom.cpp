/*
 * Turns a two-finger pinch or a wheel step into a change of the element's uniform scale. Zoom
 * first derives a signed delta and a screen focus, then moves the pivot to that focus and scales
 * about it. The drag handlers pass events to the scroll view according to the number of touches.
 */
#include "ui/PinchZoom.h"

#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectMath.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "ui/RectTranformExtension.h"

using namespace engine;

void PinchZoom::Awake() { rectTransform = RectTransform::Ensure(entity()); }

void PinchZoom::LateUpdate()
{
    if (type == 1) Zoom();
}

void PinchZoom::Zoom()
{
    if (!rectTransform) return;
    float delta = 0;
    Vector2 focus;
    if (Input::touchCount() == 2) {
        Touch t0 = Input::GetTouch(0), t1 = Input::GetTouch(1);
        // Subtracting each finger's last movement gives the previous distance without stored
        // state. Fingers going from 300 to 400 apart add 100 * 0.001 = 0.1 to the scale.
        float previous = Vector2::Distance(t0.position - t0.deltaPosition, t1.position - t1.deltaPosition);
        float current = Vector2::Distance(t0.position, t1.position);
        delta = (current - previous) * zoomSpeedPinch;
        focus = (t0.position + t1.position) * 0.5f;
    }
    float wheel = Input::mouseScrollDelta().y;
    // The wheel replaces a pinch delta from the same frame instead of adding to it.
    if (wheel != 0) {
        delta = wheel * zoomSpeedMouseScrollWheel;
        Vector3 mp = Input::mousePosition();
        focus = {mp.x, mp.y};
    }
    if (delta == 0) return;

    Vector3 scale = rectTransform->localScale();
    // An element still at scale 1 goes straight to the default zoomMin of 1.2 on its first zoom
    // step, in either direction.
    float newScale = MathUtil::Clamp(scale.x + delta, zoomMin, zoomMax);
    auto parent = rectTransform->parentRect();
    if (!parent) return;
    Vector2 size = rectTransform->rect().size(), parentSize = parent->rect().size();
    Vector3 parentScale = parent->localScale();
    bool larger = size.x * scale.x > parentSize.x * parentScale.x && size.y * scale.y > parentSize.y * parentScale.y;

    Vector2 pivot{0.5f, 0.5f};
    Vector2 local;
    // The focus is found on the element through the camera its canvas is seen by, so the
    // zoom centres on what is under the fingers whatever the canvas's render mode.
    if (larger && RectMath::ScreenToLocalPointOnRect(rectTransform, focus, Canvas::CameraFor(entity()), local)) {
        Vector2 p = rectTransform->pivot();
        // The local point is measured from the pivot: at width 400, pivot 0.5 and local x 100, the
        // new pivot is (100 + 200) / 400 = 0.75.
        pivot = {MathUtil::Clamp01((local.x + p.x * size.x) / size.x),
                 MathUtil::Clamp01((local.y + p.y * size.y) / size.y)};
    }
    // The pivot moves before the scale changes, because SetPivot compensates with the scale still
    // in force.
    RectTranformExtension::SetPivot(rectTransform, pivot);
    rectTransform->SetLocalScale({newScale, newScale, scale.z});
}

void PinchZoom::OnBeginDrag(PointerEvent& eventData)
{
    if (scrollRect && Input::touchCount() <= 1) scrollRect->OnBeginDrag(eventData);
}

void PinchZoom::OnDrag(PointerEvent& eventData)
{
    if (scrollRect && Input::touchCount() <= 1) scrollRect->OnDrag(eventData);
}

void PinchZoom::OnEndDrag(PointerEvent& eventData)
{
    // Forwarded whatever the touch count, so a drag begun with one finger still ends after a
    // second comes down.
    if (scrollRect) scrollRect->OnEndDrag(eventData);
}
