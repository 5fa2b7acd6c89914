/*
 * Builds the visible rotation from the collider's rotation, the spin so far and the steering
 * angle, then advances the spin.
 */
#include "driving/Wheel.h"

#include "engine/core/Time.h"
#include "engine/core/Transform.h"

using namespace engine;

void Wheel::FixedUpdate()
{
    if (!wheelCollider) return;
    transform()->SetRotation(wheelCollider->transform()->rotation() *
                             Quaternion::Euler(speed, wheelCollider->steerAngle, 0));
    speed += Time::fixedDeltaTime() * (wheelCollider->rpm() * 360 / 180);
}
