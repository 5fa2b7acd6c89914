#pragma once
// Raycasters find what lies under a pointer for the event system. The graphic raycaster
// of a canvas tests the canvas's graphics: those that are drawn and are raycast targets,
// whose rectangle holds the point, that face the viewer and whose filters agree.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

namespace engine {

class Camera;
class Canvas;

class Raycaster : public Behaviour {
public:
    // Appends the hits under the pointer, nearest (drawn last) first.
    virtual void Raycast(const PointerEvent& eventData, std::vector<RaycastResult>& results) = 0;
    virtual Ref<Camera> eventCamera() const = 0;
    // Overlay canvases are above everything else.
    virtual bool isOverlay() const { return false; }
    virtual int sortingOrder() const { return 0; }

    // Every enabled raycaster, in the order they were enabled.
    static std::vector<Ref<Raycaster>> all();

    void OnEnable() override;
    void OnDisable() override;
};

class UiRaycaster : public Raycaster {
public:
    bool ignoreReversedGraphics = true;

    void Raycast(const PointerEvent& eventData, std::vector<RaycastResult>& results) override;
    Ref<Camera> eventCamera() const override;
    bool isOverlay() const override;
    int sortingOrder() const override;

    std::string TypeName() const override { return "UiRaycaster"; }

private:
    Ref<Canvas> canvas() const;
};

}  // namespace engine
