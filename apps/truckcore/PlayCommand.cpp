// truckcore play: boots the engine, runs the start-up order and then frames.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

#include "Command.h"
#include "DemoWorld.h"
#include "DownloadProgress.h"
#include "PlayReport.h"
#include "bootstrap/GameManager.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/StoredSettings.h"
#include "engine/render/RenderSystem.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/ScriptHost.h"

namespace truckcore {
namespace {

std::atomic<bool> g_stop{false};

struct PlayOptions {
    std::string package;
    std::string dataRoot = "truckcore-data";
    std::string settings;
    std::string log;
    std::string scene = "Loading";
    long frames = 0;
    double fixedDt = 1.0 / 60.0;
    bool realtime = false;
    std::string report;
    bool autopilot = false;
    long paceStartupMs = 0;
    bool demoWorld = false;
    float loopRadius = 150;
    float detectorSide = 120;
    std::string map;
    int mapSize = 512;
};

using Clock = std::chrono::steady_clock;

// The places, the log's sinks, the settings and the signals of a run; the sink that counts
// the log's records for the report.
std::shared_ptr<PlayReportSink> SetUpRun(const PlayOptions& o)
{
    namespace fs = std::filesystem;
    fs::create_directories(o.dataRoot);
    engine::Application::SetPersistentDataPath(fs::absolute(o.dataRoot).lexically_normal().string());
    if (!o.package.empty()) engine::Application::SetDataPath(fs::absolute(o.package).lexically_normal().string());

    auto counts = std::make_shared<PlayReportSink>();
    engine::Log::AddSink(counts);
    engine::Log::AddSink(std::make_shared<engine::ConsoleLogSink>());
    if (!o.log.empty()) engine::Log::AddSink(std::make_shared<engine::JsonFileLogSink>(o.log));

    LuaFramework::GameSettings::Load(o.settings);
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    return counts;
}

// The report's figures that the frame loop gathers: when the scripts started, and the
// draws of every frame after that.
struct FrameTally {
    Clock::time_point launched;
    Clock::time_point steadyFrom = launched;
    long steadyFrame = 0;
    double drawCalls = 0, instancedDraws = 0;

    void CountDraws(PlayReport& report)
    {
        if (report.startupFrames < 0) return;
        report.instancedDrawsLastFrame = 0;
        for (auto& d : engine::RenderSystem::Instance().draws()) {
            drawCalls += 1;
            if (d.kind == engine::DrawKind::MeshInstancedIndirect) {
                instancedDraws += 1;
                ++report.instancedDrawsLastFrame;
            }
        }
    }
    // True on the frame the scripts' start is first seen.
    bool NoteStart(long frame, PlayReport& report)
    {
        if (report.startupFrames >= 0 || !LuaFramework::GameManager::initialize) return false;
        report.startupFrames = static_cast<double>(frame + 1);
        steadyFrom = Clock::now();
        report.startupSeconds = std::chrono::duration<double>(steadyFrom - launched).count();
        steadyFrame = frame + 1;
        return true;
    }
    void Finish(long frames, double fixedDt, PlayReport& report) const
    {
        const auto ended = Clock::now();
        report.frames = frames;
        report.simulatedSeconds = static_cast<double>(frames) * fixedDt;
        report.wallSeconds = std::chrono::duration<double>(ended - launched).count();
        const double steadySeconds = std::chrono::duration<double>(ended - steadyFrom).count();
        if (report.startupFrames >= 0 && steadySeconds > 0)
            report.steadyFramesPerSecond = static_cast<double>(frames - steadyFrame) / steadySeconds;
        if (frames > steadyFrame && report.startupFrames >= 0) {
            report.drawCallsPerFrame = drawCalls / static_cast<double>(frames - steadyFrame);
            report.instancedDrawsPerFrame = instancedDraws / static_cast<double>(frames - steadyFrame);
        }
    }
};

void PaceFrame(const PlayOptions& o, Clock::time_point& next)
{
    // The start-up waits on the network and on worker threads: frames that run faster than
    // those would pass the whole run before the scripts start.
    if (o.paceStartupMs > 0 && !LuaFramework::GameManager::initialize)
        std::this_thread::sleep_for(std::chrono::milliseconds(o.paceStartupMs));
    if (o.realtime) {
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.fixedDt));
        std::this_thread::sleep_until(next);
    }
}

