// NetworkManager: the scripts' way to the game server.
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "shell/services/NetworkManager.h"

namespace LuaFramework::exports {

// Registers NetworkManager for scripts, which connect, send a filled ByteBuffer and hand events to
// the manager through it.
void ExportSocket()
{
    using N = NetworkManager;
    using script::Any;
    script::Describe<N>("LuaFramework.NetworkManager", [](script::Class<N>& c) {
        // The short CallMethod passes an empty argument list. AddEvent is static, so a script
        // calls it on the class without a manager; it takes shared ownership of the buffer, while
        // SendMessage only borrows it by reference.
        c.Base<Manager>()
            .Method("OnInit", &N::OnInit)
            .Method("Unload", &N::Unload)
            .Method("CallMethod",
                    script::Overloads([](N& n, const std::string& func,
                                         const std::vector<Any>& args) { return n.CallMethod(func, args); },
                                      [](N& n, const std::string& func) { return n.CallMethod(func, {}); }))
            .Static("AddEvent",
                    [](int code, std::shared_ptr<ByteBuffer> buffer) { N::AddEvent(code, std::move(buffer)); })
            .Method("SendConnect", &N::SendConnect)
            .Method("SendMessage", [](N& n, ByteBuffer& buffer) { n.SendMessage(buffer); });
    });
}

}  // namespace LuaFramework::exports
