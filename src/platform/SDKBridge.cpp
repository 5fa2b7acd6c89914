#include "platform/SDKBridge.h"

#include "engine/AndroidJava.h"

namespace {
std::shared_ptr<engine::AndroidJavaObject> CurrentActivity()
{
    engine::AndroidJavaClass player("com.unity3d.player.UnityPlayer");
    return player.GetStatic<std::shared_ptr<engine::AndroidJavaObject>>("currentActivity");
}
}  // namespace

int SDKBridge::BundleVersion()
{
    auto activity = CurrentActivity();
    return engine::AndroidJavaClass("zav.Erivez.AndroidUtil").CallStatic<int>("getVersionCode", activity);
}

std::string SDKBridge::getDeviceId()
{
    auto activity = CurrentActivity();
    return engine::AndroidJavaClass("zav.Erivez.DeviceIdUtils").CallStatic<std::string>("getDeviceId", activity);
}

std::string SDKBridge::getMacAddress()
{
    auto activity = CurrentActivity();
    return engine::AndroidJavaClass("zav.Erivez.DeviceIdUtils").CallStatic<std::string>("getMac", activity);
}
