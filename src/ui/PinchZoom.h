#pragma once
// Zooms the content of a scroll view with two fingers or the mouse wheel, between two
// scale limits, about the fingers' midpoint (or the pointer) while the content is larger
// than its viewport and about its centre otherwise. Single-finger drags go on to the
// scroll view; two-finger drags do not, so a pinch does not also scroll.
#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

namespace engine {
class RectTransform;
class ScrollView;
}  // namespace engine

class PinchZoom : public engine::Behaviour,
                  public engine::IBeginDragHandler,
                  public engine::IDragHandler,
                  public engine::IEndDragHandler {
public:
    float zoomSpeedPinch = 0.001f;
    float zoomSpeedMouseScrollWheel = 0.05f;
    float zoomMin = 1.2f;
    float zoomMax = 2.5f;
    engine::Ref<engine::ScrollView> scrollRect;
    // Zooming runs only while this is 1.
    int type = 1;

    void Awake() override;
    void LateUpdate() override;
    void OnBeginDrag(engine::PointerEvent& eventData) override;
    void OnDrag(engine::PointerEvent& eventData) override;
    void OnEndDrag(engine::PointerEvent& eventData) override;

    std::string TypeName() const override { return "PinchZoom"; }

private:
    void Zoom();
    engine::Ref<engine::RectTransform> rectTransform;
};
