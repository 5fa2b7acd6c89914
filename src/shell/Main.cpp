/*
 * Starts analytics and then the application from the scene's Start hook, doing neither when the
 * facade reports that it is already running.
 */
#include "shell/Main.h"

#include "engine/io/Config.h"
#include "sdk/AnalyticsSdk.h"
#include "shell/core/Facade.h"

namespace LuaFramework {

void Main::Start()
{
    auto& facade = AppFacade::Instance();
    if (facade.IsInstance) return;
    auto& config = engine::Config::Instance();
    sdk::AnalyticsSdk::Start(config.GetString("analytics_app_id"), config.GetString("analytics_channel"));
    facade.StartUp();
}

}  // namespace LuaFramework
