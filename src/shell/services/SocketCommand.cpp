#include "shell/services/SocketCommand.h"

#include "shell/core/ScriptHost.h"
#include "shell/services/ByteBuffer.h"

namespace LuaFramework {

void SocketCommand::Execute(IMessage& message)
{
    if (const auto* event = message.GetBody().As<SocketEvent>()) Deliver(*event);
}

SocketEvent SocketEvent::OfMessage(std::span<const std::uint8_t> payload)
{
    auto buffer = std::make_shared<ByteBuffer>(ByteBuffer::Bytes(payload.begin(), payload.end()));
    std::int32_t code = buffer->ReadShort();
    return SocketEvent{code, std::move(buffer), payload.size()};
}

void SocketCommand::Deliver(const SocketEvent& event, bool fresh)
{
    const script::Any args[] = {script::Any(event.code),
                                fresh ? script::Any::Fresh(event.buffer) : script::Any(event.buffer)};
    ScriptHost::Call("Network", "OnSocket", args);
}

}  // namespace LuaFramework
