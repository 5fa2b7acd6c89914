#pragma once
// The engine's log: three levels, any number of sinks. Safe to call from any thread.
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogRecord {
    std::int64_t frame = 0;
    double time = 0;  // game seconds (Time::frameTime)
    LogLevel level = LogLevel::Info;
    std::string text;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogRecord& record) = 0;
};

// "[info] text" lines on standard output; warnings and errors on standard error.
class ConsoleLogSink : public LogSink {
public:
    void Write(const LogRecord& record) override;
};

// One JSON object per record and line: {"frame": N, "time": S, "level": "...", "text": "..."}
// with S the game time in seconds. Appending adds to a log that earlier runs began.
class JsonFileLogSink : public LogSink {
public:
    explicit JsonFileLogSink(const std::string& path, bool append = false);
    void Write(const LogRecord& record) override;

private:
    std::ofstream out_;
};

// Keeps every record, for tests and for the player's report.
class CaptureLogSink : public LogSink {
public:
    void Write(const LogRecord& record) override;
    std::vector<LogRecord> Records() const;
    std::vector<std::string> Texts(LogLevel level) const;
    bool Contains(std::string_view text) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

class Log {
public:
    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    static void ClearSinks();
    // Convenience for tests: installs and returns a capture sink.
    static std::shared_ptr<CaptureLogSink> Capture();
};

}  // namespace engine
