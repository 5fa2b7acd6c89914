// play --render and its pictures: the frames chosen by number, by the end and by a log
// line, written as PNGs of the screen; the video handed to ffmpeg (a stand-in on PATH that
// keeps what it was given); and the command lines that cannot work. Runs that need a
// device skip where none can be made.
#include <sys/stat.h>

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

TEST_F(PicturesTest, TheVideoIsWhatFfmpegWroteFromTheFramesAndNothingWhenItFails)
{
    const fs::path video = root / "drive.mp4";
    Ran r = Play({"--render", "--size", "8x6", "--video", video.string(), "--every", "2"}, {.env = {FakeFfmpeg(0)}});
    if (r.code == kNoDevice) GTEST_SKIP() << r.output;
    ASSERT_EQ(r.code, 0) << r.output;
    // Frames 2, 4 and 6, raw RGBA, at the game's 60 frames a second over 2.
    EXPECT_EQ(fs::file_size(video), 3u * 8 * 6 * 4);
    const std::string args = ReadAll(root / ".drive.mp4.partial.mp4.args");
    for (const char* a : {"rawvideo\n", "rgba\n", "8x6\n", "30\n", "pipe:0\n"})
        EXPECT_NE(args.find(a), std::string::npos) << a << " in\n" << args;
    EXPECT_EQ(ReadAll(video).substr(0, 4), std::string("\xff\0\0\xff", 4));

    fs::remove(video);
    r = Play({"--render", "--size", "8x6", "--video", video.string()}, {.env = {FakeFfmpeg(1)}});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("ffmpeg exited with 1; no video written to " + video.string()), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(root / ".drive.mp4.partial.mp4"));
}

}  // namespace
}  // namespace player
