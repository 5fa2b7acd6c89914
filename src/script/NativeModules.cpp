#include "script/NativeModules.h"

namespace {

int MissingModule(lua_State* L)
{
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    return luaL_error(L, "module '%s' is not part of this build (no native library for it on this platform)", name);
}

int Unavailable(lua_State* L, const char* name)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushstring(L, name);
    lua_pushcclosure(L, MissingModule, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
    return 0;
}

}  // namespace

extern "C" {
int luaopen_pb(lua_State* L) { return Unavailable(L, "pb"); }
int luaopen_sproto_core(lua_State* L) { return Unavailable(L, "sproto.core"); }
int luaopen_protobuf_c(lua_State* L) { return Unavailable(L, "protobuf.c"); }
}
