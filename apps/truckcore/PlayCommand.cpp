// truckcore play: boots the engine, runs the start-up order and then frames.
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

#include "Command.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "engine/World.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"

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
};

int RunPlay(const PlayOptions& o)
{
    namespace fs = std::filesystem;
    fs::create_directories(o.dataRoot);
    engine::Application::SetPersistentDataPath(fs::absolute(o.dataRoot).lexically_normal().string());
    if (!o.package.empty()) engine::Application::SetDataPath(fs::absolute(o.package).lexically_normal().string());

    engine::Log::AddSink(std::make_shared<engine::ConsoleLogSink>());
    if (!o.log.empty()) engine::Log::AddSink(std::make_shared<engine::JsonFileLogSink>(o.log));

    LuaFramework::GameSettings::Load(o.settings);
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });

    LuaFramework::GameScenes::Boot(o.scene);
    auto& world = engine::World::Instance();
    const auto frameDuration = std::chrono::duration<double>(o.fixedDt);
    auto next = std::chrono::steady_clock::now();
    for (long frame = 0; !g_stop && (o.frames == 0 || frame < o.frames); ++frame) {
        world.Step(static_cast<float>(o.fixedDt));
        if (o.realtime) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(frameDuration);
            std::this_thread::sleep_until(next);
        }
    }
    engine::PlayerPrefs::Save();
    return 0;
}

CommandRegistration play("play", [](CLI::App& app) -> std::function<int()> {
    auto opts = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Run the game: boot, start up, then frames");
    cmd->add_option("--package", opts->package,
                    "The installed package: a zip with assets/ on Android, else a folder with StreamingAssets/");
    cmd->add_option("--data-root", opts->dataRoot, "The persistent data path")->capture_default_str();
    cmd->add_option("--settings", opts->settings, "The settings file (JSON)")->check(CLI::ExistingFile);
    cmd->add_option("--frames", opts->frames, "Frames to run (0: until interrupted)")->check(CLI::NonNegativeNumber);
    cmd->add_option("--fixed-dt", opts->fixedDt, "Seconds per frame")->check(CLI::PositiveNumber)->capture_default_str();
    cmd->add_flag("--realtime", opts->realtime, "Pace frames to the wall clock");
    cmd->add_option("--log", opts->log, "Write the log as JSON lines to this file");
    cmd->add_option("--scene", opts->scene, "The first scene")->capture_default_str();
    return [opts] { return RunPlay(*opts); };
});

}  // namespace
}  // namespace truckcore
