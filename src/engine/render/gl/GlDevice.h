#pragma once
// An OpenGL 4.5 core context through EGL, with no window and no display server: Mesa's
// surfaceless platform (its software rasteriser where there is no GPU), or else the first
// EGL device that gives such a context. Nothing is shown; pictures go to framebuffers.
#include <string>

#include "engine/core/Errors.h"

namespace engine {

// No device could be made; the message names what is missing.
class RenderDeviceUnavailable : public Exception {
public:
    using Exception::Exception;
};

class GlDevice {
public:
    // Throws RenderDeviceUnavailable.
    GlDevice();
    ~GlDevice();
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // Makes the context current on the calling thread (a no-op when it already is).
    void MakeCurrent() const;
    // "GL <version> | <renderer>", as the driver names itself.
    const std::string& description() const { return description_; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string description_;
};

}  // namespace engine
