#pragma once
// A visible wheel: each physics step it turns to its collider's steering and spin. Its
// position is left alone.
#include "engine/core/Behaviour.h"
#include "engine/physics/WheelCollider.h"

class Wheel : public engine::Behaviour {
public:
    engine::Ref<engine::WheelCollider> wheelCollider;

private:
    void FixedUpdate() override;

    // Accumulated spin angle in degrees, never wrapped.
    float speed = 0;
};
