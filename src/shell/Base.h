#pragma once
// The base of managers and views: a component that reaches the facade and caches the
// managers it asks for.
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "shell/Interfaces.h"

namespace LuaFramework {

class AppFacade;
class LuaManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class TimerManager;
class ThreadManager;
class ObjectPoolManager;

class Base : public engine::Behaviour {
public:
    AppFacade& facade();
    // Each returns the cached manager, fetching it by its registry name on first use or
    // after the cached component was destroyed; null when none is registered.
    engine::Ref<LuaFramework::LuaManager> LuaManager();
    engine::Ref<LuaFramework::ResourceManager> ResManager();
    engine::Ref<LuaFramework::NetworkManager> NetManager();
    engine::Ref<LuaFramework::SoundManager> SoundManager();
    engine::Ref<LuaFramework::TimerManager> TimerManager();
    engine::Ref<LuaFramework::ThreadManager> ThreadManager();
    engine::Ref<LuaFramework::ObjectPoolManager> ObjPoolManager();

protected:
    void RegisterMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages);
    void RemoveMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages);

private:
    AppFacade* m_Facade = nullptr;
    engine::Ref<LuaFramework::LuaManager> m_LuaMgr;
    engine::Ref<LuaFramework::ResourceManager> m_ResMgr;
    engine::Ref<LuaFramework::NetworkManager> m_NetMgr;
    engine::Ref<LuaFramework::SoundManager> m_SoundMgr;
    engine::Ref<LuaFramework::TimerManager> m_TimerMgr;
    engine::Ref<LuaFramework::ThreadManager> m_ThreadMgr;
    engine::Ref<LuaFramework::ObjectPoolManager> m_ObjectPoolMgr;
};

// A manager: a Base whose own hooks do nothing.
class Manager : public Base {};

// A view listens to facade messages; by default it ignores them.
class View : public Base, public IView {
public:
    void OnMessage(IMessage& message) override {}

protected:
    std::shared_ptr<IView> SelfView();
};

}  // namespace LuaFramework
