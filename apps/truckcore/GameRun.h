#pragma once
// One run of the game in this process, as `play` and `test` make it: the places, the log's
// sinks, the settings, the boot, and the frame loop. At a fixed delta the loop holds the
// ends of background work (engine::PendingWork) and settles them between frames, so a run
// gives the same frames, and the same log, every time.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DevFolder.h"
#include "engine/core/Log.h"

namespace CLI {
class App;
}

namespace truckcore {

struct GameOptions {
    std::string package;   // the installed package, or
    std::string dev;       // a development folder (see DevFolder.h)
    std::string dataRoot;  // empty: "truckcore-data", or the development folder's own
    std::string settings;
    std::string log;         // JSON lines
    bool appendLog = false;  // add to the log instead of starting it anew
    std::string scene = "Loading";
    double fixedDt = 1.0 / 60.0;
    bool realtime = false;
    double startTimeout = 60;               // wall seconds until "Game"."OnInitOK" (0: no limit)
    bool console = true;                    // the log on standard output and error
    bool render = false;                    // draw every frame with OpenGL (engine/render/gl)
    int screenWidth = 0, screenHeight = 0;  // the screen's size (0: the settings')
};

// "WIDTHxHEIGHT" into the options' screen size; CommandFailure (usage) for a bad value.
void ParseScreenSize(const std::string& text, GameOptions& options);
// --render and --size WxH, as play and test take them; `size` for ParseScreenSize.
void AddRenderOptions(CLI::App& command, GameOptions& options, std::string& size);

// The errors a run logged, the first of them kept for the summary.
class ErrorList : public engine::LogSink {
public:
    void Write(const engine::LogRecord& record) override;
    long count() const;
    // "frame N: text" lines, at most kKept.
    std::vector<std::string> first() const;
    static constexpr std::size_t kKept = 20;

private:
    mutable std::mutex mutex_;
    long count_ = 0;
    std::vector<std::string> first_;
};

class GameRun {
public:
    // Sets up everything before the boot. Throws CommandFailure for a run that cannot
    // start: no game given, a package or folder that is not there, a data root that
    // another kind of run made, an unknown first scene.
    explicit GameRun(const GameOptions& options);
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    void Boot();
    // Runs the next frame. First, at a fixed delta, settles the background work begun so
    // far. False (and no frame) when the run must end: interrupted, or the start has not
    // come within the time-out, or an error stopped it.
    bool Frame();

    // The frame the last Frame() ran (0 before the first).
    long frame() const;
    // "Game"."OnInitOK" has run.
    bool started() const;
    // Why the start did not come, for the message of a run that ends without it.
    std::string StartFailure() const;
    ErrorList& errors() { return *errors_; }
    DevelopmentFolder* development() { return dev_ ? &*dev_ : nullptr; }
    const GameOptions& options() const { return options_; }

    // Set by SIGINT and SIGTERM.
    static std::atomic<bool> stopRequested;

private:
    // The start will not come: the time-out has passed, or an error stopped it (noted).
    bool StartOverdue();
    void CheckDataRoot() const;
    void InstallRenderer() const;

    GameOptions options_;
    std::chrono::steady_clock::time_point launched_ = std::chrono::steady_clock::now();
    std::optional<DevelopmentFolder> dev_;
    std::shared_ptr<ErrorList> errors_ = std::make_shared<ErrorList>();
    std::chrono::steady_clock::time_point nextFrame_;
    bool timedOut_ = false;
    // Frames after an error, with no background work left, before the start counts as
    // stopped by it.
    static constexpr long kStartGraceFrames = 30;
    long errorFrame_ = 0;
    bool stoppedAtError_ = false;
};

}  // namespace truckcore
