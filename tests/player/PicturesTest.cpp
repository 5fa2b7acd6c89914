// play --render and its pictures: the frames chosen by number, by the end and by a log
// line, written as PNGs of the screen; the video made by the real ffmpeg and read back with
// ffprobe, and the command line ffmpeg is given (a stand-in on PATH that keeps it); and the
// command lines that cannot work. Runs that need a device, or ffmpeg, skip where there is
// none.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "PlayerFixture.h"
#include "engine/render/PngCodec.h"

namespace player {
namespace {

// A game whose only camera clears the screen to red, with the shell's loading view (laid
// over the screen until a game closes it) closed.
const char* kRedScreen = R"(
Game = {}
function Game.OnInitOK()
    Engine.Entity.Find("LoadingCanvas"):SetActive(false)
    local camera = Engine.Entity.New("Eye"):AddComponent("Camera")
    camera.backgroundColor = Engine.Color.New(1, 0, 0, 1)
end
)";

class PicturesTest : public PlayerTest {
protected:
    fs::path game;
    void SetUp() override
    {
        PlayerTest::SetUp();
        game = Game("game", kRedScreen);
    }
    Ran Play(std::vector<std::string> more, const programs::SpawnOptions& options = {})
    {
        std::vector<std::string> args{"play", "--dev", game.string(), "--frames", "6"};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args, options);
    }
    // A folder on PATH with an `ffmpeg` that writes its arguments beside its last one and
    // copies its input there, then exits with `code`.
    std::string FakeFfmpeg(int code)
    {
        const fs::path bin = root / "bin";
        WriteText(bin / "ffmpeg",
                  "#!/bin/sh\nfor last; do :; done\nprintf '%s\\n' \"$@\" > \"$last.args\"\ncat > "
                  "\"$last\"\nexit " +
                      std::to_string(code) + "\n");
        ::chmod((bin / "ffmpeg").c_str(), 0755);
        return "PATH=" + bin.string() + ":/usr/bin:/bin";
    }
    // True when the program runs from PATH.
    bool OnPath(const std::string& program)
    {
        return programs::RunProgram({program, "-version"}, root / (program + ".version"), {}, 60) == 0;
    }
    // What ffprobe says of `args` (its input among them), as JSON. It runs in the test's
    // folder, so an input named there needs no quoting in a filter graph.
    nlohmann::json Probe(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"ffprobe", "-v", "error", "-of", "json"});
        const fs::path out = root / "probe.json";
        EXPECT_EQ(programs::RunProgram(args, out, {.cwd = root}, 60), 0) << ReadAll(out);
        return nlohmann::json::parse(ReadAll(out), nullptr, false);
    }
};

constexpr int kNoDevice = 8;

TEST_F(PicturesTest, ACommandLineThatCannotWorkSaysWhy)
{
    const std::string out = (root / "out").string();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--every", "2", "--frames-out", out}, "need --render"},
        {{"--size", "12x"}, "WIDTHxHEIGHT"},
        {{"--size", "0x10"}, "WIDTHxHEIGHT"},
        {{"--size", "10000x10"}, "1 to 8192"},
        {{"--size", "-1x5"}, "WIDTHxHEIGHT"},
        {{"--render", "--frames-out", out}, "say which frames"},
        {{"--render", "--frame-at", "a@3"}, "--frames-out"},
        {{"--render", "--frames-out", out, "--frame-at", "a/b@3"}, "NAME@FRAME"},
        {{"--render", "--frames-out", out, "--frame-at", "..@3"}, "NAME@FRAME"},
        {{"--render", "--frames-out", out, "--frame-at", "a@0"}, "a number from 1, or end"},
        {{"--render", "--frames-out", out, "--frame-at", "a@soon"}, "a number from 1, or end"},
        {{"--render", "--frames-out", out, "--frame-on-log", "a@"}, "NAME@TEXT"},
        {{"--render", "--video", (root / "v").string()}, "extension"},
        {{"--render", "--video-every", "2"}, "the step of --video"},
    };
    for (auto& c : cases) {
        const Ran r = Play(c.args);
        EXPECT_EQ(r.code, 2) << c.args.back() << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // No ffmpeg on PATH.
    const Ran r = Play({"--render", "--video", (root / "v.mp4").string()}, {.env = {"PATH=" + root.string()}});
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("--video needs ffmpeg on PATH"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(root / "out"));
}

