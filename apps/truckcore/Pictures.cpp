/*
 * Checks the picture options, then writes the chosen frames of the screen as PNG files or feeds
 * them to ffmpeg as a video. The constructor turns the options into a list of named pictures and
 * starts watching the log; after each frame the list is gone through and what is due is written.
 * Finish writes the pictures of the end, closes the video and tells what was not made. A video
 * that fails does not stop the run: its first reason is kept, ends the feeding and comes out in
 * Finish.
 */
#include "Pictures.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "ExitCodes.h"
#include "engine/io/AtomicFile.h"
#include "engine/render/PngCodec.h"
#include "engine/render/gl/GlBackend.h"

namespace truckcore {

namespace fs = std::filesystem;

// The texts the pictures wait for, seen in the log from any thread.
class Pictures::LogWatch : public engine::LogSink {
public:
    explicit LogWatch(std::vector<std::string> texts) : texts_(std::move(texts)), seen_(texts_.size(), false) {}
    void Write(const engine::LogRecord& record) override
    {
        // Records come from other threads while the frame loop asks Seen. The flags are a
        // vector<bool>, whose neighbours share memory, so even separate flags need the one lock.
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < texts_.size(); ++i)
            if (!seen_[i] && record.text.find(texts_[i]) != std::string::npos) seen_[i] = true;
    }
    bool Seen(std::size_t i) const
    {
        std::lock_guard lock(mutex_);
        return seen_[i];
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<bool> seen_;
};

namespace {
// NAME@REST, NAME a file name of the folder (".png" added when it has none).
std::pair<std::string, std::string> SplitNamed(const std::string& option, const std::string& value, bool atLast)
{
    // The side to split at decides which part may hold an "@" itself: with atLast, "a@b@60" gives
    // a@b and 60; without it, "hit@x@y" gives hit and the text x@y.
    const auto at = atLast ? value.rfind('@') : value.find('@');
    std::string name = at == std::string::npos ? "" : value.substr(0, at);
    const std::string rest = at == std::string::npos ? "" : value.substr(at + 1);
    // The name must stay a plain file name of the folder: separators, "." and ".." are refused,
    // and so is a zero byte, at which the system would cut the path.
    const bool plain = !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
                       name.find('\0') == std::string::npos;
    if (!plain || rest.empty())
        throw CommandFailure(kExitUsage, option + " " + value + ": give NAME@" +
                                             (option == "--frame-at" ? "FRAME (a frame number or end)" : "TEXT") +
                                             ", NAME a file name in the folder of --frames-out");
    if (fs::path(name).extension() != ".png") name += ".png";
    return {name, rest};
}
}  // namespace

// Goes from the checks to the things that have effects: the folder and the log sink come last, so
// a refused option leaves neither behind.
Pictures::Pictures(PictureOptions options, bool render, double fixedDt) : options_(std::move(options))
{
    if (!options_.any()) return;
    if (!render)
        throw CommandFailure(kExitUsage,
                             "--frames-out, --every, --frame-at, --frame-on-log and --video need --render (the "
                             "frames are drawn only then)");
    const bool named = !options_.at.empty() || !options_.onLog.empty();
    // Named pictures need the folder in every case; --every can do without it when there is a
    // video to take its frames.
    if ((named || (options_.every > 0 && options_.video.empty())) && options_.folder.empty())
        throw CommandFailure(kExitUsage,
                             "--every, --frame-at and --frame-on-log write into the folder of --frames-out "
                             "DIR (or, for --every, to --video FILE)");
    if (!options_.folder.empty() && !named && options_.every <= 0)
        throw CommandFailure(kExitUsage, "--frames-out " + options_.folder +
                                             ": say which frames: --every N, --frame-at, --frame-on-log");
    for (auto& v : options_.at) {
        auto [file, when] = SplitNamed("--frame-at", v, true);
        Named n{file};
        if (when != "end") {
            // The tests run in this order for std::stol's sake: digits alone, so it cannot fail on
            // a sign or a letter, and at most 12 of them, which fit a 64-bit long.
            if (when.find_first_not_of("0123456789") != std::string::npos || when.size() > 12 || std::stol(when) < 1)
                throw CommandFailure(kExitUsage, "--frame-at " + v + ": the frame is a number from 1, or end");
            n.frame = std::stol(when);
        }
        named_.push_back(n);
    }
    std::vector<std::string> texts;
    for (auto& v : options_.onLog) {
        auto [file, text] = SplitNamed("--frame-on-log", v, false);
        // Log pictures are added after the numbered ones and in the same order as texts, which
        // AfterFrame relies on to pair the two. Frame 0 means that the text has not been seen yet.
        named_.push_back({file, 0, text});
        texts.push_back(text);
    }
    if (!options_.video.empty()) {
        if (fs::path(options_.video).extension().empty())
            throw CommandFailure(kExitUsage, "--video " + options_.video +
                                                 ": give the file an extension that names its format (.mp4, .mkv, "
                                                 ".webm)");
        if (VideoPipe::FindFfmpeg().empty())
            throw CommandFailure(kExitUsage, "--video needs ffmpeg on PATH (Debian's package ffmpeg); it is not there");
        // Above zero from here on, as AfterFrame divides by it.
        if (options_.videoEvery <= 0) options_.videoEvery = options_.every > 0 ? options_.every : 1;
        // Keeps the video at the game's speed: with 0.02 seconds a frame and every 2nd frame
        // taken, 1 / (0.02 * 2) gives 25 frames per second.
        framesPerSecond_ = 1.0 / (fixedDt * static_cast<double>(options_.videoEvery));
    } else if (options_.videoEvery > 0) {
        throw CommandFailure(kExitUsage, "--video-every is the step of --video FILE");
    }
    if (!options_.folder.empty()) {
        std::error_code ec;
        fs::create_directories(options_.folder, ec);
        if (ec || !fs::is_directory(options_.folder))
            throw CommandFailure(kExitBadInput, "--frames-out " + options_.folder + ": not a folder that can be made" +
                                                    (ec ? ": " + ec.message() : ""));
    }
    // The last step, because a constructor that throws does not get its destructor run, and the
    // sink would then stay registered.
    if (!texts.empty()) {
        watch_ = std::make_shared<LogWatch>(std::move(texts));
        engine::Log::AddSink(watch_);
    }
}

Pictures::~Pictures()
{
    if (watch_) engine::Log::RemoveSink(watch_);
}

void Pictures::Write(const std::string& file)
{
    auto* gl = engine::GlBackend::Installed();
    if (!gl) return;
    const auto pixels = gl->ReadScreen();
    const auto png = engine::PngCodec::Encode(gl->screenWidth(), gl->screenHeight(), pixels, false);
    engine::WriteFileAtomically((fs::path(options_.folder) / file).string(), std::span<const unsigned char>(png));
}

// Opens the video at the first frame it is given, since the screen's size is asked from the
// backend then. The size is fixed from there on.
void Pictures::Feed(long frame)
{
    auto* gl = engine::GlBackend::Installed();
    if (!gl) return;
    if (!video_) {
        if (!videoFailure_.empty()) return;
        try {
            video_.emplace(options_.video, gl->screenWidth(), gl->screenHeight(), framesPerSecond_);
        } catch (const CommandFailure& e) {
            videoFailure_ = e.what();
            return;
        }
    }
    // A frame of another size would not fit the stream that ffmpeg was started with, so the video
    // ends with the frames it has.
    if (gl->screenWidth() != video_->width() || gl->screenHeight() != video_->height()) {
        videoFailure_ = "the screen changed size at frame " + std::to_string(frame) + "; the video ends before it";
        return;
    }
    if (!video_->Write(gl->ReadScreen())) videoFailure_ = "ffmpeg stopped reading at frame " + std::to_string(frame);
}

void Pictures::AfterFrame(long frame)
{
    if (options_.every > 0 && frame % options_.every == 0 && !options_.folder.empty()) {
        char name[32];
        // Six digits at least, so that names sort by frame: frame 60 gives frame-000060.png.
        std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
        Write(name);
    }
    if (!options_.video.empty() && frame % options_.videoEvery == 0 && videoFailure_.empty()) Feed(frame);
    // text counts the log pictures alone. It has to move on for those already written too, which
    // is why Seen(text++) stands before the test of written; otherwise later pictures would be
    // asked about the wrong text.
    for (std::size_t i = 0, text = 0; i < named_.size(); ++i) {
        Named& n = named_[i];
        const bool byText = !n.text.empty();
        const bool due = byText ? watch_->Seen(text++) : n.frame == frame;
        if (n.written || !due) continue;
        Write(n.file);
        n.written = true;
        // Records the frame a log picture was taken in; numbered ones hold this value already.
        n.frame = frame;
    }
}

std::vector<std::string> Pictures::Finish(long lastFrame)
{
    std::vector<std::string> missed;
    for (Named& n : named_) {
        if (n.written) continue;
        // Frame 0 without a text is NAME@end. With no frame run there is nothing on the screen, so
        // it is reported as missed.
        if (n.text.empty() && n.frame == 0 && lastFrame > 0) {
            Write(n.file);  // the last frame's picture is still on the screen
            n.written = true;
        } else {
            missed.push_back("no picture written to " + (fs::path(options_.folder) / n.file).string() + ": " +
                             (n.text.empty() ? "the run ended at frame " + std::to_string(lastFrame)
                                             : "the log never said \"" + n.text + "\""));
        }
    }
    if (video_) {
        const std::string why = video_->Finish();
        // An earlier failure stays, as it tells the cause better than what closing the pipe says
        // afterwards.
        if (videoFailure_.empty()) videoFailure_ = why;
    }
    if (!videoFailure_.empty()) missed.push_back("--video: " + videoFailure_);
    return missed;
}

}  // namespace truckcore
