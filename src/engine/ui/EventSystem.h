#pragma once
// The UI event system: every frame it reads the touches (or, without touches, the
// mouse) from engine::Input, finds what lies under each pointer through the enabled
// raycasters, and sends pointer enter / exit / down / up / click, begin-drag / drag /
// end-drag / drop and scroll events to the handlers of the objects hit.
//
// A press picks the object that takes the pointer's later events: the nearest object at
// or above the hit with a drag handler receives the drag; dragging begins once the
// pointer has moved pixelDragThreshold pixels from where it was pressed, and then the
// press no longer counts as a click.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

namespace engine {

class EventSystem : public Behaviour {
public:
    int pixelDragThreshold = 10;
    bool sendNavigationEvents = true;

    // The most recently enabled event system.
    static Ref<EventSystem> current();

    // Every hit under the pointer, top first.
    void RaycastAll(const PointerEvent& eventData, std::vector<RaycastResult>& results) const;
    // Whether the pointer (a finger id, or -1 for the mouse) is over a UI object.
    bool IsPointerOverEntity(int pointerId = -1) const;
    Ref<Entity> currentSelectedEntity() const { return selected_; }
    void SetSelectedEntity(const Ref<Entity>& go) { selected_ = go; }
    // The state of a pointer that is down or has been seen; null when unknown.
    std::shared_ptr<PointerEvent> GetPointerData(int pointerId) const;

    // One pass over the frame's input; Update runs it for the current event system.
    void Process();

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    std::string TypeName() const override { return "EventSystem"; }

private:
    std::shared_ptr<PointerEvent> Pointer(int id, bool& created);
    void Raycast(PointerEvent& data) const;
    bool ProcessTouches();
    void ProcessMouse();
    void ProcessPress(PointerEvent& data, bool pressed, bool released, bool isTouch);
    void ProcessMove(PointerEvent& data);
    void ProcessDrag(PointerEvent& data);
    void HandlePointerExitAndEnter(PointerEvent& data, const Ref<Entity>& newEnter);

    std::map<int, std::shared_ptr<PointerEvent>> pointers_;
    Ref<Entity> selected_;
};

}  // namespace engine
