/*
 * Looks up the facade on first use, passes subscriptions on to the controller, and drops the
 * cached managers when the component is finalized.
 */
#include "shell/core/Base.h"

#include "shell/core/Controller.h"
#include "shell/core/Facade.h"

namespace LuaFramework {

AppFacade& Base::facade()
{
    if (!m_Facade) m_Facade = &AppFacade::Instance();
    return *m_Facade;
}

void Base::Finalize()
{
    Behaviour::Finalize();
    m_LuaMgr.reset();
    m_ResMgr.reset();
    m_NetMgr.reset();
    m_SoundMgr.reset();
    m_TimerMgr.reset();
    m_ThreadMgr.reset();
    m_ObjectPoolMgr.reset();
}

void Base::RegisterMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages)
{
    // Without this, an empty list would still add an entry for the view.
    if (messages.empty()) return;
    Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(const std::shared_ptr<IView>& view, const std::vector<std::string>& messages)
{
    if (messages.empty()) return;
    Controller::Instance().RemoveViewCommand(view, messages);
}

// Shares ownership with the component, so a shared_ptr must already own the view when this is
// called.
std::shared_ptr<IView> View::SelfView() { return std::dynamic_pointer_cast<IView>(shared_from_this()); }

}  // namespace LuaFramework
