#pragma once
// Facts about the running application and its platform.
#include <string>
#include <string_view>

namespace engine {

// Platform codes as the engine numbers them.
enum class RuntimePlatform : int {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};

enum class NetworkReachability : int {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

class Application {
public:
    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform p);
    static bool isEditor();
    static bool isMobilePlatform();
    // Parses a platform name ("Android", "IPhonePlayer", "LinuxPlayer", ...).
    static bool ParsePlatform(std::string_view name, RuntimePlatform& out);
    static std::string_view PlatformName(RuntimePlatform p);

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
    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability r);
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
