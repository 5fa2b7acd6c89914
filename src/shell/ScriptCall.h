#pragma once
// The shell's way to call a global script function by name without knowing the script
// runtime: the Lua layer installs the handlers when its manager is created. Until then
// (and when no Lua manager is registered) the calls do nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace LuaFramework {

class ByteBuffer;

class ScriptCall {
public:
    using SocketHandler = std::function<void(const std::string& module, const std::string& func, std::int32_t code,
                                             const std::shared_ptr<ByteBuffer>& buffer)>;
    static void SetSocketHandler(SocketHandler handler);
    static void SocketEvent(const std::string& module, const std::string& func, std::int32_t code,
                            const std::shared_ptr<ByteBuffer>& buffer);
};

}  // namespace LuaFramework
