#pragma once
// The base of managers and views: a component that reaches the facade and caches the
// managers it asks for.
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "shell/core/Facade.h"
#include "shell/core/Interfaces.h"
#include "shell/core/Names.h"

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
    // after the cached component was destroyed; null when none is registered. They are
    // templates so that this layer names the managers without depending on them: a
    // caller that uses one includes that manager's header.
    template <class T = LuaFramework::LuaManager>
    engine::Ref<T> LuaManager()
    {
        return Cached<T>(m_LuaMgr, ManagerName::Lua);
    }
    template <class T = LuaFramework::ResourceManager>
    engine::Ref<T> ResManager()
    {
        return Cached<T>(m_ResMgr, ManagerName::Resource);
    }
    template <class T = LuaFramework::NetworkManager>
    engine::Ref<T> NetManager()
    {
        return Cached<T>(m_NetMgr, ManagerName::Network);
    }
    template <class T = LuaFramework::SoundManager>
    engine::Ref<T> SoundManager()
    {
        return Cached<T>(m_SoundMgr, ManagerName::Sound);
    }
    template <class T = LuaFramework::TimerManager>
    engine::Ref<T> TimerManager()
    {
        return Cached<T>(m_TimerMgr, ManagerName::Timer);
    }
    template <class T = LuaFramework::ThreadManager>
    engine::Ref<T> ThreadManager()
    {
        return Cached<T>(m_ThreadMgr, ManagerName::Thread);
    }
    template <class T = LuaFramework::ObjectPoolManager>
    engine::Ref<T> ObjPoolManager()
    {
        return Cached<T>(m_ObjectPoolMgr, ManagerName::ObjectPool);
    }

protected:
    // Lets go of the cached managers, which may cache this one in turn.
    void Finalize() override;
    void RegisterMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages);
    void RemoveMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages);

private:
    template <class T, class C>
    engine::Ref<T> Cached(engine::Ref<C>& cache, const char* name)
    {
        if (!cache) cache = facade().template GetManager<T>(name);
        return cache;
    }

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
