/*
 * Builds the script folder paths anew on each call from the application's paths and the framework
 * root, so a change in those shows at once.
 */
#include "lua/LuaConst.h"

#include "engine/core/Application.h"
#include "shell/core/AppConst.h"

namespace LuaFramework {

std::string LuaConst::luaDir() { return engine::Application::dataPath() + "/LuaFramework/Lua"; }
std::string LuaConst::runtimeDir() { return AppConst::FrameworkRoot() + "/Runtime/Lua"; }
std::string LuaConst::luaResDir() { return engine::Application::persistentDataPath() + "/" + osDir + "/Lua"; }
std::string LuaConst::zbsDir() { return luaResDir() + "/mobdebug/"; }

}  // namespace LuaFramework
