/*
 * Once a frame the current system updates the canvases, then takes the touches, or the mouse when
 * there are none, and runs each pointer through the same steps: raycast, press and release, enter
 * and exit, drag. What must last between frames sits in one PointerEvent per pointer id. Handlers
 * receive that same object, so the order in which its fields are set decides what they see. A
 * finger's entry is dropped on release, while the mouse entries stay until the system is disabled.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UiEvents.h"

namespace engine {

namespace {
// The enabled systems of this context, latest last. The pointers are weak, so being listed keeps
// no system alive.
std::vector<std::weak_ptr<EventSystem>>& Systems()
{
    return engine::Context::Current().Get<std::vector<std::weak_ptr<EventSystem>>>();
}

constexpr int kMouseIds[3] = {-1, -2, -3};
constexpr float kDoubleClickTime = 0.3f;

// The nearest entity at or above both a and b, which may be a or b itself; null when either is
// missing or they share no ancestor. Going up from a, the first match in b's chain is the deepest
// one.
Ref<Entity> CommonRoot(const Ref<Entity>& a, const Ref<Entity>& b)
{
    if (!a || !b) return nullptr;
    for (auto ta = a->transform(); ta; ta = ta->parent())
        for (auto tb = b->transform(); tb; tb = tb->parent())
            if (ta.get() == tb.get()) return ta->entity();
    return nullptr;
}
}  // namespace

Ref<Camera> PointerEvent::pressEventCamera() const
{
    // The raycaster is held weakly, so the camera is null once it is gone, and also before any
    // press has hit something.
    auto m = pointerPressRaycast.module.lock();
    return m ? m->eventCamera() : nullptr;
}

Ref<Camera> PointerEvent::enterEventCamera() const
{
    auto m = pointerCurrentRaycast.module.lock();
    return m ? m->eventCamera() : nullptr;
}

Ref<EventSystem> EventSystem::current()
{
    auto& list = Systems();
    // Searching from the back finds the latest one; when that is destroyed or gone, the one
    // enabled before it takes over.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto s = it->lock(); s && !s->IsDestroyed()) return Ref<EventSystem>(s);
    return nullptr;
}

void EventSystem::OnEnable()
{
    auto self = std::static_pointer_cast<EventSystem>(shared_from_this());
    auto& list = Systems();
    // Taking itself out first keeps a system from being listed twice and moves it to the back,
    // which makes it the current one.
    std::erase_if(list, [&](const std::weak_ptr<EventSystem>& w) { return w.expired() || w.lock() == self; });
    list.push_back(self);
}

void EventSystem::OnDisable()
{
    std::erase_if(Systems(), [this](const std::weak_ptr<EventSystem>& w) {
        auto s = w.lock();
        return !s || s.get() == this;
    });
    // Presses, drags and hovers under way are forgotten without up, end-drag or exit events.
    pointers_.clear();
}

void EventSystem::Update()
{
    // The other enabled systems stay idle, so the same input is not delivered twice.
    if (current().get() == this) Process();
}

void EventSystem::RaycastAll(const PointerEvent& eventData, std::vector<RaycastResult>& results) const
{
    results.clear();
    for (auto& r : Raycaster::all()) r->Raycast(eventData, results);
    // Hits of different raycasters are first ordered by camera depth, if both have a camera and
    // the depths differ, then overlay before the rest. After that come the higher sorting order,
    // the higher depth, the shorter distance and the lower index. Being stable, the sort leaves
    // full ties in the order the raycasters reported them.
    std::stable_sort(results.begin(), results.end(), [](const RaycastResult& a, const RaycastResult& b) {
        auto ma = a.module.lock(), mb = b.module.lock();
        if (ma != mb && ma && mb) {
            auto ca = ma->eventCamera(), cb = mb->eventCamera();
            if (ca && cb && ca.get() != cb.get() && ca->depth() != cb->depth()) return ca->depth() > cb->depth();
            if (ma->isOverlay() != mb->isOverlay()) return ma->isOverlay();
        }
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
        if (a.depth != b.depth) return a.depth > b.depth;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.index < b.index;
    });
}

bool EventSystem::IsPointerOverEntity(int pointerId) const
{
    auto it = pointers_.find(pointerId);
    // A known pointer may be over nothing, so having an entry is not enough.
    return it != pointers_.end() && static_cast<bool>(it->second->pointerEnter);
}

std::shared_ptr<PointerEvent> EventSystem::GetPointerData(int pointerId) const
{
    auto it = pointers_.find(pointerId);
    return it == pointers_.end() ? nullptr : it->second;
}

// Finds or makes the state for an id. The caller needs created to seed the position, since a new
// entry has no earlier position to measure movement from.
std::shared_ptr<PointerEvent> EventSystem::Pointer(int id, bool& created)
{
    auto& slot = pointers_[id];
    created = !slot;
    if (!slot) {
        slot = std::make_shared<PointerEvent>();
        slot->pointerId = id;
    }
    return slot;
}

void EventSystem::Raycast(PointerEvent& data) const
{
    std::vector<RaycastResult> results;
    RaycastAll(data, results);
    if (results.empty())
        data.pointerCurrentRaycast.Clear();
    else
        data.pointerCurrentRaycast = results.front();
}

void EventSystem::Process()
{
    Canvas::ForceUpdateCanvases();
    // One touch in the list, even one that is just ending, keeps the mouse from being read this
    // frame.
    if (!ProcessTouches() && Input::mousePresent()) ProcessMouse();
}

bool EventSystem::ProcessTouches()
{
    auto touches = Input::touches();
    for (const Touch& touch : touches) {
        bool created = false;
        auto data = Pointer(touch.fingerId, created);
        data->Reset();
        const bool pressed = touch.phase == TouchPhase::Began;
        const bool released = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
        // A finger first seen after its Began phase has no former position; starting from the
        // present one makes its delta zero instead of a jump.
        if (pressed || created) data->position = touch.position;
        data->delta = pressed ? Vector2::zero() : touch.position - data->position;
        data->position = touch.position;
        data->button = InputButton::Left;
        data->scrollDelta = Vector2::zero();
        // A canceled touch counts as over nothing, so its release below is handled without an
        // entity under it.
        if (touch.phase == TouchPhase::Canceled)
            data->pointerCurrentRaycast.Clear();
        else
            Raycast(*data);

        // The press comes before the move and drag steps, which rely on the fields it sets. A
        // release already sends the exits and ends the drag, so both steps are skipped for it.
        ProcessPress(*data, pressed, released, true);
        if (!released) {
            ProcessMove(*data);
            ProcessDrag(*data);
        } else {
            pointers_.erase(touch.fingerId);
        }
    }
    return !touches.empty();
}

void EventSystem::ProcessMouse()
{
    Vector3 mp = Input::mousePosition();
    Vector2 pos{mp.x, mp.y};
    bool created = false;
    // The left button's pointer also stands for the mouse itself: position, delta, scroll and the
    // single raycast are worked out on it, and the other two buttons copy them.
    auto left = Pointer(kMouseIds[0], created);
    left->Reset();
    if (created) left->position = pos;
    left->delta = pos - left->position;
    left->position = pos;
    left->scrollDelta = Input::mouseScrollDelta();
    left->button = InputButton::Left;
    Raycast(*left);

    for (int b = 0; b < 3; ++b) {
        auto data = b == 0 ? left : Pointer(kMouseIds[b], created);
        if (b != 0) {
            data->Reset();
            data->position = left->position;
            data->delta = left->delta;
            data->scrollDelta = left->scrollDelta;
            data->pointerCurrentRaycast = left->pointerCurrentRaycast;
            data->button = static_cast<InputButton>(b);
        }
        ProcessPress(*data, Input::GetMouseButtonDown(b), Input::GetMouseButtonUp(b), false);
        // The hover of each frame is followed on the left pointer, whose id -1 is the default that
        // IsPointerOverEntity looks up.
        if (b == 0) ProcessMove(*data);
        ProcessDrag(*data);
    }

    if (left->IsScrolling()) {
        auto handler = UiEvents::GetEventHandler<IScrollHandler>(left->pointerCurrentRaycast.entity);
        UiEvents::ExecuteHierarchy<IScrollHandler>(handler, *left, &IScrollHandler::OnScroll);
    }
}

// Both edges can come in one call, so a button pressed and released within a frame still gets its
// down, then its up and click.
void EventSystem::ProcessPress(PointerEvent& data, bool pressed, bool released, bool isTouch)
{
    Ref<Entity> over = data.pointerCurrentRaycast.entity;
    if (pressed) {
        data.eligibleForClick = true;
        data.delta = Vector2::zero();
        data.dragging = false;
        data.useDragThreshold = true;
        data.pressPosition = data.position;
        data.pointerPressRaycast = data.pointerCurrentRaycast;
        // Pressing anything but the selected entity, empty space included, clears the selection.
        // This happens before the down event, so a handler can select anew.
        if (selected_ && over != selected_) selected_ = nullptr;
        // A finger has no hover before it lands, so the enter events are sent here, ahead of the
        // down event.
        if (isTouch && data.pointerEnter != over) HandlePointerExitAndEnter(data, over);

        auto newPressed =
            UiEvents::ExecuteHierarchy<IPointerDownHandler>(over, data, &IPointerDownHandler::OnPointerDown);
        // An object that handles clicks but not down events still becomes the pressed one and can
        // be clicked.
        if (!newPressed) newPressed = UiEvents::GetEventHandler<IPointerClickHandler>(over);
        const float now = Time::time();
        // Each press is timed from the one before: presses of one object at 1.0, 1.25 and 1.5 s
        // count 1, 2 and 3, and another at 1.9 s counts 1 again.
        if (newPressed && newPressed == data.lastPress && now - data.clickTime < kDoubleClickTime)
            ++data.clickCount;
        else
            data.clickCount = 1;
        data.clickTime = now;
        data.pointerPress = newPressed;
        data.rawPointerPress = over;
        data.pointerDrag = UiEvents::GetEventHandler<IDragHandler>(over);
        // Sent before any movement. The threshold flag was set again above, so a handler that
        // wants the drag to begin at the first movement must clear it here on every press.
        if (data.pointerDrag)
            UiEvents::Execute<IDragCandidateHandler>(data.pointerDrag, data, &IDragCandidateHandler::OnDragCandidate);
    }
    if (released) {
        UiEvents::Execute<IPointerUpHandler>(data.pointerPress, data, &IPointerUpHandler::OnPointerUp);
        auto clickHandler = UiEvents::GetEventHandler<IPointerClickHandler>(over);
        // A click needs the release to be over the same click handler that was pressed. Otherwise,
        // if a drag is running, what lies under the pointer gets the drop.
        if (data.pointerPress && data.pointerPress == clickHandler && data.eligibleForClick)
            UiEvents::Execute<IPointerClickHandler>(data.pointerPress, data, &IPointerClickHandler::OnPointerClick);
        else if (data.pointerDrag && data.dragging)
            UiEvents::ExecuteHierarchy<IDropHandler>(over, data, &IDropHandler::OnDrop);
        data.eligibleForClick = false;
        if (data.pointerPress) data.lastPress = data.pointerPress;
        data.pointerPress = nullptr;
        data.rawPointerPress = nullptr;
        // End-drag follows the drop, and dragging is still true while both run; the pressed object
        // is already cleared by then.
        if (data.pointerDrag && data.dragging)
            UiEvents::Execute<IEndDragHandler>(data.pointerDrag, data, &IEndDragHandler::OnEndDrag);
        data.dragging = false;
        data.pointerDrag = nullptr;
        if (isTouch) {
            HandlePointerExitAndEnter(data, nullptr);
        } else if (over != data.pointerEnter) {
            HandlePointerExitAndEnter(data, nullptr);
            HandlePointerExitAndEnter(data, over);
        }
    }
}

void EventSystem::ProcessMove(PointerEvent& data)
{
    HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.entity);
}

void EventSystem::ProcessDrag(PointerEvent& data)
{
    // A pointer held still sends no drag events, even in the middle of a drag.
    if (!data.IsPointerMoving() || !data.pointerDrag) return;
    if (!data.dragging) {
        const float threshold = static_cast<float>(pixelDragThreshold);
        // Squared lengths avoid a root: with a threshold of 10, a move of (6, 8) gives 36 + 64 =
        // 100 and just starts the drag.
        if (!data.useDragThreshold || (data.pressPosition - data.position).sqrMagnitude() >= threshold * threshold) {
            UiEvents::Execute<IBeginDragHandler>(data.pointerDrag, data, &IBeginDragHandler::OnBeginDrag);
            data.dragging = true;
        }
    }
    // When another object holds the press, that press ends here with an up event. An object that
    // takes both press and drag keeps the press and can still be clicked on release.
    if (data.dragging) {
        // Once dragging, the press is no longer a click.
        if (data.pointerPress != data.pointerDrag) {
            UiEvents::Execute<IPointerUpHandler>(data.pointerPress, data, &IPointerUpHandler::OnPointerUp);
            data.eligibleForClick = false;
            data.pointerPress = nullptr;
            data.rawPointerPress = nullptr;
        }
        UiEvents::Execute<IDragHandler>(data.pointerDrag, data, &IDragHandler::OnDrag);
    }
}

// Sends exits from the old entity upwards, then enters from the new one upwards, both stopping
// below their common ancestor. Going from C in B in A to D in A, C and B exit, D enters and A
// hears nothing. With a null newEnter there is no common ancestor, so the whole old chain exits.
void EventSystem::HandlePointerExitAndEnter(PointerEvent& data, const Ref<Entity>& newEnter)
{
    if (newEnter && data.pointerEnter == newEnter) return;
    auto root = CommonRoot(data.pointerEnter, newEnter);
    for (auto t = data.pointerEnter ? data.pointerEnter->transform() : nullptr; t; t = t->parent()) {
        if (root && t->entity() == root) break;
        UiEvents::Execute<IPointerExitHandler>(t->entity(), data, &IPointerExitHandler::OnPointerExit);
    }
    // Exit handlers still see the old entity in pointerEnter, enter handlers already the new one.
    data.pointerEnter = newEnter;
    for (auto t = newEnter ? newEnter->transform() : nullptr; t; t = t->parent()) {
        if (root && t->entity() == root) break;
        UiEvents::Execute<IPointerEnterHandler>(t->entity(), data, &IPointerEnterHandler::OnPointerEnter);
    }
}

}  // namespace engine
