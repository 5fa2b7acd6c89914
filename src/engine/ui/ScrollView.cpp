/*
 * Moves a content rectangle inside a view in response to drags, the wheel, code and its own
 * momentum. Both rectangles are compared as boxes in the view's local space, and those boxes must
 * be refreshed after the content moves, before offsets are computed from them. Input handlers
 * place the content at once, while LateUpdate() runs the glide and the spring, measures the drag's
 * speed and tells listeners of changes. The values saved at the end of a change serve both that
 * speed and the next comparison.
 */
#include "engine/ui/ScrollView.h"

#include <cmath>
#include <limits>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/ui/RectMath.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// How far an elastic edge gives when pulled `overStretching` beyond the view.
float RubberDelta(float overStretching, float viewSize)
{
    // The give grows ever more slowly and stays below the view's size: a pull of 100 in a view of
    // 200 gives (1 - 1 / 1.275) * 200, about 43.
    return (1.0f - 1.0f / (std::fabs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize *
           MathUtil::Sign(overStretching);
}

// A critically damped spring towards `target`.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt)
{
    // The floor keeps the division below valid when the smoothing time is zero.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // Never overshoot the target.
    if ((target - current > 0.0f) == (out > target)) {
        out = target;
        velocity = dt > 0 ? (out - target) / dt : 0.0f;
    }
    return out;
}
}  // namespace

Ref<RectTransform> ScrollView::viewRect() const { return viewport ? viewport : GetComponent<RectTransform>(); }

void ScrollView::OnEnable()
{
    // Saving the present state as the previous one keeps the first LateUpdate() from reporting a
    // change when nothing has moved.
    UpdateBounds();
    UpdatePrevData();
}

void ScrollView::OnDisable()
{
    // A drag cut off by disabling must not go on when the view is enabled again, so the drag and
    // its momentum both end here.
    dragging_ = false;
    scrolling_ = false;
    velocity_ = Vector2::zero();
}

ScrollView::Box ScrollView::ContentBounds() const
{
    auto view = viewRect();
    if (!content || !view) return {};
    Matrix4x4 toView = view->transform()->worldToLocalMatrix() * content->transform()->localToWorldMatrix();
    // The box starts inside out, so the first corner sets both ends. Taking in four corners makes
    // it enclose content that is rotated against the view.
    Box b{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
          {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()}};
    for (Vector3 c : content->GetLocalCorners()) {
        Vector3 p = toView.MultiplyPoint3x4(c);
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
    }
    return b;
}

void ScrollView::UpdateBounds()
{
    auto view = viewRect();
    if (!view) return;
    Rect vr = view->rect();
    viewBounds_ = {vr.position(), {vr.xMax(), vr.yMax()}};
    if (!content) {
        contentBounds_ = {};
        return;
    }
    contentBounds_ = ContentBounds();
    // Content smaller than the view behaves as if it filled the view, about its pivot.
    Vector2 size = contentBounds_.size(), viewSize = viewBounds_.size();
    Vector2 center = (contentBounds_.min + contentBounds_.max) * 0.5f;
    Vector2 pivot = content->pivot();
    for (int axis = 0; axis < 2; ++axis) {
        float excess = At(viewSize, axis) - At(size, axis);
        if (excess > 0) {
            // Shifting the centre keeps the pivot's side in place. Content 100 high with its top
            // at 150 and pivot y 1, in a view from -150 to 150, has an excess of 200; its centre
            // goes from 100 to 0 and the box fills the view.
            At(center, axis) -= excess * (At(pivot, axis) - 0.5f);
            At(size, axis) = At(viewSize, axis);
        }
    }
    contentBounds_ = {center - size * 0.5f, center + size * 0.5f};
}

// Returns the correction that closes a gap between the content's edge and the view's after a move
// by `delta`. For a view from 0 to 100 and content from 0 to 300, a move of 20 opens a gap at the
// low end and gives -20. Axes that don't scroll, and unrestricted movement, give zero.
Vector2 ScrollView::CalculateOffset(Vector2 delta) const
{
    Vector2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    for (int axis = 0; axis < 2; ++axis) {
        if (axis == 0 ? !horizontal : !vertical) continue;
        float mn = At(contentBounds_.min, axis) + At(delta, axis);
        float mx = At(contentBounds_.max, axis) + At(delta, axis);
        float maxOffset = At(viewBounds_.max, axis) - mx;
        float minOffset = At(viewBounds_.min, axis) - mn;
        if (minOffset < -0.001f)
            At(offset, axis) = minOffset;
        else if (maxOffset > 0.001f)
            At(offset, axis) = maxOffset;
    }
    return offset;
}

void ScrollView::SetContentAnchoredPosition(Vector2 position)
{
    if (!content) return;
    Vector2 current = content->anchoredPosition();
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    if (position.x != current.x || position.y != current.y) {
        content->SetAnchoredPosition(position);
        UpdateBounds();
    }
}

float ScrollView::NormalizedPosition(int axis)
{
    UpdateBounds();
    float contentSize = At(contentBounds_.size(), axis), viewSize = At(viewBounds_.size(), axis);
    // Small content has been widened to the view's size by UpdateBounds(), so dividing by the
    // difference would mean dividing by zero. The answer is then one end or the other.
    if (contentSize <= viewSize || MathUtil::Approximately(contentSize, viewSize))
        return At(viewBounds_.min, axis) > At(contentBounds_.min, axis) ? 1.0f : 0.0f;
    return (At(viewBounds_.min, axis) - At(contentBounds_.min, axis)) / (contentSize - viewSize);
}

void ScrollView::SetNormalizedPosition(float value, int axis)
{
    if (!content) return;
    UpdateBounds();
    float hidden = At(contentBounds_.size(), axis) - At(viewBounds_.size(), axis);
    // The inverse of NormalizedPosition(): with a view from 0 to 100 and content 300 wide, 0.25
    // puts the content's low edge at -50. The value isn't clamped, so 1.5 goes past the end, and
    // LateUpdate() brings it back where the movement type has edges.
    float contentMin = At(viewBounds_.min, axis) - value * hidden;
    Vector2 anchored = content->anchoredPosition();
    float target = At(anchored, axis) + contentMin - At(contentBounds_.min, axis);
    if (At(anchored, axis) != target) {
        At(anchored, axis) = target;
        content->SetAnchoredPosition(anchored);
        // A position set by code ends any glide of the scroll view's own.
        At(velocity_, axis) = 0;
        UpdateBounds();
    }
}

Vector2 ScrollView::normalizedPosition() { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }

void ScrollView::SetNormalizedPosition(Vector2 v)
{
    SetNormalizedPosition(v.x, 0);
    SetNormalizedPosition(v.y, 1);
}

float ScrollView::horizontalNormalizedPosition() { return NormalizedPosition(0); }
void ScrollView::SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
float ScrollView::verticalNormalizedPosition() { return NormalizedPosition(1); }
void ScrollView::SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }

