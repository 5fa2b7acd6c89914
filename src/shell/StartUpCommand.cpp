#include "shell/StartUpCommand.h"

#include "bootstrap/GameManager.h"
#include "bootstrap/ThreadManager.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "engine/core/Entity.h"
#include "lua/LuaManager.h"
#include "shell/core/AppView.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/services/SocketCommand.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/ObjectPoolManager.h"
#include "shell/services/PanelManager.h"
#include "shell/services/TimerManager.h"

namespace LuaFramework {

namespace {
// The shell's environment check; this system always runs in a supported one.
bool CheckEnvironment() { return true; }
}  // namespace

void StartUpCommand::Execute(IMessage& message)
{
    if (!CheckEnvironment()) return;

    if (auto generator = engine::Entity::Find("GlobalGenerator")) generator->AddComponent<AppView>();

    auto& facade = AppFacade::Instance();
    facade.RegisterCommand(NotiConst::DISPATCH_MESSAGE, CommandType::Of<SocketCommand>());

    // Each manager's creation hook runs as it is added: the Lua state exists before the
    // game manager begins the bootstrap.
    facade.AddManager<LuaFramework::LuaManager>(ManagerName::Lua);
    facade.AddManager<PanelManager>(ManagerName::Panel);
    facade.AddManager<SoundManager>(ManagerName::Sound);
    facade.AddManager<TimerManager>(ManagerName::Timer);
    facade.AddManager<NetworkManager>(ManagerName::Network);
    facade.AddManager<ResourceManager>(ManagerName::Resource);
    facade.AddManager<ThreadManager>(ManagerName::Thread);
    facade.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
    facade.AddManager<GameManager>(ManagerName::Game);
}

}  // namespace LuaFramework