int RunPlay(const PlayOptions& o)
{
    FrameTally tally{Clock::now()};
    auto counts = SetUpRun(o);
    // Download progress on the terminal, redrawn in place when it is one.
    auto progress = DownloadProgress::Attach(std::cerr, ::isatty(STDERR_FILENO) != 0);
    LuaFramework::GameScenes::Boot(o.scene);
    auto& world = engine::World::Instance();
    auto next = Clock::now();
    PlayReport report;
    long frame = 0;
    std::unique_ptr<DemoWorld> demo;
    long handOverFrame = -1;
    for (; !g_stop && (o.frames == 0 || frame < o.frames); ++frame) {
        if (o.autopilot) {
            if (demo) {
                demo->Drive();
            } else {
                // Without the demo's loop: full throttle and a slow weave.
                const double t = static_cast<double>(frame) * o.fixedDt;
                engine::Input::SetAxis("Vertical", 1.0f);
                engine::Input::SetAxis("Horizontal", static_cast<float>(0.3 * std::sin(t * 0.5)));
            }
        }
        world.Step(static_cast<float>(o.fixedDt));
        tally.CountDraws(report);
        if (demo) {
            if (frame == handOverFrame) demo->HandOver();
            demo->Sample(frame);
        }
        if (tally.NoteStart(frame, report) && o.demoWorld) {
            // The scene data is read when its component starts: the next frame.
            demo = std::make_unique<DemoWorld>(o.loopRadius, engine::Vector3(o.detectorSide, 60, o.detectorSide));
            demo->Build();
            handOverFrame = frame + 1;
        }
        PaceFrame(o, next);
    }
    engine::StoredSettings::Save();
    progress->Finish();
    tally.Finish(frame, o.fixedDt, report);
    if (demo) {
        // The scripts print their own counts (shown, hidden, bundles) into the log.
        LuaFramework::ScriptHost::Call("Game", "Report");
        report.objects = demo->objectCount();
        report.peakShown = demo->peakShown();
        report.pathMetres = demo->pathMetres();
        if (!o.map.empty()) demo->WriteMap(o.map, o.mapSize);
    }
    if (!o.report.empty()) engine::WriteFileAtomically(o.report, report.ToJson(*counts));
    return 0;
}

CommandRegistration play("play", [](CLI::App& app) -> std::function<int()> {
    auto opts = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Run the game: boot, start up, then frames");
    cmd->add_option("--package", opts->package,
                    "The installed package: a zip with assets/ on Android, else a folder with StreamingAssets/");
    cmd->add_option("--data-root", opts->dataRoot, "The persistent data path")->capture_default_str();
    // No existence check here: the settings loader says what is wrong and which defaults apply.
    cmd->add_option("--settings", opts->settings, "The settings file (JSON)");
    cmd->add_option("--frames", opts->frames, "Frames to run (0: until interrupted)")->check(CLI::NonNegativeNumber);
    cmd->add_option("--fixed-dt", opts->fixedDt, "Seconds per frame")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cmd->add_flag("--realtime", opts->realtime, "Pace frames to the wall clock");
    cmd->add_option("--log", opts->log, "Write the log as JSON lines to this file");
    cmd->add_option("--scene", opts->scene, "The first scene")->capture_default_str();
    cmd->add_option("--report", opts->report,
                    "Write a JSON report at the end: frames, simulated and wall time, frames and seconds to the "
                    "scripts' start, frames per second after it, draw calls and instanced draws per frame, the demo "
                    "world's objects, peak shown and path length, the scripts' own counts (shown, hidden, bundles "
                    "loaded and let go), socket messages received, log records by level");
    cmd->add_flag("--autopilot", opts->autopilot,
                  "Feed the input axes every frame: with --demo-world, steer round the loop at a cruising speed; "
                  "else Vertical full throttle and Horizontal a slow weave");
    cmd->add_option("--pace-startup", opts->paceStartupMs,
                    "Sleep this many milliseconds after every frame until the scripts have started, so the "
                    "downloads and the worker threads keep up with fixed-delta frames (0: no pacing)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_flag("--demo-world", opts->demoWorld,
                  "Once the scripts have started, place the demo's scene: a ground, the truck with its detector "
                  "and GameBehaviour, the world with the scene-data and tree components; hand them to "
                  "\"Game\".\"OnWorld\"(data, stream, detector, truck)");
    cmd->add_option("--loop-radius", opts->loopRadius, "The demo's loop road radius in metres (the autopilot's circle)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cmd->add_option("--detector", opts->detectorSide, "The side of the truck's streaming detector box in metres")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cmd->add_option("--map", opts->map,
                    "With --demo-world, write a top-down PNG at the end: objects never shown (grey), shown (green), "
                    "waiting in the pre-destroy queue (orange), hidden again (blue); the truck's path (red) and the "
                    "detector's box (yellow)");
    cmd->add_option("--map-size", opts->mapSize, "The map's side in pixels")
        ->check(CLI::Range(16, 4096))
        ->capture_default_str();
    return [opts] { return RunPlay(*opts); };
});

}  // namespace
}  // namespace truckcore
