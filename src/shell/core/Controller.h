#pragma once
// The process's one controller: message name -> command type, and view -> the names it
// listens to. Both maps are guarded by m_syncRoot because the download worker sends
// messages from its own thread; commands and views run outside the lock.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/Interfaces.h"

namespace engine {
class Context;
}

namespace LuaFramework {

class Controller : public IController {
public:
    static Controller& Instance();

    void ExecuteCommand(IMessage& message) override;
    void RegisterCommand(const std::string& messageName, CommandType commandType) override;
    void RegisterViewCommand(const std::shared_ptr<IView>& view, const std::vector<std::string>& commandNames) override;
    bool HasCommand(const std::string& messageName) override;
    CommandType CommandOf(const std::string& messageName) override;
    void RemoveCommand(const std::string& messageName) override;
    void RemoveViewCommand(const std::shared_ptr<IView>& view, const std::vector<std::string>& commandNames) override;

    // The names a view listens to (empty when the view is unknown).
    std::vector<std::string> ViewCommands(const std::shared_ptr<IView>& view);

protected:
    Controller();
    virtual void InitializeController();

    std::map<std::string, CommandType> m_commandMap;
    // Views in the order they were first registered, each with its names.
    std::vector<std::pair<std::shared_ptr<IView>, std::vector<std::string>>> m_viewCmdMap;
    std::mutex m_syncRoot;

private:
    friend class engine::Context;
};

}  // namespace LuaFramework
