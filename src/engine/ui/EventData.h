#pragma once
// What the event system hands to the handlers of pointer events, and the handler
// interfaces a component implements to receive them.
#include <memory>

#include "engine/core/Entity.h"
#include "engine/math/Vector.h"

namespace engine {

class Raycaster;
class Camera;

// One thing under a pointer.
struct RaycastResult {
    Ref<Entity> entity;
    std::weak_ptr<Raycaster> module;
    float distance = 0;
    int index = 0;
    // Drawing order within the canvas: higher is drawn later, on top.
    int depth = 0;
    int sortingOrder = 0;
    Vector3 worldPosition;
    Vector3 worldNormal;
    Vector2 screenPosition;
    bool isValid() const { return static_cast<bool>(entity) && !module.expired(); }
    void Clear() { *this = RaycastResult(); }
};

enum class InputButton : int { Left = 0, Right = 1, Middle = 2 };

class PointerEvent {
public:
    // Touches use their finger id; the mouse buttons are -1, -2 and -3.
    int pointerId = -1;
    InputButton button = InputButton::Left;
    Vector2 position;
    // Movement since the previous frame, in pixels.
    Vector2 delta;
    Vector2 pressPosition;
    Vector2 scrollDelta;
    Ref<Entity> pointerEnter;
    Ref<Entity> pointerPress;
    Ref<Entity> rawPointerPress;
    Ref<Entity> lastPress;
    Ref<Entity> pointerDrag;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
    float clickTime = 0;
    bool used = false;

    void Use() { used = true; }
    void Reset() { used = false; }
    bool IsPointerMoving() const { return delta.sqrMagnitude() > 0.0f; }
    bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0.0f; }
    // The cameras of the raycasts that found the pressed and the entered object.
    Ref<Camera> pressEventCamera() const;
    Ref<Camera> enterEventCamera() const;
};

class IUiEventHandler {
public:
    virtual ~IUiEventHandler() = default;
};
class IPointerEnterHandler : public virtual IUiEventHandler {
public:
    virtual void OnPointerEnter(PointerEvent& eventData) = 0;
};
class IPointerExitHandler : public virtual IUiEventHandler {
public:
    virtual void OnPointerExit(PointerEvent& eventData) = 0;
};
class IPointerDownHandler : public virtual IUiEventHandler {
public:
    virtual void OnPointerDown(PointerEvent& eventData) = 0;
};
class IPointerUpHandler : public virtual IUiEventHandler {
public:
    virtual void OnPointerUp(PointerEvent& eventData) = 0;
};
class IPointerClickHandler : public virtual IUiEventHandler {
public:
    virtual void OnPointerClick(PointerEvent& eventData) = 0;
};
class IDragCandidateHandler : public virtual IUiEventHandler {
public:
    virtual void OnDragCandidate(PointerEvent& eventData) = 0;
};
class IBeginDragHandler : public virtual IUiEventHandler {
public:
    virtual void OnBeginDrag(PointerEvent& eventData) = 0;
};
class IDragHandler : public virtual IUiEventHandler {
public:
    virtual void OnDrag(PointerEvent& eventData) = 0;
};
class IEndDragHandler : public virtual IUiEventHandler {
public:
    virtual void OnEndDrag(PointerEvent& eventData) = 0;
};
class IDropHandler : public virtual IUiEventHandler {
public:
    virtual void OnDrop(PointerEvent& eventData) = 0;
};
class IScrollHandler : public virtual IUiEventHandler {
public:
    virtual void OnScroll(PointerEvent& eventData) = 0;
};

}  // namespace engine
