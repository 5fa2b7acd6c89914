// truckcore play: boots the engine, runs the start-up order and then frames.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "Command.h"
#include "DownloadProgress.h"
#include "ExitCodes.h"
#include "GameRun.h"
#include "InputScript.h"
#include "LuaChunk.h"
#include "LuaConsole.h"
#include "Pictures.h"
#include "PlayReport.h"
#include "SceneDump.h"
#include "WorldWatch.h"
#include "crypto/Encryp.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/StoredSettings.h"
#include "engine/render/RenderSystem.h"
#include "shell/services/LuaHelper.h"
#include "shell/services/NetworkManager.h"

namespace truckcore {
namespace {

// The command line as parsed. The zeros and empty texts stand for options left out, and RunPlay
// tests for them: frames 0 runs without a limit, an empty report or map writes none.
struct PlayOptions {
    GameOptions game;
    long frames = 0;
    bool allowErrors = false;
    std::string input;
    std::vector<std::string> presses;
    std::vector<std::string> axes;
    std::vector<std::string> dumps;
    std::vector<std::string> exec;
    bool console = false;
    bool watch = false;
    std::string report;
    bool autopilot = false;
    long paceStartupMs = 0;
    std::string map;
    int mapSize = 512;
    std::string size;
    PictureOptions pictures;
};

using Clock = std::chrono::steady_clock;

// The report's figures that the frame loop gathers: when the scripts started, when the
// world first streamed, and the draws of every frame of the steady window: from the
// world's first streamed frame (from the start without a world), so that frames per
// second mean the same at every world size.
struct FrameTally {
    // Has to be declared before steadyFrom, whose default reads it. FrameTally{Clock::now()} sets
    // this one and leaves the rest to their defaults.
    Clock::time_point launched;
    Clock::time_point steadyFrom = launched;
    long steadyFrame = 0;
    double drawCalls = 0, instancedDraws = 0;

