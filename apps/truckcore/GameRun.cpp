/*
 * Carries one run from its options to its frames. The constructor checks the options, sets up the
 * process-wide paths, log sinks, settings, scenes and signal handlers; Boot then enters the first
 * scene, and the caller repeats Frame until it returns false. Frame asks StartOverdue before it
 * steps the world, and that check notes what went wrong so that StartFailure can word it. Unless
 * the run is in real time, background work is held from the end of construction until destruction.
 */
#include "GameRun.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <thread>

#include "ExitCodes.h"
#include "bootstrap/GameManager.h"
#include "engine/core/Application.h"
#include "engine/core/PendingWork.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/render/gl/GlBackend.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/Places.h"

namespace truckcore {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Static because a signal handler has no object to reach; Frame polls it between steps and between
// slices of waiting.
std::atomic<bool> GameRun::stopRequested{false};

void ErrorList::Write(const engine::LogRecord& record)
{
    if (record.level != engine::LogLevel::Error) return;
    std::lock_guard lock(mutex_);
    ++count_;
    // The count goes on past kKept while the texts stop there, so after 25 errors count() is 25
    // and first() has the earliest 20.
    if (first_.size() < kKept) first_.push_back("frame " + std::to_string(record.frame) + ": " + record.text);
}

long ErrorList::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<std::string> ErrorList::first() const
{
    std::lock_guard lock(mutex_);
    return first_;
}

GameRun::GameRun(const GameOptions& options) : options_(options)
{
    if (options_.package.empty() && options_.dev.empty())
        throw CommandFailure(kExitUsage,
                             "give the game to play: --package PATH (an installed package: a zip with assets/ on "
                             "Android, else a folder with StreamingAssets/) or --dev DIR (a folder with lua/Main.lua)");
    if (!options_.package.empty() && !fs::exists(options_.package))
        throw CommandFailure(kExitBadInput, "no package at " + options_.package);
    if (!options_.dev.empty()) {
        dev_.emplace(options_.dev, options_.dataRoot);
        // The folder may choose its own data root, so the option is read back from it for the
        // steps below.
        options_.dataRoot = dev_->dataRoot();
    } else if (options_.dataRoot.empty()) {
        options_.dataRoot = "truckcore-data";
    }
    engine::Application::SetPersistentDataPath(fs::absolute(options_.dataRoot).lexically_normal().string());
    if (!options_.package.empty())
        engine::Application::SetDataPath(fs::absolute(options_.package).lexically_normal().string());

    // Added before the settings load, so that errors logged from there on are counted.
    engine::Log::AddSink(errors_);
    if (options_.console) engine::Log::AddSink(std::make_shared<engine::ConsoleLogSink>());
    if (!options_.log.empty())
        engine::Log::AddSink(std::make_shared<engine::JsonFileLogSink>(options_.log, options_.appendLog));
    LuaFramework::GameSettings::Load(options_.settings);
    // The option overrides the settings just loaded, and comes before the renderer, whose log line
    // reports the resulting size.
    if (options_.screenWidth > 0) engine::Screen::SetResolution(options_.screenWidth, options_.screenHeight);
    if (options_.render) InstallRenderer();
    // The places depend on the platform, a setting.
    if (!dev_) CheckDataRoot();
    fs::create_directories(options_.dataRoot);

    LuaFramework::GameScenes::Register();
    // Checked once the scenes are registered, and before the development folder is prepared, so a
    // mistyped scene name ends the run without that work.
    if (!engine::World::Instance().HasScene(options_.scene))
        throw CommandFailure(kExitUsage, "no scene '" + options_.scene + "': the game has the scene \"Loading\"");
    if (dev_) dev_->Prepare();

    std::signal(SIGINT, [](int) { stopRequested = true; });
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    // The last step on purpose: a constructor that throws runs no destructor, and an earlier hold
    // would then stay on for the whole process.
    if (!options_.realtime) engine::PendingWork::Hold(true);
}

GameRun::~GameRun() { engine::PendingWork::Hold(false); }

void ParseScreenSize(const std::string& text, GameOptions& options)
{
    constexpr int kMaxSide = 8192;
    const auto x = text.find('x');
    // Gives 0 for anything but a side of 1 to kMaxSide, which the caller turns into the usage
    // error. For "1280x720" the two calls give 1280 and 720; in "1280x720x2" the second one sees
    // "720x2" and gives 0.
    auto side = [&](std::string_view digits) {
        // At most five digits, so stoi gets 99999 at the largest and cannot overflow.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return 0;
        const int v = std::stoi(std::string(digits));
        return v <= kMaxSide ? v : 0;
    };
    const int w = x == std::string::npos ? 0 : side(std::string_view(text).substr(0, x));
    const int h = x == std::string::npos ? 0 : side(std::string_view(text).substr(x + 1));
    if (w <= 0 || h <= 0)
        throw CommandFailure(kExitUsage, "--size " + text +
                                             ": give the screen size as WIDTHxHEIGHT in pixels, each 1 to " +
                                             std::to_string(kMaxSide) + " (as 1280x720)");
    options.screenWidth = w;
    options.screenHeight = h;
}

void AddRenderOptions(CLI::App& command, GameOptions& options, std::string& size)
{
    command.add_flag("--render", options.render,
                     "Draw every frame with OpenGL 4.5 through EGL, with no display (a GPU's driver, or Mesa's "
                     "software rasteriser); fails with exit code 8 where no such device can be made");
    command.add_option("--size", size,
                       "The screen's size in pixels, WIDTHxHEIGHT (default: the settings' "
                       "screen_width and screen_height, 1280x720)");
}

// Every camera then draws into the screen or its render texture at its turn in the
// render pass; without it the pass only culls and records.
void GameRun::InstallRenderer() const
{
    // Only a missing device gets the exit code for it; other exceptions pass through unchanged.
    try {
        auto& gl = engine::GlBackend::Install();
        engine::Log::Info("render: " + gl.deviceName() + ", screen " + std::to_string(engine::Screen::width()) + "x" +
                          std::to_string(engine::Screen::height()));
    } catch (const engine::RenderDeviceUnavailable& e) {
        throw CommandFailure(kExitNoRenderDevice, std::string("--render: ") + e.what());
    }
}

// The first start extracts the package into a fresh data directory, deleting what is
// there. A data directory without the record of a start ("version.bin") was not made by
// the game: scripts put there by hand would be lost without a word.
void GameRun::CheckDataRoot() const
{
    const fs::path root = engine::Application::persistentDataPath();
    const fs::path data = LuaFramework::Places::DataDirectory();
    std::error_code ec;
    // Passes when an earlier start left its record, or when there is nothing to lose because the
    // data directory is absent or empty. File system errors go to ec, so they do not throw here.
    if (fs::exists(root / "version.bin", ec) || !fs::is_directory(data, ec) || fs::is_empty(data, ec)) return;
    throw CommandFailure(kExitBadInput, "the data root " + root.string() + " has files in " + data.string() +
                                            " but no game has started there (no version.bin): the first start "
                                            "would delete them. To play scripts of your own use --dev DIR; "
                                            "else move them away or give another --data-root");
}

void GameRun::Boot()
{
    // The real-time schedule starts here, so the time spent on setup does not count as frames
    // running late.
    nextFrame_ = Clock::now();
    LuaFramework::GameScenes::Boot(options_.scene);
}

// Changes state as it decides: errorFrame_, stoppedAtError_ and timedOut_ are what StartFailure
// reads. Once the game has started it is always false, so later errors do not end the run through
// here.
bool GameRun::StartOverdue()
{
    if (started()) return false;
    // Every step of the start waits for frames or for background work; an error stops it
    // for good. A short grace lets what the error did not stop reach the end.
    if (errors_->count() > 0 && engine::PendingWork::Outstanding().empty()) {
        // Zero means not yet noted. The grace counts from the frame where the error was first seen
        // with no work outstanding: noted at frame 100, the run is given up at frame 130.
        if (errorFrame_ == 0) errorFrame_ = frame();
        if (frame() - errorFrame_ >= kStartGraceFrames) return stoppedAtError_ = true;
    }
    if (options_.startTimeout <= 0) return false;
    // Measured from the construction of this object, so the setup and the boot use up part of the
    // time-out.
    timedOut_ = std::chrono::duration<double>(Clock::now() - launched_).count() > options_.startTimeout;
    return timedOut_;
}

bool GameRun::Frame()
{
    // The wait is cut in slices, so that an interrupt or an overdue start ends it.
    while (engine::PendingWork::holding() && !engine::PendingWork::Settle(std::chrono::milliseconds(100)))
        if (stopRequested || StartOverdue()) return false;
    // Asked again because the loop above does not run its body when nothing is held or the work
    // settles at once.
    if (stopRequested || StartOverdue()) return false;
    engine::World::Instance().Step(static_cast<float>(options_.fixedDt));
    if (options_.realtime) {
        // The target moves by one step from the previous target, not from now, so a slow frame is
        // made up by shorter sleeps after it and the average rate holds.
        nextFrame_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.fixedDt));
        std::this_thread::sleep_until(nextFrame_);
    }
    return true;
}

long GameRun::frame() const { return static_cast<long>(engine::Time::frameCount()); }

bool GameRun::started() const { return LuaFramework::GameManager::initialize; }

// The first cause that applies wins: an error that stopped the start, then the time-out, then an
// interrupt, and otherwise the caller simply ran out of frames.
std::string GameRun::StartFailure() const
{
    std::string why = "the start did not reach \"Game\".\"OnInitOK\"";
    if (stoppedAtError_) {
        why += ": it stopped at the error of frame " + std::to_string(errorFrame_);
    } else if (timedOut_) {
        why += " within " + std::to_string(static_cast<long>(options_.startTimeout)) + " s (--start-timeout)";
        auto waiting = engine::PendingWork::Outstanding();
        if (!waiting.empty()) why += "; still waiting for " + waiting.front();
    } else if (stopRequested) {
        why += " before the run was interrupted";
    } else {
        why += " in the " + std::to_string(frame()) + " frame(s) run";
    }
    return why;
}

}  // namespace truckcore
