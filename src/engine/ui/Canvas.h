#pragma once
// The root of a UI tree. A root canvas in screen space lays its own rectangle out over
// the screen (or over its camera's view at planeDistance) every frame, so the elements
// below it are positioned in screen terms; a world-space canvas is placed like any
// other scene object.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

namespace engine {

class Camera;
class RectTransform;

enum class RenderMode : int { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera;
    float planeDistance = 100.0f;
    int sortingOrder = 0;
    bool overrideSorting = false;

    // Canvas units per screen pixel; a canvas scaler on the same object sets it.
    float scaleFactor() const { return scaleFactor_; }
    void SetScaleFactor(float f);

    Ref<RectTransform> rectTransform() const;
    // No enabled canvas above it.
    bool isRootCanvas() const;
    Ref<Canvas> rootCanvas() const;
    // The camera whose view the canvas covers: none for an overlay canvas (or a
    // screen-space camera canvas without a camera).
    Ref<Camera> screenCamera() const;

    // Lays a root screen-space canvas out for the current screen or camera.
    void UpdateLayout();
    // Every enabled canvas, in the order they were enabled.
    static std::vector<Ref<Canvas>> enabledCanvases();
    static void ForceUpdateCanvases();
    // The nearest enabled canvas at or above the object.
    static Ref<Canvas> Of(const Ref<Entity>& go);
    // The camera through which a UI element is seen, as the event system's raycasts use
    // it: none for an overlay canvas (screen pixels are world units), the canvas's camera
    // otherwise (the main camera for a world-space canvas without one).
    static Ref<Camera> CameraFor(const Ref<Entity>& go);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override { UpdateLayout(); }
    void LateUpdate() override { UpdateLayout(); }

    std::string TypeName() const override { return "Canvas"; }

private:
    float scaleFactor_ = 1.0f;
};

}  // namespace engine
