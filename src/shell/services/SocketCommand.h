#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

    // A received message (code, then the rest) as the scripts get it: the code read, the
    // buffer after it. The payload has its two code bytes.
    static SocketEvent OfMessage(std::span<const std::uint8_t> payload);
};

// The messages of one read, cut but not yet made buffers: they cross to the main thread as
// one run, which hands each message on from these bytes, so nothing allocated per message
// crosses from the I/O thread (each such object would be a cache miss and a cross-thread
// free on the main thread).
struct CutFrames {
    std::vector<std::uint32_t> lengths;  // per message, its payload's size (code included)
    std::vector<std::uint8_t> bytes;     // the payloads, back to back
    bool empty() const { return lengths.empty(); }
    void clear()
    {
        lengths.clear();
        bytes.clear();
    }
};

// Hands a socket event to the scripts' "Network"."OnSocket".
class SocketCommand : public ControllerCommand {
public:
    void Execute(IMessage& message) override;
    // What Execute does with the message's event.
    static void Deliver(const SocketEvent& event);
    // What Execute does with the event of a message just cut (code, then the rest), without
    // a buffer object of its own: the scripts get theirs in its handle, with its bytes.
    static void DeliverMessage(std::span<const std::uint8_t> payload);
};

}  // namespace LuaFramework
