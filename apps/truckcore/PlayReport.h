#pragma once
// What `truckcore play --report` writes: counts taken from the log and the frame loop.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Log.h"

namespace truckcore {

// Counts log records by level.
class PlayReportSink : public engine::LogSink {
public:
    void Write(const engine::LogRecord& record) override;

    std::array<long, 3> counts{};  // info, warning, error
    std::mutex mutex;
};

struct PlayReport {
    long frames = 0;
    double simulatedSeconds = 0;
    double wallSeconds = 0;
    double startupFrames = -1;   // frames until "Game"."OnInitOK" had run (-1: never)
    double startupSeconds = -1;  // wall seconds from launch to the same
    // From the scripts' start to the end of the world's first streamed frame (-1: none).
    double worldLoadFrames = -1;
    double worldLoadSeconds = -1;
    double steadyFramesPerSecond = 0;   // after the world's load (or the start-up, without a world)
    double drawCallsPerFrame = 0;       // the same frames
    double instancedDrawsPerFrame = 0;  // of them, indirect instanced draws
    int instancedDrawsLastFrame = 0;    // the batches drawn once every load is done
    int objects = 0;                    // objects of the scene's load controller
    int peakShown = 0;                  // of them shown at once, at most
    double pathMetres = 0;              // driven by the object tagged "car"
    nlohmann::ordered_json scripts = nlohmann::ordered_json::object();  // what "Game"."Report"() said
    nlohmann::ordered_json bundles = nlohmann::ordered_json::object();  // file -> loads, unloads, dependents
    nlohmann::ordered_json audio = nlohmann::ordered_json::object();    // event kind -> clip -> count
    long socketBytesReceived = 0;
    std::string ToJson(PlayReportSink& sink) const;
};

}  // namespace truckcore
