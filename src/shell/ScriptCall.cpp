/*
 * Keeps one process-wide handler and forwards socket events to it.
 */
#include "shell/ScriptCall.h"

namespace LuaFramework {

namespace {
ScriptCall::SocketHandler& Handler()
{
    // Built on first use, so a handler can be installed even during static initialisation.
    static ScriptCall::SocketHandler h;
    return h;
}
}  // namespace

void ScriptCall::SetSocketHandler(SocketHandler handler) { Handler() = std::move(handler); }

void ScriptCall::SocketEvent(const std::string& module, const std::string& func, std::int32_t code,
                             const std::shared_ptr<ByteBuffer>& buffer)
{
    // Calling an empty std::function would throw, hence the test.
    if (auto& h = Handler()) h(module, func, code, buffer);
}

}  // namespace LuaFramework
