/*
 * Binds each component class to a name string, and chosen public members to field names, in the
 * one shared registry. The strings are what templates refer to, so a C++ member can be renamed
 * freely while its string must stay. RegisterWorldTypes is called last to add the road world's
 * classes.
 */
#include "driving/DrivingTypes.h"

#include "driving/CarAnimationCurve.h"
#include "driving/CarMovement.h"
#include "driving/CarProperty.h"
#include "driving/Follow.h"
#include "driving/IsRenderByCamera.h"
#include "driving/PlayerView.h"
#include "driving/Wheel.h"
#include "driving/WorldTypes.h"
#include "engine/core/TypeRegistry.h"

using namespace engine;

void RegisterDrivingTypes()
{
    auto& r = TypeRegistry::Instance();
    // MaxMotorTorque is private and has no entry here, so the registry does not carry it and a
    // truck starts with 500.
    r.Register<CarMovement>("CarMovement")
        .Field("maxDigree", &CarMovement::maxDigree)
        .Field("maxSpeed", &CarMovement::maxSpeed);
    r.Register<CarProperty>("CarProperty")
        .Field("mass", &CarProperty::mass)
        .Field("wheel_damping_rate", &CarProperty::wheel_damping_rate)
        .Field("suspension_distance", &CarProperty::suspension_distance)
        .Field("center", &CarProperty::center)
        .Field("spring", &CarProperty::spring)
        .Field("damper", &CarProperty::damper)
        .Field("target_position", &CarProperty::target_position)
        .Field("forward_extremum_slip", &CarProperty::forward_extremum_slip)
        .Field("forward_extremum_value", &CarProperty::forward_extremum_value)
        .Field("forward_asymptote_slip", &CarProperty::forward_asymptote_slip)
        .Field("forward_asymptote_value", &CarProperty::forward_asymptote_value)
        .Field("forward_stiffness", &CarProperty::forward_stiffness)
        .Field("sideway_extremum_slip", &CarProperty::sideway_extremum_slip)
        .Field("sideway_extremum_value", &CarProperty::sideway_extremum_value)
        .Field("sideway_asymptote_slip", &CarProperty::sideway_asymptote_slip)
        .Field("sideway_asymptote_value", &CarProperty::sideway_asymptote_value)
        .Field("sideway_stiffness", &CarProperty::sideway_stiffness);
    r.Register<Wheel>("Wheel").Field("wheelCollider", &Wheel::wheelCollider);
    // Known by name only: m_curve has no field entry.
    r.Register<CarAnimationCurve>("CarAnimationCurve");
    // Needs no fields, because Start finds the truck by its tag and sets the offset itself.
    r.Register<Follow>("Follow");
    r.Register<PlayerView>("PlayerView");
    r.Register<IsRenderByCamera>("IsRenderByCamera");
    RegisterWorldTypes();
}
