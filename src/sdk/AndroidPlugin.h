#pragma once
// Stand-in for the application's own Android plugin: the classes "zav.Erivez.AndroidUtil"
// and "zav.Erivez.DeviceIdUtils", answering from the settings "version_code",
// "device_id" and "mac_address". Each method takes the current activity.
namespace sdk {

class AndroidPlugin {
public:
    // Registers the plugin's classes with the engine's Java bridge (idempotent).
    static void Install();
};

}  // namespace sdk
