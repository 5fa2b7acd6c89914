#pragma once
#include <string>

// The application's Android plugin: installed version code, device identifier and
// network hardware address. Each call looks up the current activity and the plugin class
// anew; off Android the calls fail with the Java bridge's error.
class SDKBridge {
public:
    static int BundleVersion();
    static std::string getDeviceId();
    static std::string getMacAddress();
};