    void CountDraws(PlayReport& report)
    {
        // A negative startupFrames means that the scripts have not started. The loop calls this
        // before NoteStart, so the draws of the starting frame itself are left out: with a start
        // at frame 40 and an end at 100, frames 41 to 100 are counted, the same 60 that Finish
        // divides by.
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
    bool NoteStart(long frame, bool started, PlayReport& report)
    {
        if (report.startupFrames >= 0 || !started) return false;
        report.startupFrames = static_cast<double>(frame);
        steadyFrom = Clock::now();
        report.startupSeconds = std::chrono::duration<double>(steadyFrom - launched).count();
        steadyFrame = frame;
        return true;
    }
    // Called for each frame in which the world streams, but just the first call counts. It closes
    // the loading time and begins the steady window anew: with the start at frame 40 and the world
    // at 50, worldLoadFrames is 10, and the draws gathered so far are dropped so that the averages
    // cover frame 51 onwards.
    void NoteWorld(long frame, PlayReport& report)
    {
        if (report.worldLoadFrames >= 0) return;
        const auto now = Clock::now();
        // Needs steadyFrame as NoteStart left it, so the difference is taken before the two marks
        // are moved below. A world that streams in the starting frame itself gives 0.
        report.worldLoadFrames = static_cast<double>(frame - steadyFrame);
        report.worldLoadSeconds = std::chrono::duration<double>(now - steadyFrom).count();
        steadyFrom = now;
        steadyFrame = frame;
        drawCalls = instancedDraws = 0;
    }
    // Works out the averages over the steady window. Total frames and wall time cover the whole
    // run, the start included.
    void Finish(long frames, double fixedDt, PlayReport& report) const
    {
        const auto ended = Clock::now();
        report.frames = frames;
        report.simulatedSeconds = static_cast<double>(frames) * fixedDt;
        report.wallSeconds = std::chrono::duration<double>(ended - launched).count();
        const double steadySeconds = std::chrono::duration<double>(ended - steadyFrom).count();
        // The two tests keep a run without a start, or one that ended the moment the window
        // opened, from a meaningless figure or a division by zero; the report then keeps its
        // default values.
        if (report.startupFrames >= 0 && steadySeconds > 0)
            report.steadyFramesPerSecond = static_cast<double>(frames - steadyFrame) / steadySeconds;
        if (frames > steadyFrame && report.startupFrames >= 0) {
            report.drawCallsPerFrame = drawCalls / static_cast<double>(frames - steadyFrame);
            report.instancedDrawsPerFrame = instancedDraws / static_cast<double>(frames - steadyFrame);
        }
    }
};

// The option values that need more than a type check, checked before anything starts.
InputScript ReadInput(const PlayOptions& o)
{
    InputScript input;
    // Outside the try: a fault in the file keeps its own exception, which names the file and line,
    // while a bad --press or --axis below becomes a usage failure.
    if (!o.input.empty()) input.Load(o.input);
    try {
        for (auto& p : o.presses) input.AddPress(p);
        // Shortcuts are added after the file's events, and the presses before the axes, so for one
        // frame they apply in that order.
        for (auto& a : o.axes) input.AddAxis(a);
    } catch (const std::invalid_argument& e) {
        throw CommandFailure(kExitUsage, e.what());
    }
    return input;
}

std::vector<SceneDumpRequest> ReadDumps(const PlayOptions& o)
{
    std::vector<SceneDumpRequest> dumps;
    for (auto& d : o.dumps) {
        try {
            dumps.push_back(SceneDumpRequest::Parse(d));
        } catch (const std::invalid_argument& e) {
            throw CommandFailure(kExitUsage, "--dump-scene " + d + ": " + e.what());
        }
    }
    return dumps;
}

// What the game itself says for the report: "Game"."Report"(), when the scripts define it,
// returns a JSON object as text; and what its socket received.
void ScriptsReport(PlayReport& report)
{
    // Run as a statement, not as an expression. When the scripts define no Report the chunk
    // returns nothing, the text is empty, and the report goes without a scripts part and without
    // an error.
    const auto said = RunLuaChunk(
        "if type(Game) == 'table' and type(Game.Report) == 'function' then "
        "return Game.Report() end",
        "--report");
    if (!said.ok) engine::Log::Error("--report: \"Game\".\"Report\": " + said.text);
    // The result has been through tostring, so a Report that returns nil arrives as the text "nil"
    // and is passed over like an empty one.
    if (said.ok && !said.text.empty() && said.text != "nil") {
        // With exceptions turned off, text that is not JSON gives a discarded value. That is no
        // object, so it ends in the same error as valid JSON of another kind, such as a list.
        auto j = nlohmann::ordered_json::parse(said.text, nullptr, false);
        if (j.is_object())
            report.scripts = std::move(j);
        else
            engine::Log::Error("--report: \"Game\".\"Report\" returned no JSON object: " + said.text);
    }
    if (auto net = LuaFramework::LuaHelper::GetNetManager())
        report.socketBytesReceived = static_cast<long>(net->socket().BytesReceived());
}

// What ends the run, as an exit code, with the reasons on standard error.
int Verdict(const PlayOptions& o, GameRun& run)
{
    // The order decides which code wins: files that did not decipher come first, since a start
    // that fails may be just their result; then a failed start; then logged errors.
    auto undeciphered = Encryp::DecipherFailures();
    if (!undeciphered.empty()) {
        std::cerr << "truckcore play: " << undeciphered.size() << " file(s) did not decipher (the settings "
                  << "encryp_key, aes_key and aes_key_vec): " << undeciphered.front()
                  << (undeciphered.size() > 1 ? ", ..." : "") << '\n';
        return kExitBadInput;
    }
    const long errors = run.errors().count();
    if (errors > 0) {
        // The count covers them all, while the list holds the first few; the words "the first of
        // them" appear when the count is above ErrorList::kKept. The list is printed even if
        // --allow-errors lets the run pass.
        std::cerr << "truckcore play: the run logged " << errors << " error(s)"
                  << (errors > static_cast<long>(ErrorList::kKept) ? ", the first of them" : "") << ":\n";
        for (auto& line : run.errors().first()) std::cerr << "  " << line << '\n';
    }
    // Tested before --allow-errors is looked at, so that option cannot make a run pass whose
    // scripts did not start.
    if (!run.started()) {
        std::cerr << "truckcore play: " << run.StartFailure() << '\n';
        return kExitStartFailed;
    }
    if (errors > 0 && !o.allowErrors) {
        std::cerr << "truckcore play: failed (--allow-errors lets a run with errors pass)\n";
        return kExitErrorsLogged;
    }
    return kExitDone;
}

// Checks the options, boots the game, runs the frame loop and then writes what was asked for at
// the end. The options come by value because some of them are adjusted here. Within a frame the
// order is: input, the frame itself, the figures, --exec, the world, the scene dumps, the
// pictures, the watched folder, the console.
int RunPlay(PlayOptions o)
{
    // Someone typing needs the game to go at the clock's pace; at full speed many frames would
    // pass between two lines.
    if (o.console) o.game.realtime = true;
    // From here to the pictures, faults in the options come out before the game is built, so a
    // mistyped value costs no start-up.
    const InputScript input = ReadInput(o);
    const auto dumps = ReadDumps(o);
    if (o.watch && o.game.dev.empty()) throw CommandFailure(kExitUsage, "--watch watches the folder of --dev DIR");
    // Has to come before GameRun is given o.game, where the size is put.
    if (!o.size.empty()) ParseScreenSize(o.size, o.game);
    Pictures pictures(o.pictures, o.game.render, o.game.fixedDt);
    // Taken before the game is constructed, so that wall time and start-up time include its
    // construction and boot.
    FrameTally tally{Clock::now()};
    GameRun run(o.game);
    auto counts = std::make_shared<PlayReportSink>();
    engine::Log::AddSink(counts);
    // Download progress on the terminal, redrawn in place when it is one.
    auto progress = DownloadProgress::Attach(std::cerr, ::isatty(STDERR_FILENO) != 0);
    // Built just when asked for, because its constructor starts to read standard input at once.
    std::optional<LuaConsole> console;
    if (o.console) console.emplace();
    run.Boot();
    PlayReport report;
    // Watched only for what asks for it: finding the world costs a scan of the scene per
    // frame until there is one.
    std::optional<WorldWatch> world;
    if (!o.report.empty() || !o.map.empty()) world.emplace();
    // With no frame limit the loop ends when Frame() returns false or the console's input has
    // ended.
    while (o.frames == 0 || run.frame() < o.frames) {
        const long next = run.frame() + 1;
        // Uses the number the coming frame will have, because input must be in place before
        // Frame() runs: the events for frame 1 are fed while run.frame() is still 0.
        input.Apply(next);
        if (o.autopilot) {
            // Full throttle and a slow weave.
            const double t = static_cast<double>(next - 1) * o.game.fixedDt;
            // Set after the script's events, so with both given the autopilot has the last word on
            // these two axes in every frame.
            engine::Input::SetAxis("Vertical", 1.0f);
            // The weave reaches 0.3 to either side, and a full swing takes 2 * pi / 0.5, about
            // 12.6 simulated seconds. Time comes from the frame number, not the clock, so two runs
            // with the same step steer alike.
            engine::Input::SetAxis("Horizontal", static_cast<float>(0.3 * std::sin(t * 0.5)));
        }
        // When this returns false the loop is left at once, so no figures, dumps or pictures are
        // taken for that pass.
        if (!run.Frame()) break;
        const long frame = run.frame();
        tally.CountDraws(report);
        // True in one frame at most, which is what makes the --exec chunks run once. A chunk that
        // fails is logged and the next one still runs.
        if (tally.NoteStart(frame, run.started(), report)) {
            for (auto& code : o.exec) {
                auto result = RunLuaChunk(code, "--exec");
                if (!result.ok) engine::Log::Error("--exec: " + result.text);
            }
        }
        // Waits for the start so that NoteStart, just above, has set the mark from which the
        // world's loading is measured.
        if (world && run.started()) {
            world->Sample(frame - 1);
            if (world->streaming()) tally.NoteWorld(frame, report);
        }
        // After --exec, so a dump of the starting frame shows what the chunks changed. Several
        // dumps may name the same frame, and each goes to its own file.
        for (auto& d : dumps)
            if (d.frame == frame) engine::WriteFileAtomically(d.file, DumpScene().dump(2) + "\n");
        pictures.AfterFrame(frame);
        // --watch without --dev was refused at the top, so there is a development folder to poll
        // here.
        if (o.watch) run.development()->Poll();
        // What is typed before the start waits for it: there is no game to run it in yet.
        if (console && run.started()) {
            // The lines are run before the end is asked about, and ended() stays false while lines
            // are waiting. Lua piped in is thus run to its last line, even if the input closed
            // long before the scripts started.
            console->RunTyped();
            if (console->ended()) break;
        }
    }
    // The frames really run, which can be fewer than --frames asked for when the loop was left
    // early.
    const long frames = run.frame();
    // Comes first after the loop, while the last frame is still on the screen. It also closes the
    // video, so that a late failure of ffmpeg is known before the exit code is chosen.
    const auto missedPictures = pictures.Finish(frames);
    engine::StoredSettings::Save();
    progress->Finish();
    // Stops the clock before the map and the report are written, so their cost is not in the
    // figures; closing the video above is.
    tally.Finish(frames, o.game.fixedDt, report);
    if (world) {
        // Has to come before ToJson below, as it puts the world's figures into the report.
        world->Fill(report);
        if (!o.map.empty()) world->WriteMap(o.map, o.mapSize);
    }
    if (!o.report.empty()) {
        // Asked for after a start alone: without one the game has no Report to call, and the error
        // from trying would hide the real reason. What goes wrong in it is logged before the
        // verdict is formed.
        if (run.started()) ScriptsReport(report);
        engine::WriteFileAtomically(o.report, report.ToJson(*counts));
    }
    // Dumps for frames that were not reached are told on standard error but do not change the exit
    // code, unlike missed pictures.
    for (auto& d : dumps)
        if (d.frame > frames)
            std::cerr << "truckcore play: no scene written to " << d.file << ": the run ended at frame " << frames
                      << '\n';
    for (auto& m : missedPictures) std::cerr << "truckcore play: " << m << '\n';
    const int verdict = Verdict(o, run);
    // A picture asked for and not made fails a run that would else pass.
    return verdict == kExitDone && !missedPictures.empty() ? kExitFailed : verdict;
}

CommandRegistration play("play", [](CLI::App& app) -> std::function<int()> {
    // The options below bind to fields of this object, g and p being references into it, and the
    // parser fills them after this function has returned. The returned function shares it, so it
    // lives until the game is run.
    auto opts = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Run the game: boot, start up, then frames");
    GameOptions& g = opts->game;
    auto* package =
        cmd->add_option("--package", g.package,
                        "The installed package: a zip with assets/ on Android, else a folder with StreamingAssets/");
    cmd->add_option("--dev", g.dev,
                    "Play a development folder instead: DIR/lua/ the scripts (lua/Main.lua, lua/Logic/Game.lua), "
                    "optionally DIR/content.json (packed at the start) and the scene data files; no package, no "
                    "extraction, no hot update")
        ->excludes(package);
    cmd->add_flag("--watch", opts->watch,
                  "With --dev: load changed scripts again in the running game (\"Game\".\"OnReload\"(name) when "
                  "defined) and rebuild changed content, reloading its bundles");
    cmd->add_option("--data-root", g.dataRoot,
                    "The persistent data path (default: truckcore-data; with --dev, DIR/.truckcore)");
    // No existence check here: the settings loader says what is wrong and which defaults apply.
    cmd->add_option("--settings", g.settings, "The settings file (JSON)");
    // Zero is let through because it stands for no limit.
    cmd->add_option("--frames", opts->frames, "Frames to run (0: until interrupted)")->check(CLI::NonNegativeNumber);
    cmd->add_option("--fixed-dt", g.fixedDt, "Seconds per frame")->check(CLI::PositiveNumber)->capture_default_str();
    cmd->add_flag("--realtime", g.realtime,
                  "Pace frames to the wall clock (else frames run as fast as they can, each after the downloads, "
                  "file reads and connects begun before it have ended, so every run is the same)");
    cmd->add_option("--start-timeout", g.startTimeout,
                    "Wall seconds the start may take to reach \"Game\".\"OnInitOK\" (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_flag("--allow-errors", opts->allowErrors,
                  "A run that logs errors still succeeds; the errors are listed at the end");
    cmd->add_option("--log", g.log, "Write the log as JSON lines to this file");
    cmd->add_option("--scene", g.scene, "The first scene")->capture_default_str();
    cmd->add_option("--input", opts->input,
                    "Feed input by frame from a file: text lines \"FRAME EVENT ARGS\" or a JSON array; events: axis "
                    "NAME VALUE, press/release/tap NAME, keydown/keyup/keytap KEY, touch/move ID X Y, lift/cancel "
                    "ID, mouse X Y, mousedown/mouseup B, scroll DX DY");
    cmd->add_option("--press", opts->presses, "Tap a virtual button at a frame: NAME[@FRAME] (frame 1 when left out)");
    cmd->add_option("--axis", opts->axes, "Set an axis at a frame: NAME=VALUE[@FRAME]");
    cmd->add_option("--dump-scene", opts->dumps,
                    "Write the scene tree after a frame as JSON: FILE@FRAME (objects, components and their fields, "
                    "world poses)");
    cmd->add_option("--exec", opts->exec, "Run a Lua chunk once \"Game\".\"OnInitOK\" has run (in order)");
    cmd->add_flag("--console", opts->console,
                  "Read Lua from standard input and run it between frames (frames paced to the clock)");
    cmd->add_option("--report", opts->report,
                    "Write a JSON report at the end: frames, simulated and wall time, frames and seconds to the "
                    "scripts' start, and from it to the world's first streamed frame; frames per second, draw calls "
                    "and instanced draws per frame after that; the load controller's objects and most shown at "
                    "once; the path of the object tagged \"car\"; what \"Game\".\"Report\"() returns (a JSON "
                    "object as text); bundles by file (records loaded, unloaded, most dependents); the audio played "
                    "by kind and clip; socket bytes received; log records by level");
    cmd->add_flag("--autopilot", opts->autopilot,
                  "Feed the input axes every frame: Vertical full throttle and Horizontal a slow weave");
    cmd->add_option("--pace-startup", opts->paceStartupMs,
                    "Accepted for older command lines; frames at a fixed delta wait for the start-up's downloads "
                    "by themselves")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--map", opts->map,
                    "Write a top-down PNG of the scene's load controller at the end: objects never shown (grey), "
                    "shown (green), waiting in the pre-destroy queue (orange), hidden again (blue); the path of the "
                    "object tagged \"car\" (red) and its detector's box (yellow)");
    // The bounds keep the picture's memory in check, as the number of pixels grows with the square
    // of the side: 4096 gives about 16.8 million.
    cmd->add_option("--map-size", opts->mapSize, "The map's side in pixels")
        ->check(CLI::Range(16, 4096))
        ->capture_default_str();
    AddRenderOptions(*cmd, g, opts->size);
    PictureOptions& p = opts->pictures;
    cmd->add_option("--frames-out", p.folder,
                    "With --render: write PNG pictures of the screen (the cameras without a render texture, the "
                    "main camera among them, with the overlays) into this folder, made when missing; which frames "
                    "--every, --frame-at and --frame-on-log say");
    // A given step has to be above zero, so 0 in the field can only mean that the option was left
    // out; Pictures relies on this when it picks the video's step.
    cmd->add_option("--every", p.every,
                    "With --render: the picture of every N-th frame: DIR/frame-NNNNNN.png (and the step of "
                    "--video unless --video-every says otherwise)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--frame-at", p.at,
                    "With --render: the picture of one frame as DIR/NAME.png: NAME@FRAME, FRAME a number or end "
                    "(the last frame run)");
    cmd->add_option("--frame-on-log", p.onLog,
                    "With --render: the picture of the frame in which the log first says TEXT (anywhere in a "
                    "record) as DIR/NAME.png: NAME@TEXT");
    cmd->add_option("--video", p.video,
                    "With --render: pipe every N-th frame (--video-every) to ffmpeg (on PATH; Debian's package "
                    "ffmpeg), which writes this file (its extension names the format), at the game's speed");
    cmd->add_option("--video-every", p.videoEvery, "The step of --video (default: --every, else 1)")
        ->check(CLI::PositiveNumber);
    return [opts] { return RunPlay(*opts); };
});

}  // namespace
}  // namespace truckcore
