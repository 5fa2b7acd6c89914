#pragma once
// Zooms and pans an element with two fingers: the scale follows the ratio of the finger
// distance to the distance when the pinch began, and the element moves so that the
// content under the fingers stays under them.
#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

namespace engine {
class RectTransform;
}

class UiPinchZoom : public engine::Behaviour {
public:
    float MaxScale = 3.0f;
    float MinScale = 1.2f;

    void Start() override;
    void Update() override { CheckMovingForMobile(); }
    void CheckMovingForMobile();
    // A screen point in rT's local rectangle coordinates, through the camera the
    // element's canvas is seen by.
    engine::Vector2 ScreenToAnchorPosition(engine::Vector2 pos, const engine::Ref<engine::RectTransform>& rT) const;

    std::string TypeName() const override { return "UiPinchZoom"; }

private:
    engine::Vector2 _start1, _start2;
    engine::Vector3 _touchScale;
    float _touchLength = 0;
    engine::Vector2 _priorPoint1, _priorPoint2;
    int _priorInputCount = 0;
    engine::Ref<engine::RectTransform> _t;
};
