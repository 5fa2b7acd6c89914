/*
 * Looks up managers in the facade by registry name, keeps what it finds in per-object references,
 * and passes a view's message subscriptions on to the controller. Lookups happen at the first
 * request, not at construction, so a component can exist before the managers it uses are
 * registered.
 */
#include "shell/Base.h"

#include "bootstrap/ThreadManager.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "lua/LuaManager.h"
#include "shell/Controller.h"
#include "shell/Facade.h"
#include "shell/Names.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/ObjectPoolManager.h"
#include "shell/services/TimerManager.h"

namespace LuaFramework {

namespace {
template <class T>
engine::Ref<T> Cached(engine::Ref<T>& cache, const char* name)
{
    // A null result is not final: the next call finds the cache empty and asks again, so a manager
    // registered later is still picked up.
    if (!cache) cache = AppFacade::Instance().GetManager<T>(name);
    return cache;
}
}  // namespace

AppFacade& Base::facade()
{
    if (!m_Facade) m_Facade = &AppFacade::Instance();
    return *m_Facade;
}

// The return types carry the namespace because methods such as LuaManager hide the class of the
// same name inside Base.
engine::Ref<LuaFramework::LuaManager> Base::LuaManager() { return Cached(m_LuaMgr, ManagerName::Lua); }
engine::Ref<LuaFramework::ResourceManager> Base::ResManager() { return Cached(m_ResMgr, ManagerName::Resource); }
engine::Ref<LuaFramework::NetworkManager> Base::NetManager() { return Cached(m_NetMgr, ManagerName::Network); }
engine::Ref<LuaFramework::SoundManager> Base::SoundManager() { return Cached(m_SoundMgr, ManagerName::Sound); }
engine::Ref<LuaFramework::TimerManager> Base::TimerManager() { return Cached(m_TimerMgr, ManagerName::Timer); }
engine::Ref<LuaFramework::ThreadManager> Base::ThreadManager() { return Cached(m_ThreadMgr, ManagerName::Thread); }
engine::Ref<LuaFramework::ObjectPoolManager> Base::ObjPoolManager()
{
    return Cached(m_ObjectPoolMgr, ManagerName::ObjectPool);
}

void Base::RegisterMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages)
{
    if (messages.empty()) return;
    Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages)
{
    if (messages.empty()) return;
    Controller::Instance().RemoveViewCommand(view, messages);
}

// The cast goes sideways from the component base to IView, which needs a dynamic cast; the result
// shares ownership with the pointers already held.
std::shared_ptr<IView> View::SelfView() { return std::dynamic_pointer_cast<IView>(shared_from_this()); }

}  // namespace LuaFramework
