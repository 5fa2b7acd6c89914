#pragma once
// Where the binding runtime looks for scripts on the desktop, and which of its optional
// parts it opens. None of these folders is on the device search path.
#include <string>

namespace LuaFramework {

class LuaConst {
public:
    // Application data path + "/LuaFramework/Lua".
    static std::string luaDir();
    // The runtime's own scripts under the framework root (desktop use only).
    static std::string runtimeDir();
    static constexpr const char* osDir = "Android";
    // Persistent data path + "/" + osDir + "/Lua".
    static std::string luaResDir();
    static std::string zbsDir();  // luaResDir() + "/mobdebug/"
    static constexpr bool openLuaSocket = true;
    static constexpr bool openLuaDebugger = false;
};

}  // namespace LuaFramework
