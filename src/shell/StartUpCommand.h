#pragma once
#include "shell/core/ControllerCommand.h"

namespace LuaFramework {

// Registers the rest of the application: the diagnostic view, the socket command and
// the nine managers, in their fixed order.
class StartUpCommand : public ControllerCommand {
public:
    void Execute(IMessage& message) override;
};

}  // namespace LuaFramework
