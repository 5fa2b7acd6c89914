/*
 * Answers each query by passing the host player's current activity to a static method of a Java
 * plugin class and returning its result.
 */
#include "platform/SDKBridge.h"

#include "engine/io/JavaClass.h"

namespace {
std::shared_ptr<engine::JavaObject> CurrentActivity()
{
    // Read afresh each time because Android can recreate an activity, leaving a kept reference on
    // the destroyed one.
    engine::JavaClass player("truckcore.host.Player");
    return player.GetStatic<std::shared_ptr<engine::JavaObject>>("currentActivity");
}
}  // namespace

int SDKBridge::BundleVersion()
{
    auto activity = CurrentActivity();
    return engine::JavaClass("zav.Erivez.AndroidUtil").CallStatic<int>("getVersionCode", activity);
}

std::string SDKBridge::getDeviceId()
{
    auto activity = CurrentActivity();
    return engine::JavaClass("zav.Erivez.DeviceIdUtils").CallStatic<std::string>("getDeviceId", activity);
}

std::string SDKBridge::getMacAddress()
{
    auto activity = CurrentActivity();
    return engine::JavaClass("zav.Erivez.DeviceIdUtils").CallStatic<std::string>("getMac", activity);
}
