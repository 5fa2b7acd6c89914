#include "shell/core/Facade.h"

#include "engine/core/Context.h"
#include "shell/core/Controller.h"
#include "shell/core/Names.h"

namespace LuaFramework {

// A virtual call in a constructor reaches only the class being constructed, so each
// constructor runs its own part of InitFramework; together they do what one virtual
// call would.
Facade::Facade() { Facade::InitFramework(); }

void Facade::InitFramework()
{
    if (!m_controller) m_controller = &Controller::Instance();
}

void Facade::RegisterCommand(const std::string& name, CommandType type)
{
    m_controller->RegisterCommand(name, std::move(type));
}
void Facade::RemoveCommand(const std::string& name) { m_controller->RemoveCommand(name); }
bool Facade::HasCommand(const std::string& name) { return m_controller->HasCommand(name); }

CommandType Facade::CommandOf(const std::string& name) { return m_controller->CommandOf(name); }

void Facade::RegisterMultiCommand(CommandType type, const std::vector<std::string>& names)
{
    for (const auto& n : names) RegisterCommand(n, type);
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names)
{
    for (const auto& n : names) RemoveCommand(n);
}

void Facade::SendMessageCommand(const std::string& message, Body body)
{
    Message m(message, std::move(body));
    m_controller->ExecuteCommand(m);
}

void Facade::AddManager(const std::string& typeName, std::shared_ptr<engine::Object> obj)
{
    m_Managers.emplace(typeName, std::move(obj));
}

void Facade::RemoveManager(const std::string& typeName)
{
    auto it = m_Managers.find(typeName);
    if (it == m_Managers.end()) return;
    if (std::dynamic_pointer_cast<engine::Component>(it->second)) engine::Object::Destroy(it->second);
    m_Managers.erase(it);
}

engine::Ref<engine::Entity> Facade::AppGameManager()
{
    if (!m_GameManager) m_GameManager = engine::Entity::Find(ManagerName::Game);
    return m_GameManager;
}

namespace {
CommandType& StartUpCommandType()
{
    static CommandType type;  // code the top of the system names once, like a class
    return type;
}
}  // namespace

AppFacade& AppFacade::Instance()
{
    // One per engine context, made under the context's lock: the download worker may be
    // the first to send a message.
    struct Slot {
        std::unique_ptr<AppFacade> facade{new AppFacade};
    };
    return *engine::Context::Current().Get<Slot>().facade;
}

AppFacade::AppFacade() { AppFacade::InitFramework(); }

void AppFacade::InitFramework()
{
    Facade::InitFramework();
    if (StartUpCommandType()) RegisterCommand(NotiConst::START_UP, StartUpCommandType());
}

void AppFacade::SetStartUpCommand(CommandType command)
{
    StartUpCommandType() = command;
    if (auto& facade = Instance(); !facade.IsInstance) facade.RegisterCommand(NotiConst::START_UP, command);
}

void AppFacade::StartUp()
{
    IsInstance = true;
    SendMessageCommand(NotiConst::START_UP, nullptr);
    RemoveMultiCommand({NotiConst::START_UP});
}

}  // namespace LuaFramework
