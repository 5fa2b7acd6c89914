#pragma once
// What `truckcore play --report` writes: counts taken from the log and the frame loop.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/core/Log.h"

namespace truckcore {

// Counts log records by level and notes the frames the demo's milestones were logged at.
class PlayReportSink : public engine::LogSink {
public:
    void Write(const engine::LogRecord& record) override;

    std::array<long, 3> counts{};  // info, warning, error
    long socketMessages = 0;       // messages the scripts received from the game server
    std::string streamed = "{}";   // the scripts' own counts, a JSON object
    std::mutex mutex;
};

struct PlayReport {
    long frames = 0;
    double simulatedSeconds = 0;
    double wallSeconds = 0;
    double startupFrames = -1;   // frames until "Game"."OnInitOK" had run (-1: never)
    double startupSeconds = -1;  // wall seconds from launch to the same
    double steadyFramesPerSecond = 0;
    double drawCallsPerFrame = 0;       // after the start-up
    double instancedDrawsPerFrame = 0;  // of them, indirect instanced draws
    int instancedDrawsLastFrame = 0;    // the batches drawn once every load is done
    int objects = 0;                    // streamed objects of the demo world
    int peakShown = 0;
    double pathMetres = 0;
    std::string ToJson(PlayReportSink& sink) const;
};

}  // namespace truckcore