void ScrollView::OnDragCandidate(PointerEvent& eventData)
{
    if (eventData.button != InputButton::Left) return;
    velocity_ = Vector2::zero();
}

void ScrollView::OnBeginDrag(PointerEvent& eventData)
{
    if (eventData.button != InputButton::Left || !activeAndEnabled() || !content) return;
    UpdateBounds();
    pointerStartLocalCursor_ = Vector2::zero();
    RectMath::ScreenToLocalPointOnRect(viewRect(), eventData.position, eventData.pressEventCamera(),
                                       pointerStartLocalCursor_);
    // The drag is measured from this fixed start rather than added up move by move, so corrections
    // at the edges don't build up while the pointer is held.
    contentStartPosition_ = content->anchoredPosition();
    dragging_ = true;
}

void ScrollView::OnEndDrag(PointerEvent& eventData)
{
    if (eventData.button != InputButton::Left) return;
    // The velocity is kept, which lets LateUpdate() carry on with a glide after the release.
    dragging_ = false;
}

void ScrollView::OnDrag(PointerEvent& eventData)
{
    if (!dragging_ || eventData.button != InputButton::Left || !activeAndEnabled() || !content) return;
    Vector2 cursor;
    if (!RectMath::ScreenToLocalPointOnRect(viewRect(), eventData.position, eventData.pressEventCamera(), cursor))
        return;
    UpdateBounds();
    Vector2 position = contentStartPosition_ + (cursor - pointerStartLocalCursor_);
    // The bounds describe the content where it is now, so the offset is asked for the move from
    // there to the wanted position.
    Vector2 offset = CalculateOffset(position - content->anchoredPosition());
    position += offset;
    if (movementType == MovementType::Elastic) {
        // Adding the offset has put the content exactly at its edge; taking away the rubber amount
        // lets it pass that edge by less than the pull, about 43 for a pull of 100 in a view 200
        // wide.
        if (offset.x != 0) position.x -= RubberDelta(offset.x, viewBounds_.size().x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, viewBounds_.size().y);
    }
    SetContentAnchoredPosition(position);
}

