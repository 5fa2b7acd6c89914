/*
 * Passes a SocketEvent body to the script function OnSocket of "Network"; other bodies are
 * ignored.
 */
#include "shell/SocketCommand.h"

#include "shell/ScriptCall.h"

namespace LuaFramework {

void SocketCommand::Execute(IMessage& message)
{
    const auto* event = message.GetBody().As<SocketEvent>();
    if (!event) return;
    ScriptCall::SocketEvent("Network", "OnSocket", event->code, event->buffer);
}

}  // namespace LuaFramework
