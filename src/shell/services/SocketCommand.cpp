#include "shell/services/SocketCommand.h"

#include "shell/core/ScriptHost.h"
#include "shell/services/ByteBuffer.h"

namespace LuaFramework {

void SocketCommand::Execute(IMessage& message)
{
    if (const auto* event = message.GetBody().As<SocketEvent>()) Deliver(*event);
}

void SocketCommand::Deliver(const SocketEvent& event)
{
    const script::Any args[] = {script::Any(event.code), script::Any(event.buffer)};
    ScriptHost::Call("Network", "OnSocket", args);
}

}  // namespace LuaFramework
