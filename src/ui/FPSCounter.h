#pragma once
// Shows the frame rate on screen and in the log: the mean of the per-frame rates over
// each interval of real time.
#include <cstdint>
#include <functional>

#include "engine/core/Behaviour.h"

class FPSCounter : public engine::Behaviour {
public:
    float updateInterval = 1.0f;
    float accum = 0;
    float frames = 0;
    float timeleft = 0;
    float fps = 15.0f;
    float lastSample = 0;
    float gotIntervals = 0;
    // Seconds of real time since start-up; the engine's wall clock unless replaced.
    std::function<float()> realtime;

    void Start() override;
    void Update() override;
    void OnGUI() override;

    std::string TypeName() const override { return "FPSCounter"; }

private:
    float Now() const;
    std::int64_t startFrame_ = -1;
};
