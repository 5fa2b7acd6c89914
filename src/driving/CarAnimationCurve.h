#pragma once
// Holds a curve set in the scene; nothing reads it at run time.
#include "engine/math/AnimationCurve.h"
#include "engine/core/Behaviour.h"

class CarAnimationCurve : public engine::Behaviour {
public:
    engine::AnimationCurve m_curve;
};
