/*
 * Routes each message by its name, either to a newly created command or to the views listening for
 * it. Registration, removal and lookup take m_syncRoot, while ExecuteCommand holds it only to
 * choose the receivers and then runs them on the caller's thread.
 */
#include "shell/core/Controller.h"

#include <algorithm>

#include "engine/core/Context.h"

namespace LuaFramework {

// One per engine context; the context makes it under its own lock, so the download
// worker's first message and the main thread never make two.
Controller& Controller::Instance() { return engine::Context::Current().Get<Controller>(); }

// During construction the virtual call reaches this class's version, even if a derived class
// overrides it.
Controller::Controller() { InitializeController(); }

void Controller::InitializeController()
{
    m_commandMap.clear();
    m_viewCmdMap.clear();
}

void Controller::ExecuteCommand(IMessage& message)
{
    CommandType commandType;
    std::vector<std::shared_ptr<IView>> views;
    {
        // Receivers are copied out under the lock and run after it is released. The mutex is not
        // recursive, so a handler that registers, removes or sends would otherwise deadlock. The
        // copied pointers also keep the views alive during delivery.
        std::lock_guard lock(m_syncRoot);
        if (auto it = m_commandMap.find(message.Name()); it != m_commandMap.end()) {
            commandType = it->second;
        } else {
            // Views are searched only when no command has the name, so a registered command hides
            // the message from them.
            for (auto& [view, names] : m_viewCmdMap)
                if (std::find(names.begin(), names.end(), message.Name()) != names.end()) views.push_back(view);
        }
    }
    if (commandType) {
        // A type that is not a command yields null here and the message ends without effect.
        if (auto command = commandType.CreateInstance()) command->Execute(message);
    }
    for (auto& view : views) view->OnMessage(message);
}

void Controller::RegisterCommand(const std::string& messageName, CommandType commandType)
{
    std::lock_guard lock(m_syncRoot);
    // A later registration under the same name replaces the earlier one.
    m_commandMap[messageName] = std::move(commandType);
}

void Controller::RegisterViewCommand(const std::shared_ptr<IView>& view, const std::vector<std::string>& commandNames)
{
    if (!view) return;
    std::lock_guard lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](const auto& e) { return e.first == view; });
    if (it == m_viewCmdMap.end()) {
        m_viewCmdMap.emplace_back(view, commandNames);
        return;
    }
    // Names already present are skipped: a view holding A and B that registers B and C ends with
    // A, B, C and gets B once.
    for (const auto& name : commandNames)
        if (std::find(it->second.begin(), it->second.end(), name) == it->second.end()) it->second.push_back(name);
}

CommandType Controller::CommandOf(const std::string& messageName)
{
    std::lock_guard lock(m_syncRoot);
    auto it = m_commandMap.find(messageName);
    return it == m_commandMap.end() ? CommandType() : it->second;
}

bool Controller::HasCommand(const std::string& messageName)
{
    std::lock_guard lock(m_syncRoot);
    return m_commandMap.count(messageName) != 0;
}

void Controller::RemoveCommand(const std::string& messageName)
{
    std::lock_guard lock(m_syncRoot);
    m_commandMap.erase(messageName);
}

void Controller::RemoveViewCommand(const std::shared_ptr<IView>& view, const std::vector<std::string>& commandNames)
{
    std::lock_guard lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](const auto& e) { return e.first == view; });
    if (it == m_viewCmdMap.end()) return;
    // The view's entry stays even when its last name goes, so registering again keeps its place in
    // the delivery order.
    for (const auto& name : commandNames) {
        auto pos = std::find(it->second.begin(), it->second.end(), name);
        if (pos != it->second.end()) it->second.erase(pos);
    }
}

std::vector<std::string> Controller::ViewCommands(const std::shared_ptr<IView>& view)
{
    std::lock_guard lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](const auto& e) { return e.first == view; });
    return it == m_viewCmdMap.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace LuaFramework
