#pragma once
// Facts about the running application and its platform.
#include <string>
#include <string_view>

namespace engine {

// The platforms the game knows. The numbers are the platform codes the hot-update service
// receives (its `equipment` field), so they stay as they are.
enum class Platform : int {
    MacEditor = 0,
    Mac = 1,
    Windows = 2,
    WindowsEditor = 7,
    iPhone = 8,
    Android = 11,
    Linux = 13,
    LinuxEditor = 16,
};

enum class Reachability : int {
    NotReachable = 0,
    ViaCarrier = 1,
    ViaLocalNetwork = 2,
};

class Application {
public:
    static Platform platform();
    static void SetPlatform(Platform p);
    static bool isEditor();
    static bool isMobilePlatform();
    // Parses a platform name ("Android", "iPhone", "Linux", ...).
    static bool ParsePlatform(std::string_view name, Platform& out);
    static std::string_view PlatformName(Platform p);

    // On Android the data path is the installed package (a zip file); elsewhere it is
    // the folder that holds the game's data.
    static std::string dataPath();
    static void SetDataPath(std::string path);
    // Where the game may write; a folder in the temporary directory until one is set.
    static std::string persistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // Where the package's streaming assets are read: "jar:file://<package>!/assets" on
    // Android, "<data>/Raw" on iPhone, "<data>/StreamingAssets" elsewhere.
    static std::string streamingAssetsPath();

    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static Reachability reachability();
    static void SetReachability(Reachability r);
};

namespace SleepTimeout {
inline constexpr int NeverSleep = -1;
inline constexpr int SystemSetting = -2;
}  // namespace SleepTimeout

class Screen {
public:
    static int width();
    static int height();
    static void SetResolution(int width, int height);
    static float dpi();
    static int sleepTimeout();
    static void SetSleepTimeout(int value);
};

}  // namespace engine
