#pragma once
#include <cstdint>
#include <memory>

#include "shell/core/ControllerCommand.h"

namespace LuaFramework {

class ByteBuffer;

// The body of a "DispatchMessage": a socket event code and the bytes that came with it.
struct SocketEvent {
    std::int32_t code = 0;
    std::shared_ptr<ByteBuffer> buffer;
    // The payload's size, which the network manager's queue is bounded by.
    std::size_t bytes = 0;
    std::string ToString() const { return "[" + std::to_string(code) + ", LuaFramework.ByteBuffer]"; }
};

// Hands a socket event to the scripts' "Network"."OnSocket".
class SocketCommand : public ControllerCommand {
public:
    void Execute(IMessage& message) override;
    // What Execute does with the message's event.
    static void Deliver(const SocketEvent& event);
};

}  // namespace LuaFramework
