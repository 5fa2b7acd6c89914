#pragma once
// Speed data of the road world, set in the scene and read and written by the scripts.
#include "engine/core/Behaviour.h"

// The speed limit of a stretch of road.
class SpeedLimit : public engine::Behaviour {
public:
    int limit = 80;
};

// A zone in which the truck has to slow down to LimitSpeed.
class BrakeZone : public engine::Behaviour {
public:
    float LimitSpeed = 25;
};

// The limit of a road and whether the road is an expressway.
class Limit : public engine::Behaviour {
public:
    float limit_speed = 80;
    bool isExpressway = true;
};
