#pragma once
// Keeps every wheel collider of the truck on one set of suspension and tyre settings:
// at start the settings are read from the first wheel, then written to all wheels every
// frame (so editing a field retunes every wheel).
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/physics/WheelCollider.h"

class CarProperty : public engine::Behaviour {
public:
    float mass = 50;
    float wheel_damping_rate = 0.25f;
    float suspension_distance = 0.3f;
    engine::Vector3 center;
    float spring = 25000;
    float damper = 2000;
    float target_position = 0.2f;
    float forward_extremum_slip = 0.4f;
    float forward_extremum_value = 1;
    float forward_asymptote_slip = 0.8f;
    float forward_asymptote_value = 0.5f;
    float forward_stiffness = 1;
    float sideway_extremum_slip = 0.2f;
    float sideway_extremum_value = 1;
    float sideway_asymptote_slip = 0.5f;
    float sideway_asymptote_value = 0.75f;
    float sideway_stiffness = 1;

private:
    void Start() override;
    void Update() override;
    void loadWheel();

    std::vector<engine::Ref<engine::WheelCollider>> m_wheels;
};
