#pragma once
// The pictures of `play --render`: after a chosen frame the screen (what the cameras
// without a render texture drew, the main camera among them, with the overlays laid
// over it) is read back and written as a PNG into the folder of --frames-out, or handed to
// the video. Frames are chosen by number (every N-th, or one named frame), or by the game
// itself: the frame in which its log first says a given text, so that a game's scripts
// mark their moments with the lines they print anyway.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VideoPipe.h"
#include "engine/core/Log.h"

namespace truckcore {

struct PictureOptions {
    std::string folder;              // --frames-out
    long every = 0;                  // --every (0: none)
    std::vector<std::string> at;     // --frame-at NAME@FRAME | NAME@end
    std::vector<std::string> onLog;  // --frame-on-log NAME@TEXT
    std::string video;               // --video
    long videoEvery = 0;             // --video-every (0: --every, else 1)
    bool any() const
    {
        return !folder.empty() || every > 0 || videoEvery > 0 || !at.empty() || !onLog.empty() || !video.empty();
    }
};

class Pictures {
public:
    // Checks the options against each other and makes the folder; throws CommandFailure
    // (usage) for options that do not fit, or when ffmpeg is wanted and not on PATH.
    Pictures(PictureOptions options, bool render, double fixedDt);
    ~Pictures();

    // After each frame the player ran.
    void AfterFrame(long frame);
    // After the last frame: the pictures of the end; empty when everything asked for was
    // written, else what was not.
    std::vector<std::string> Finish(long lastFrame);

private:
    struct Named {
        std::string file;  // in the folder
        long frame = 0;    // 0: the end (by number), or not yet seen (by log text)
        std::string text;  // by log text
        bool written = false;
    };
    class LogWatch;

    void Write(const std::string& file);
    void Feed(long frame);

    PictureOptions options_;
    double framesPerSecond_ = 0;
    std::vector<Named> named_;
    std::shared_ptr<LogWatch> watch_;
    std::optional<VideoPipe> video_;
    std::string videoFailure_;
};

}  // namespace truckcore
