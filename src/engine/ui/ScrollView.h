#pragma once
// A scroll view: the content rectangle moves inside the viewport, following drags and
// the wheel, with elastic or clamped edges and inertia after a release. Positions are
// also read and set as normalised positions, 0 at the left (bottom) end and 1 at the
// right (top) end of the scrollable distance.
#include <functional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

namespace engine {

class RectTransform;

class ScrollView : public Behaviour,
                   public IDragCandidateHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    enum class MovementType : int { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    Ref<RectTransform> content;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1.0f;
    // The visible area; the scroll view's own rectangle when not set.
    Ref<RectTransform> viewport;
    std::vector<std::function<void(Vector2)>> onValueChanged;

    Ref<RectTransform> viewRect() const;
    Vector2 velocity() const { return velocity_; }
    void SetVelocity(Vector2 v) { velocity_ = v; }
    bool dragging() const { return dragging_; }

    Vector2 normalizedPosition();
    void SetNormalizedPosition(Vector2 v);
    float horizontalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float v);
    float verticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float v);
    // Puts the content back inside its bounds and forgets the velocity.
    void StopMovement() { velocity_ = Vector2::zero(); }

    void OnDragCandidate(PointerEvent& eventData) override;
    void OnBeginDrag(PointerEvent& eventData) override;
    void OnDrag(PointerEvent& eventData) override;
    void OnEndDrag(PointerEvent& eventData) override;
    void OnScroll(PointerEvent& eventData) override;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

    std::string TypeName() const override { return "ScrollView"; }

private:
    struct Box {
        Vector2 min, max;
        Vector2 size() const { return max - min; }
        bool operator==(const Box& o) const = default;
    };
    void UpdateBounds();
    Box ContentBounds() const;
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    float NormalizedPosition(int axis);
    void SetNormalizedPosition(float value, int axis);
    void UpdatePrevData();

    Box viewBounds_, contentBounds_;
    Box prevViewBounds_, prevContentBounds_;
    Vector2 prevPosition_;
    Vector2 velocity_;
    Vector2 pointerStartLocalCursor_;
    Vector2 contentStartPosition_;
    bool dragging_ = false;
    bool scrolling_ = false;
};

}  // namespace engine