void ScrollView::OnScroll(PointerEvent& eventData)
{
    if (!activeAndEnabled() || !content) return;
    UpdateBounds();
    Vector2 delta = eventData.scrollDelta;
    // The wheel counts down as positive; the layout counts up.
    delta.y *= -1;
    if (vertical && !horizontal) {
        // A view that scrolls along one axis takes the stronger of the two wheel directions, so a
        // plain vertical wheel also moves a horizontal list.
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    // While a drag is on, the next OnDrag() would overwrite a wheel step, as it places the content
    // from the drag's start.
    if (dragging_) return;
    Vector2 position = content->anchoredPosition() + delta * scrollSensitivity;
    // Elastic content may pass its edge here, and the spring in LateUpdate() pulls it back.
    if (movementType == MovementType::Clamped) position += CalculateOffset(position - content->anchoredPosition());
    SetContentAnchoredPosition(position);
    UpdateBounds();
    scrolling_ = true;
}

void ScrollView::LateUpdate()
{
    if (!content) return;
    UpdateBounds();
    const float dt = Time::unscaledDeltaTime();
    Vector2 offset = CalculateOffset(Vector2::zero());
    if (!dragging_ && dt > 0 && (offset != Vector2::zero() || velocity_ != Vector2::zero())) {
        Vector2 position = content->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
                float speed = At(velocity_, axis);
                // The wheel flag lasts until the end of this call and makes the spring three times
                // slower in a frame with a wheel step, so it fights the wheel less.
                float smoothTime = scrolling_ ? elasticity * 3.0f : elasticity;
                float current = At(content->anchoredPosition(), axis);
                // The spring starts from the axis's current velocity and stores it again, so
                // momentum from a drag or glide runs smoothly into the pull back to the edge.
                At(position, axis) = SmoothDamp(current, current + At(offset, axis), speed, smoothTime, dt);
                if (std::fabs(speed) < 1) speed = 0;
                At(velocity_, axis) = speed;
            } else if (inertia) {
                // The rate is the share of velocity left after one second, whatever the frame
                // length: at 0.135, a speed of 1000 falls to 135. Below 1 it is set to zero, since
                // the decay alone would not end.
                At(velocity_, axis) *= std::pow(decelerationRate, dt);
                if (std::fabs(At(velocity_, axis)) < 1) At(velocity_, axis) = 0;
                At(position, axis) += At(velocity_, axis) * dt;
            } else {
                At(velocity_, axis) = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            offset = CalculateOffset(position - content->anchoredPosition());
            position += offset;
        }
        SetContentAnchoredPosition(position);
    }
    if (dragging_ && inertia && dt > 0) {
        // The speed comes from the position saved at the last change, so this must run before
        // UpdatePrevData(). Blending evens out jerky input: at dt 0.02 the new speed weighs 0.2,
        // so 500 after rest counts as 100.
        Vector2 newVelocity = (content->anchoredPosition() - prevPosition_) / dt;
        velocity_ = Vector2::Lerp(velocity_, newVelocity, dt * 10.0f);
    }
    if (!(viewBounds_ == prevViewBounds_) || !(contentBounds_ == prevContentBounds_) ||
        content->anchoredPosition() != prevPosition_) {
        Vector2 value = normalizedPosition();
        // Iterating over a copy lets a callback add or remove listeners without upsetting the
        // loop.
        auto callbacks = onValueChanged;
        for (auto& cb : callbacks)
            if (cb) cb(value);
        // Saving after the callbacks means that a position set by one of them counts as seen and
        // isn't reported again in the next frame.
        UpdatePrevData();
    }
    scrolling_ = false;
}

void ScrollView::UpdatePrevData()
{
    prevPosition_ = content ? content->anchoredPosition() : Vector2::zero();
    prevViewBounds_ = viewBounds_;
    prevContentBounds_ = contentBounds_;
}

}  // namespace engine