TEST_F(PicturesTest, NoDeviceEndsTheRunWithItsOwnCodeNamingWhatIsMissing)
{
    // With no EGL vendor library to load, no display can be had.
    const Ran r = Play({"--render"}, {.env = {"__EGL_VENDOR_LIBRARY_FILENAMES=" + (root / "none.json").string()}});
    EXPECT_EQ(r.code, kNoDevice) << r.output;
    EXPECT_NE(r.output.find("--render: No OpenGL 4.5 device"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("libegl"), std::string::npos) << r.output;
}

TEST_F(PicturesTest, FramesChosenByNumberByTheEndAndByALogLineAreWritten)
{
    const fs::path out = root / "frames";
    const Ran r = Play({"--render", "--size", "48x32", "--frames-out", out.string(), "--every", "3", "--frame-at",
                        "third@3", "--frame-at", "last@end", "--frame-on-log", "marked.png@a mark", "--frame-on-log",
                        "never@not said", "--exec", "print('here is a mark')"});
    if (r.code == kNoDevice) GTEST_SKIP() << r.output;
    // A picture asked for and not made fails the run, and says which.
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("no picture written to " + (out / "never.png").string() + ": the log never said"),
              std::string::npos)
        << r.output;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000003.png", "frame-000006.png", "last.png", "marked.png",
                                               "third.png"}));
    for (auto& name : names) {
        const std::string bytes = ReadAll(out / name);
        engine::PngImage image;
        ASSERT_TRUE(engine::PngCodec::Decode(
            std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), image))
            << name;
        EXPECT_EQ(image.width, 48);
        EXPECT_EQ(image.height, 32);
        const engine::Color32 p = image.pixels[image.pixels.size() / 2];
        EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{255, 0, 0})) << name;
    }
}

TEST_F(PicturesTest, TheRealFfmpegMakesAVideoOfTheFramesAtTheSizeAndSpeedAsked)
{
    if (!OnPath("ffmpeg") || !OnPath("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe (Debian's package ffmpeg) are not both on PATH";
    // An odd side is padded to the even one the encoder needs; the container follows the
    // extension.
    const struct {
        const char* size;
        std::vector<std::string> step;
        const char* file;
        int width, height, frames;
        const char* rate;
    } cases[] = {
        {"48x32", {"--every", "2"}, "drive.mp4", 48, 32, 3, "30/1"},
        {"47x31", {}, "odd.mkv", 48, 32, 6, "60/1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path video = root / c.file;
        std::vector<std::string> args{"--render", "--size", c.size, "--video", video.string()};
        args.insert(args.end(), c.step.begin(), c.step.end());
        const Ran r = Play(args);
        if (r.code == kNoDevice) GTEST_SKIP() << r.output;
        ASSERT_EQ(r.code, 0) << r.output;
        // -count_frames decodes the whole stream, so the count is exact, not the
        // container's estimate.
        const nlohmann::json streams = Probe({"-count_frames", "-select_streams", "v", "-show_entries",
                                              "stream=width,height,nb_read_frames,r_frame_rate", c.file})["streams"];
        ASSERT_EQ(streams.size(), 1u) << streams;
        EXPECT_EQ(streams[0].value("width", 0), c.width);
        EXPECT_EQ(streams[0].value("height", 0), c.height);
        EXPECT_EQ(streams[0].value("nb_read_frames", ""), std::to_string(c.frames));
        EXPECT_EQ(streams[0].value("r_frame_rate", ""), c.rate);
        // The middle of every frame is the game's red screen: in the video's limited-range
        // colours Y 81, U 90, V 240, give or take what the lossy encoder moves.
        const nlohmann::json frames =
            Probe({"-f", "lavfi", "-i", std::string("movie=") + c.file + ",crop=2:2,signalstats", "-show_entries",
                   "frame_tags=lavfi.signalstats.YAVG,lavfi.signalstats.UAVG,lavfi.signalstats.VAVG"})["frames"];
        ASSERT_EQ(frames.size(), std::size_t(c.frames)) << frames;
        for (auto& f : frames) {
            const nlohmann::json& tags = f["tags"];
            for (auto [plane, want] : {std::pair{"YAVG", 81.0}, {"UAVG", 90.0}, {"VAVG", 240.0}})
                EXPECT_NEAR(std::stod(tags.value(std::string("lavfi.signalstats.") + plane, "-1")), want, 3) << tags;
        }
        EXPECT_FALSE(fs::exists(root / (std::string(".") + c.file + ".partial" + video.extension().string())));
    }
}

// What the real ffmpeg cannot show: the whole command line it is given, and that an
// ffmpeg which fails leaves no video and no hidden file behind.
TEST_F(PicturesTest, FfmpegIsGivenTheFramesCommandLineAndAFailureLeavesNoVideo)
{
    const fs::path video = root / "drive.mp4";
    const std::string partial = (root / ".drive.mp4.partial.mp4").string();
    Ran r = Play({"--render", "--size", "8x6", "--video", video.string(), "--every", "2"}, {.env = {FakeFfmpeg(0)}});
    if (r.code == kNoDevice) GTEST_SKIP() << r.output;
    ASSERT_EQ(r.code, 0) << r.output;
    // The game's 60 frames a second over the step of 2.
    EXPECT_EQ(ReadAll(partial + ".args"),
              "-hide_banner\n-loglevel\nerror\n-y\n-f\nrawvideo\n-pixel_format\nrgba\n"
              "-video_size\n8x6\n-framerate\n30\n-i\npipe:0\n-vf\n"
              "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2\n-pix_fmt\nyuv420p\n-an\n" +
                  partial + "\n");

    fs::remove(video);
    r = Play({"--render", "--size", "8x6", "--video", video.string()}, {.env = {FakeFfmpeg(1)}});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("ffmpeg exited with 1; no video written to " + video.string()), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
}  // namespace player
