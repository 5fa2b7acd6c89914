/*
 * Stamps a message with the current frame number and game time and passes the record to the sinks
 * registered in the current context. One mutex guards that context's sink list and stays held
 * while the sinks write, so they get records one at a time and in the same order. The sinks here
 * print to the console, write JSON lines to a file, or keep records in memory for later queries.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/core/Time.h"

namespace engine {

std::string_view LogLevelName(LogLevel level)
{
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void ConsoleLogSink::Write(const LogRecord& r)
{
    auto& os = r.level == LogLevel::Info ? std::cout : std::cerr;
    os << '[' << LogLevelName(r.level) << "] " << r.text << '\n';
    os.flush();
}

JsonFileLogSink::JsonFileLogSink(const std::string& path, bool append)
    : out_(path, std::ios::out | (append ? std::ios::app : std::ios::trunc))
{
    // A failed open only sets the stream's state; without this check the records would be lost
    // silently.
    if (!out_) throw IOException("cannot open log file " + path);
}

void JsonFileLogSink::Write(const LogRecord& r)
{
    // Ordered, so the keys come out as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json j;
    j["frame"] = r.frame;
    // Game time, so a run at a fixed delta writes the same lines every time; rounded to
    // the microsecond, as float sums carry noise below it.
    j["time"] = std::round(r.time * 1e6) / 1e6;
    j["level"] = LogLevelName(r.level);
    j["text"] = r.text;
    // Texts from the outside may hold bytes that are not UTF-8; keep them visible.
    out_ << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out_.flush();
}

void CaptureLogSink::Write(const LogRecord& r)
{
    std::lock_guard lock(mutex_);
    records_.push_back(r);
}

std::vector<LogRecord> CaptureLogSink::Records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> CaptureLogSink::Texts(LogLevel level) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.level == level) out.push_back(r.text);
    return out;
}

// Matches a record's whole text, not a part of it: "door" does not find "door opened".
bool CaptureLogSink::Contains(std::string_view text) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& r) { return r.text == text; });
}

void CaptureLogSink::Clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

namespace {
struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
};
LogState& State() { return engine::Context::Current().Get<LogState>(); }
}  // namespace

void Log::Write(LogLevel level, std::string_view text)
{
    LogRecord r{Time::frameCount(), Time::frameTime(), level, std::string(text)};
    auto& s = State();
    // Held while the sinks run, so a sink must not log or change this sink list from its Write:
    // the mutex is not recursive.
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->Write(r);
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::AddSink(std::shared_ptr<LogSink> sink)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Compares pointers and drops every entry of this sink, even if it was added twice; an unknown
    // sink changes nothing.
    std::erase(s.sinks, sink);
}

void Log::ClearSinks()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
}

std::shared_ptr<CaptureLogSink> Log::Capture()
{
    auto sink = std::make_shared<CaptureLogSink>();
    // The list shares ownership, so the sink goes on collecting until it is removed, even if the
    // caller drops the result.
    AddSink(sink);
    return sink;
}

}  // namespace engine
