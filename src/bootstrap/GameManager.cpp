#include "bootstrap/GameManager.h"

#include "engine/Application.h"
#include "engine/Config.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "platform/SDKBridge.h"
#include "shell/AppConst.h"

namespace LuaFramework {

bool GameManager::initialize = false;

int GameManager::InstalledVersionCode()
{
    if (engine::Application::platform() == engine::RuntimePlatform::Android) return SDKBridge::BundleVersion();
    return static_cast<int>(engine::Config::Instance().GetInt("version_code"));
}

void GameManager::Awake()
{
    engine::GameObject::DontDestroyOnLoad(gameObject());
    engine::Log::Info("BundleVersion = " + std::to_string(InstalledVersionCode()));
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
}

void GameManager::OnDestroy() { engine::Log::Info("~GameManager was destroyed"); }

}  // namespace LuaFramework
