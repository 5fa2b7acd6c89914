#pragma once
// The chase camera: trails the truck (the scene object tagged "car") from a point behind
// and above it in the truck's own axes, closing a share of the gap every frame, and keeps
// looking at a point just above the truck.
#include "engine/core/Behaviour.h"
#include "engine/core/Transform.h"

class Follow : public engine::Behaviour {
private:
    void Start() override;
    void LateUpdate() override;

    engine::Ref<engine::Transform> carTransform;
    // The camera's target point in the truck's local space.
    engine::Vector3 offset;
};
