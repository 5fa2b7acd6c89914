#include "PlayReport.h"

#include <cstdio>
#include <sstream>

namespace truckcore {

void PlayReportSink::Write(const engine::LogRecord& record)
{
    std::lock_guard lock(mutex);
    counts[static_cast<std::size_t>(record.level) < counts.size() ? static_cast<std::size_t>(record.level) : 2]++;
    if (record.text.rfind("demo: socket message ", 0) == 0) ++socketMessages;
    if (record.text.rfind("加载>>", 0) == 0) ++updateDownloads;
}

std::string PlayReport::ToJson(PlayReportSink& sink) const
{
    std::lock_guard lock(sink.mutex);
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "{\n  \"frames\": %ld,\n  \"simulatedSeconds\": %.3f,\n  \"wallSeconds\": %.3f,\n"
                  "  \"startupFrames\": %.0f,\n  \"startupSeconds\": %.3f,\n  \"steadyFramesPerSecond\": %.1f,\n"
                  "  \"updateDownloads\": %ld,\n  \"socketMessages\": %ld,\n"
                  "  \"log\": {\"info\": %ld, \"warning\": %ld, \"error\": %ld}\n}\n",
                  frames, simulatedSeconds, wallSeconds, startupFrames, startupSeconds, steadyFramesPerSecond,
                  sink.updateDownloads, sink.socketMessages, sink.counts[0], sink.counts[1], sink.counts[2]);
    return buf;
}

}  // namespace truckcore
