#include "PlayReport.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

namespace truckcore {

void PlayReportSink::Write(const engine::LogRecord& record)
{
    std::lock_guard lock(mutex);
    counts[static_cast<std::size_t>(record.level) < counts.size() ? static_cast<std::size_t>(record.level) : 2]++;
    if (record.text.rfind("demo: socket message ", 0) == 0) ++socketMessages;
    static constexpr std::string_view kCounts = "demo: counts ";
    if (record.text.rfind(kCounts, 0) == 0) {
        // Kept only when it is a JSON object: the report stays valid JSON.
        auto j = nlohmann::json::parse(record.text.substr(kCounts.size()), nullptr, false);
        if (j.is_object()) streamed = j.dump();
    }
}

std::string PlayReport::ToJson(PlayReportSink& sink) const
{
    std::lock_guard lock(sink.mutex);
    nlohmann::ordered_json j;
    auto round = [](double v, double per) { return std::round(v * per) / per; };
    j["frames"] = frames;
    j["simulatedSeconds"] = round(simulatedSeconds, 1000);
    j["wallSeconds"] = round(wallSeconds, 1000);
    j["startupFrames"] = static_cast<long>(startupFrames);
    j["startupSeconds"] = round(startupSeconds, 1000);
    j["steadyFramesPerSecond"] = round(steadyFramesPerSecond, 10);
    j["drawCallsPerFrame"] = round(drawCallsPerFrame, 100);
    j["instancedDrawsPerFrame"] = round(instancedDrawsPerFrame, 100);
    j["instancedDrawsLastFrame"] = instancedDrawsLastFrame;
    j["objects"] = objects;
    j["peakShown"] = peakShown;
    j["pathMetres"] = round(pathMetres, 10);
    j["scripts"] = nlohmann::json::parse(sink.streamed);
    j["socketMessages"] = sink.socketMessages;
    j["log"] = {{"info", sink.counts[0]}, {"warning", sink.counts[1]}, {"error", sink.counts[2]}};
    return j.dump(2) + "\n";
}

}  // namespace truckcore
