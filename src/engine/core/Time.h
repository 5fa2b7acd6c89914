#pragma once
#include <cstdint>

namespace engine {

// Simulated time of the frame loop. The caller of World::Step gives each frame's delta;
// only realtimeSinceStartup reads the wall clock.
class Time {
public:
    static float deltaTime();
    static float unscaledDeltaTime();
    static float time();
    static double timeAsDouble();
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    static float fixedTime();
    static float timeScale();
    static void SetTimeScale(float scale);
    static std::int64_t frameCount();
    // The game time at the start of the frame under way; safe from any thread.
    static double frameTime();
    static float realtimeSinceStartup();
    static bool inFixedTimeStep();
    // True while end-of-frame routines are being resumed.
    static bool inEndOfFrame();
};

}  // namespace engine
