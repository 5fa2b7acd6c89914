/*
 * Reads one wheel's settings once and writes them to the whole set on each frame. Start takes them
 * from the first collider that GetComponentsInChildren returns, so values given to the fields
 * beforehand are replaced as soon as a wheel is found. The wheel list is not gathered again, so a
 * collider added later is not tuned.
 */
#include "driving/CarProperty.h"

#include "engine/core/Entity.h"

using namespace engine;

void CarProperty::Start() { loadWheel(); }

void CarProperty::loadWheel()
{
    m_wheels = entity()->GetComponentsInChildren<WheelCollider>();
    // With no wheels the fields keep their values and Update's loop has nothing to visit.
    if (m_wheels.empty()) return;
    const auto& w = m_wheels.front();
    mass = w->mass;
    wheel_damping_rate = w->wheelDampingRate;
    suspension_distance = w->suspensionDistance;
    center = w->center;
    spring = w->suspensionSpring.spring;
    damper = w->suspensionSpring.damper;
    target_position = w->suspensionSpring.targetPosition;
    forward_extremum_slip = w->forwardFriction.extremumSlip;
    forward_extremum_value = w->forwardFriction.extremumValue;
    forward_asymptote_slip = w->forwardFriction.asymptoteSlip;
    forward_asymptote_value = w->forwardFriction.asymptoteValue;
    forward_stiffness = w->forwardFriction.stiffness;
    sideway_extremum_slip = w->sidewaysFriction.extremumSlip;
    sideway_extremum_value = w->sidewaysFriction.extremumValue;
    sideway_asymptote_slip = w->sidewaysFriction.asymptoteSlip;
    sideway_asymptote_value = w->sidewaysFriction.asymptoteValue;
    sideway_stiffness = w->sidewaysFriction.stiffness;
}

void CarProperty::Update()
{
    for (auto& w : m_wheels) {
        if (!w) continue;  // a wheel destroyed since start
        w->mass = mass;
        w->wheelDampingRate = wheel_damping_rate;
        w->suspensionDistance = suspension_distance;
        w->center = center;
        w->suspensionSpring = {spring, damper, target_position};
        // Each curve is copied, changed in its five members and stored back in one assignment. The
        // first wheel is written too, so a direct change to these settings on a collider lasts
        // only until the next Update.
        FrictionCurve f = w->forwardFriction;
        f.extremumSlip = forward_extremum_slip;
        f.extremumValue = forward_extremum_value;
        f.asymptoteSlip = forward_asymptote_slip;
        f.asymptoteValue = forward_asymptote_value;
        f.stiffness = forward_stiffness;
        w->forwardFriction = f;
        FrictionCurve s = w->sidewaysFriction;
        s.extremumSlip = sideway_extremum_slip;
        s.extremumValue = sideway_extremum_value;
        s.asymptoteSlip = sideway_asymptote_slip;
        s.asymptoteValue = sideway_asymptote_value;
        s.stiffness = sideway_stiffness;
        w->sidewaysFriction = s;
    }
}
