/*
 * Feeds raw frames to an ffmpeg child process and turns its ending into either a finished video or
 * a reason why there is none. The constructor finds the program, makes a pipe and starts the
 * child; Write pushes frames into the pipe; Finish closes it, waits, and renames or removes the
 * partial file. A failed write sets broken_, which stops later writes and makes Finish discard the
 * video even if ffmpeg exits with 0.
 */
#include "VideoPipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "ExitCodes.h"

// Handed to posix_spawn, so ffmpeg runs with the player's own environment.
extern char** environ;

namespace truckcore {

namespace fs = std::filesystem;

namespace {
// A write to a pipe whose reader has gone would end the player; the write's error says
// the same, and the video's end reports it.
struct IgnoreBrokenPipe {
    // The disposition belongs to the whole process, so the earlier one is kept and put back as
    // soon as the write is over.
    void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnoreBrokenPipe() { std::signal(SIGPIPE, before); }
};
}  // namespace

std::string VideoPipe::FindFfmpeg()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry traditionally means the current directory; it is skipped, so a program
        // lying there is not picked up by accident.
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / "ffmpeg";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

VideoPipe::VideoPipe(std::string file, int width, int height, double framesPerSecond)
    : file_(std::move(file)), width_(width), height_(height)
{
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty())
        throw CommandFailure(kExitUsage, "--video needs ffmpeg on PATH (Debian's package ffmpeg); it is not there");
    // For "out/run.mp4" the partial file is "out/.run.mp4.partial.mp4". Staying in the same folder
    // lets Finish put it in place by a plain rename.
    const fs::path target(file_);
    // The extension names the container; the hidden file keeps it.
    partial_ =
        (target.parent_path() / ("." + target.filename().string() + ".partial" + target.extension().string())).string();

    std::ostringstream rate, size;
    // The default of six digits would turn 29.97002997 into 29.97; ten keep it whole.
    rate.precision(10);
    rate << framesPerSecond;
    // The filter's padding rounds odd sides up, so 641x481 becomes 642x482, as yuv420p halves the
    // colour planes both ways.
    size << width << 'x' << height;
    // Rows come bottom first; the encoder wants even sides.
    std::vector<std::string> args{ffmpeg,
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "rawvideo",
                                  "-pixel_format",
                                  "rgba",
                                  "-video_size",
                                  size.str(),
                                  "-framerate",
                                  rate.str(),
                                  "-i",
                                  "pipe:0",
                                  "-vf",
                                  "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-an",
                                  partial_};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn call has returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps the write end out of ffmpeg. If the child held a copy, it would never
    // see the end of its input and Finish would wait forever.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw CommandFailure(kExitFailed, std::string("--video: no pipe to ffmpeg: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid_, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // posix_spawn returns its error instead of setting errno. A constructor that throws gets no
    // destructor call, so the write end is closed by hand.
    if (spawned != 0) {
        ::close(fds[1]);
        pid_ = -1;
        throw CommandFailure(kExitFailed, "--video: " + ffmpeg + " did not start: " + std::strerror(spawned));
    }
    input_ = fds[1];
}

VideoPipe::~VideoPipe()
{
    if (pid_ > 0) Finish();
}

// The span must hold exactly width x height pixels: ffmpeg cuts the stream by byte count, so a
// short frame would shift the ones after it.
bool VideoPipe::Write(std::span<const engine::Color32> pixels)
{
    if (broken_ || input_ < 0) return false;
    IgnoreBrokenPipe guard;
    const auto* bytes = reinterpret_cast<const char*>(pixels.data());
    std::size_t left = pixels.size_bytes();
    while (left > 0) {
        // A pipe may take less than was offered, so the loop goes on from where the last write
        // ended.
        const ssize_t n = ::write(input_, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken_ = true;
            return false;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string VideoPipe::Finish()
{
    // Closing comes before waiting, because the end of input is what makes ffmpeg complete the
    // file and exit.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return "the video was already ended";
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    std::error_code ec;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fs::remove(partial_, ec);
        return "ffmpeg " +
               std::string(WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                             : "was ended by a signal") +
               "; no video written to " + file_;
    }
    // An exit code of 0 is not enough here: frames were lost, so the file would be shorter than
    // the run.
    if (broken_) {
        fs::remove(partial_, ec);
        return "ffmpeg stopped reading the frames; no video written to " + file_;
    }
    fs::rename(partial_, file_, ec);
    if (ec) {
        // The text is saved first because the removal below reuses ec.
        const std::string why = ec.message();
        fs::remove(partial_, ec);
        return "the video could not be moved to " + file_ + ": " + why;
    }
    return {};
}

}  // namespace truckcore
