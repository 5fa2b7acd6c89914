/*
 * Turns the player's input into torque and grip on the wheels that Start gathers once from the
 * truck's second child. Each physics step sets the drag from the current speed, then steers, then
 * either drives or brakes: the brake button is read only while both axes are zero. Wheel order
 * matters, since indices 0 and 1 are the steered pair and brake with a different grip.
 */
#include "driving/CarMovement.h"

#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

using namespace engine;

void CarMovement::Start()
{
    wheelColliders.clear();
    if (auto holder = transform()->GetChild(1))
        wheelColliders = holder->entity()->GetComponentsInChildren<WheelCollider>();
    else
        Log::Warning("CarMovement on '" + name() + "' has no second child holding its wheel colliders");
    m_rigidbody = GetComponent<PhysicsBody>();
    // A lower centre of mass keeps the truck on its wheels in turns.
    if (m_rigidbody) m_rigidbody->SetCenterOfMass(m_rigidbody->centerOfMass() - Vector3(0, 0.2f, 0));
}

void CarMovement::FixedUpdate()
{
    // Drag grows linearly with speed: 60 units per second against a maxSpeed of 120 gives 0.5. A
    // maxSpeed below 1 leaves the drag alone, which also keeps zero out of the division.
    if (m_rigidbody && maxSpeed >= 1) m_rigidbody->SetDrag(m_rigidbody->velocity().magnitude() / maxSpeed);
    const float h = Input::GetAxis("Horizontal");
    const float v = Input::GetAxis("Vertical");
    MoveH(h);
    if (h != 0 || v != 0) {
        Move(h, v);
    } else {
        if (Input::GetButton("Fire1")) Brakes(true);
        if (Input::GetButtonUp("Fire1")) Brakes(false);
    }
}

void CarMovement::MoveH(float h)
{
    // Steering needs both front wheels; a truck with fewer cannot steer.
    if (wheelColliders.size() < 2) return;
    for (std::size_t i = 0; i < 2; ++i)
        if (auto& w = wheelColliders[i]) w->steerAngle = maxDigree * h;
}

void CarMovement::Move(float, float v)
{
    for (auto& w : wheelColliders) {
        if (!w) continue;
        w->brakeTorque = 0;
        w->motorTorque = MaxMotorTorque * v;
    }
}

void CarMovement::Brakes(bool isBrake)
{
    for (auto& w : wheelColliders) {
        if (!w) continue;
        w->motorTorque = 0;
        w->brakeTorque = isBrake ? 1000.0f : 0.0f;
    }
    refreshStiffness(isBrake);
}

void CarMovement::refreshStiffness(bool is_brake)
{
    for (std::size_t i = 0; i < wheelColliders.size(); ++i) {
        auto& w = wheelColliders[i];
        if (!w) continue;
        FrictionCurve curve = w->forwardFriction;
        // Releasing the brake sets 1, whatever stiffness the wheel had before.
        curve.stiffness = is_brake ? (i < 2 ? 5.0f : 10.0f) : 1.0f;
        w->forwardFriction = curve;
    }
}
