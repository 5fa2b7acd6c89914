/*
 * Passes socket events to the scripts' OnSocket function as a code and a buffer. An event arrives
 * either as a facade message's body or as raw payload bytes, and both ways end in CallOnSocket, so
 * the scripts see the same call.
 */
#include "shell/services/SocketCommand.h"

#include "shell/core/ScriptHost.h"
#include "shell/services/ByteBuffer.h"

namespace LuaFramework {

void SocketCommand::Execute(IMessage& message)
{
    // A body of another type is ignored.
    if (const auto* event = message.GetBody().As<SocketEvent>()) Deliver(*event);
}

SocketEvent SocketEvent::OfMessage(std::span<const std::uint8_t> payload)
{
    auto buffer = std::make_shared<ByteBuffer>(ByteBuffer::Bytes(payload.begin(), payload.end()));
    std::int32_t code = buffer->ReadShort();
    // The size still counts the two code bytes already read.
    return SocketEvent{code, std::move(buffer), payload.size()};
}

namespace {
void CallOnSocket(std::int32_t code, script::Any buffer)
{
    const script::Any args[] = {script::Any(code), std::move(buffer)};
    ScriptHost::Call("Network", "OnSocket", args);
}
}  // namespace

void SocketCommand::Deliver(const SocketEvent& event) { CallOnSocket(event.code, script::Any(event.buffer)); }

void SocketCommand::DeliverMessage(std::span<const std::uint8_t> payload)
{
    ByteBuffer buffer = ByteBuffer::Over(payload);
    const std::int32_t code = buffer.ReadShort();
    CallOnSocket(code, script::Any::Embedded(buffer));
}

}  // namespace LuaFramework
