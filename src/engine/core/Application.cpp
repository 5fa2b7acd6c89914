/*
 * Holds the application and screen settings that the rest of the engine asks for, and derives
 * paths and platform checks from them. The accessors reach one AppState through the current
 * context, so settings belong to a context. Single values are atomics read without a lock, while
 * the two path strings share a mutex and are returned as copies.
 */
#include "engine/core/Application.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

#include "engine/core/Context.h"

namespace engine {

namespace {
struct AppState {
    std::mutex mutex;
    std::atomic<Platform> platform{Platform::Android};
    std::string dataPath;
    std::string persistentDataPath;
    std::atomic<int> targetFrameRate{-1};
    std::atomic<Reachability> reachability{Reachability::ViaLocalNetwork};
    std::atomic<int> width{1280};
    std::atomic<int> height{720};
    std::atomic<int> sleepTimeout{SleepTimeout::SystemSetting};
};
AppState& State() { return engine::Context::Current().Get<AppState>(); }
constexpr std::array<std::pair<std::string_view, Platform>, 8> kPlatforms{{
    {"MacEditor", Platform::MacEditor},
    {"Mac", Platform::Mac},
    {"Windows", Platform::Windows},
    {"WindowsEditor", Platform::WindowsEditor},
    {"iPhone", Platform::iPhone},
    {"Android", Platform::Android},
    {"Linux", Platform::Linux},
    {"LinuxEditor", Platform::LinuxEditor},
}};
}  // namespace

Platform Application::platform() { return State().platform.load(); }
void Application::SetPlatform(Platform p) { State().platform = p; }

bool Application::isEditor()
{
    // Read once, so the comparisons all judge the same value even if another thread changes the
    // platform meanwhile.
    auto p = platform();
    return p == Platform::MacEditor || p == Platform::WindowsEditor || p == Platform::LinuxEditor;
}

bool Application::isMobilePlatform()
{
    auto p = platform();
    return p == Platform::Android || p == Platform::iPhone;
}

bool Application::ParsePlatform(std::string_view name, Platform& out)
{
    // The match is exact, including case; for an unknown name out is left untouched.
    for (auto& [n, p] : kPlatforms)
        if (n == name) {
            out = p;
            return true;
        }
    return false;
}

std::string_view Application::PlatformName(Platform p)
{
    for (auto& [n, q] : kPlatforms)
        if (q == p) return n;
    return "Unknown";
}

std::string Application::dataPath()
{
    std::lock_guard lock(State().mutex);
    return State().dataPath;
}

void Application::SetDataPath(std::string path)
{
    std::lock_guard lock(State().mutex);
    State().dataPath = std::move(path);
}

std::string Application::persistentDataPath()
{
    // Held through the return, so the copy is complete before a setter can replace the string. The
    // fallback is worked out on each call and not stored, and setting an empty path brings it
    // back.
    std::lock_guard lock(State().mutex);
    // Never the file system root: without a configured path, a folder of our own in the
    // temporary directory.
    if (State().persistentDataPath.empty())
        return (std::filesystem::temp_directory_path() / "truckcore-persistent").string();
    return State().persistentDataPath;
}

void Application::SetPersistentDataPath(std::string path)
{
    std::lock_guard lock(State().mutex);
    State().persistentDataPath = std::move(path);
}

std::string Application::streamingAssetsPath()
{
    // Takes and releases the lock inside dataPath(). Don't hold the mutex around this call: it is
    // not recursive, and locking it twice on one thread is undefined behaviour.
    std::string data = dataPath();
    switch (platform()) {
        case Platform::Android:
            return "jar:file://" + data + "!/assets";
        case Platform::iPhone:
            return data + "/Raw";
        default:
            return data + "/StreamingAssets";
    }
}

int Application::targetFrameRate() { return State().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { State().targetFrameRate = fps; }
Reachability Application::reachability() { return State().reachability; }
void Application::SetReachability(Reachability r) { State().reachability = r; }

int Screen::width() { return State().width; }
int Screen::height() { return State().height; }
void Screen::SetResolution(int w, int h)
{
    // Two separate stores: a reader on another thread can briefly see the new width with the old
    // height.
    State().width = w;
    State().height = h;
}
float Screen::dpi() { return 160.0f; }
int Screen::sleepTimeout() { return State().sleepTimeout; }
void Screen::SetSleepTimeout(int v) { State().sleepTimeout = v; }

}  // namespace engine
