/*
 * Turns one run's figures into indented JSON, with a tally of log records beside them. Write adds
 * to the sink's three counters as records arrive, and ToJson reads them under the same mutex, so
 * the three log counts belong to one moment.
 */
#include "PlayReport.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace truckcore {

void PlayReportSink::Write(const engine::LogRecord& record)
{
    std::lock_guard lock(mutex);
    // A level past the last slot counts as an error: 3 would land in slot 2 instead of outside the
    // array.
    counts[static_cast<std::size_t>(record.level) < counts.size() ? static_cast<std::size_t>(record.level) : 2]++;
}

std::string PlayReport::ToJson(PlayReportSink& sink) const
{
    std::lock_guard lock(sink.mutex);
    nlohmann::ordered_json j;
    // With per = 1000, 12.34567 becomes 12.346; the -1 that means "never" stays -1.
    auto round = [](double v, double per) { return std::round(v * per) / per; };
    j["frames"] = frames;
    j["simulatedSeconds"] = round(simulatedSeconds, 1000);
    j["wallSeconds"] = round(wallSeconds, 1000);
    j["startupFrames"] = static_cast<long>(startupFrames);
    j["startupSeconds"] = round(startupSeconds, 1000);
    j["worldLoadFrames"] = static_cast<long>(worldLoadFrames);
    j["worldLoadSeconds"] = round(worldLoadSeconds, 1000);
    j["steadyFramesPerSecond"] = round(steadyFramesPerSecond, 10);
    j["drawCallsPerFrame"] = round(drawCallsPerFrame, 100);
    j["instancedDrawsPerFrame"] = round(instancedDrawsPerFrame, 100);
    j["instancedDrawsLastFrame"] = instancedDrawsLastFrame;
    j["objects"] = objects;
    j["peakShown"] = peakShown;
    j["pathMetres"] = round(pathMetres, 10);
    j["scripts"] = scripts;
    j["bundles"] = bundles;
    j["audio"] = audio;
    j["socketBytesReceived"] = socketBytesReceived;
    j["log"] = {{"info", sink.counts[0]}, {"warning", sink.counts[1]}, {"error", sink.counts[2]}};
    return j.dump(2) + "\n";
}

}  // namespace truckcore
