#pragma once
// A video made of the frames `play --video` hands it: Debian's `ffmpeg`, run without a
// shell, reads them as raw RGBA on its standard input and writes the file. It writes to a
// hidden file beside the video, which becomes the video only when ffmpeg ends well.
#include <sys/types.h>

#include <span>
#include <string>

#include "engine/math/Color.h"

namespace truckcore {

class VideoPipe {
public:
    // The program on PATH, or empty.
    static std::string FindFfmpeg();

    // Starts ffmpeg for frames of width x height at `framesPerSecond`. Throws
    // CommandFailure when ffmpeg is not on PATH or does not start.
    VideoPipe(std::string file, int width, int height, double framesPerSecond);
    ~VideoPipe();
    VideoPipe(const VideoPipe&) = delete;
    VideoPipe& operator=(const VideoPipe&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // One frame, bottom row first; false once ffmpeg has stopped reading.
    bool Write(std::span<const engine::Color32> pixels);
    // Ends the stream and waits for ffmpeg; empty when the video was written, else why not.
    std::string Finish();

private:
    std::string file_, partial_;
    int width_, height_;
    int input_ = -1;
    pid_t pid_ = -1;
    bool broken_ = false;
};

}  // namespace truckcore
