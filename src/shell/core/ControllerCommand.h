#pragma once
#include "shell/core/Interfaces.h"

namespace LuaFramework {

// A command whose Execute does nothing; the base of the application's commands.
class ControllerCommand : public ICommand {
public:
    void Execute(IMessage& message) override {}
};

}  // namespace LuaFramework
