#include "shell/services/SocketCommand.h"

#include "shell/core/ScriptHost.h"
#include "shell/services/ByteBuffer.h"

namespace LuaFramework {

void SocketCommand::Execute(IMessage& message)
{
    const auto* event = message.GetBody().As<SocketEvent>();
    if (!event) return;
    ScriptHost::Call("Network", "OnSocket", {script::Any(event->code), script::Any(event->buffer)});
}

}  // namespace LuaFramework
