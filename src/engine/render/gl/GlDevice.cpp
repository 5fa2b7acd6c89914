/*
 * Builds a windowless OpenGL context by trying EGL displays in order of preference until one of
 * them yields a 4.5 core context. The constructor walks the list from Displays, hands each entry
 * to MakeContext and makes the first context it gets current on the calling thread. One reason
 * string passes through both helpers and a later failure overwrites an earlier one, so the
 * exception carries the last reason. A context belongs to one thread at a time, which is why
 * MakeCurrent has to precede GL work done elsewhere.
 */
#include "engine/render/gl/GlDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/render/gl/GlApi.h"

namespace engine {

namespace {
std::string Hex(EGLint code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(code));
    return text;
}

// Matches whole names in a space-separated list: looking for "EGL_KHR_foo" in "EGL_KHR_foo_bar"
// finds the text but rejects it, because the next character is an underscore. A null list has no
// extensions.
bool HasExtension(const char* list, const char* name)
{
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

constexpr const char* kPackages = "(Debian: libegl1, libegl-mesa0 and libgl1-mesa-dri)";

// The displays to try, best first: Mesa's surfaceless platform, then each EGL device.
std::vector<EGLDisplay> Displays(std::string& why)
{
    std::vector<EGLDisplay> out;
    // Asking without a display gives the client extensions; an EGL library that does not support
    // the question answers null.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // eglGetProcAddress may return a pointer for a function that is not supported, so the
    // extension string is checked as well.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!client || !HasExtension(client, "EGL_EXT_platform_base") || !getDisplay) {
        why = "the EGL library offers no platform displays (EGL_EXT_platform_base) " + std::string(kPackages);
        return out;
    }
    if (HasExtension(client, "EGL_MESA_platform_surfaceless"))
        if (EGLDisplay d = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)) out.push_back(d);
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (HasExtension(client, "EGL_EXT_platform_device") && queryDevices) {
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (queryDevices(8, devices, &count))
            for (EGLint i = 0; i < count; ++i)
                if (EGLDisplay d = getDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr)) out.push_back(d);
    }
    if (out.empty())
        why =
            "neither Mesa's surfaceless platform (EGL_MESA_platform_surfaceless) nor an EGL device "
            "(EGL_EXT_platform_device) is available " +
            std::string(kPackages);
    return out;
}

// A 4.5 core context on `display`, or null with the reason.
EGLContext MakeContext(EGLDisplay display, std::string& why)
{
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        why = "eglInitialize failed (" + Hex(eglGetError()) + ")";
        return EGL_NO_CONTEXT;
    }
    const char* ext = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(ext, "EGL_KHR_surfaceless_context")) {
        why = "the display cannot draw without a surface (EGL_KHR_surfaceless_context)";
        eglTerminate(display);
        return EGL_NO_CONTEXT;
    }
    // The bound API is per-thread state that eglCreateContext reads, and it starts as OpenGL ES,
    // so this must come before the context is made.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        why = "the display has no OpenGL (only OpenGL ES?)";
        eglTerminate(display);
        return EGL_NO_CONTEXT;
    }
    // Pictures go to framebuffer objects, so no configuration is needed; where the driver insists
    // on one, the first that can render OpenGL will do.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!HasExtension(ext, "EGL_KHR_no_config_context")) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(display, want, &config, 1, &n) || n < 1) {
            why = "the display has no OpenGL configuration";
            eglTerminate(display);
            return EGL_NO_CONTEXT;
        }
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        // The error is read before eglTerminate, since each EGL call replaces the stored code.
        why = "the driver gives no OpenGL 4.5 core context (" + Hex(eglGetError()) + ")";
        eglTerminate(display);
    }
    return context;
}
}  // namespace

GlDevice::GlDevice()
{
    std::string why;
    for (EGLDisplay d : Displays(why)) {
        EGLContext c = MakeContext(d, why);
        if (c == EGL_NO_CONTEXT) continue;
        display_ = d;
        context_ = c;
        break;
    }
    if (!context_) throw RenderDeviceUnavailable("No OpenGL 4.5 device for rendering: " + why);
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        const std::string code = Hex(eglGetError());
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
        throw RenderDeviceUnavailable("No OpenGL 4.5 device for rendering: eglMakeCurrent failed (" + code + ")");
    }
    // glGetString answers only with a current context, so the description is filled in last.
    description_ = std::string("GL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " | " +
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

GlDevice::~GlDevice()
{
    // A context that is still current is merely marked for deletion, so it is released first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    // The display stays initialised for the next device of the process: terminating it
    // unloads the driver, and starting it again costs more than the context does.
    eglReleaseThread();
}

void GlDevice::MakeCurrent() const
{
    if (eglGetCurrentContext() != context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

}  // namespace engine
