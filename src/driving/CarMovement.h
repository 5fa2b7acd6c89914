#pragma once
// The truck's driving: each physics step it turns the player's virtual axes into steering
// on the two front wheels, all-wheel motor torque, braking and a speed-dependent drag.
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/WheelCollider.h"

class CarMovement : public engine::Behaviour {
public:
    // Steering angle at full deflection, degrees.
    float maxDigree = 30;
    // Speed (world units per second) at which the drag coefficient reaches 1.
    float maxSpeed = 120;

private:
    void Start() override;
    void FixedUpdate() override;
    void MoveH(float h);
    void Move(float h, float v);
    void Brakes(bool isBrake);
    void refreshStiffness(bool is_brake);

    // Under the truck's second child, in hierarchy order; 0 and 1 steer.
    std::vector<engine::Ref<engine::WheelCollider>> wheelColliders;
    float MaxMotorTorque = 500;
    engine::Ref<engine::PhysicsBody> m_rigidbody;
};
