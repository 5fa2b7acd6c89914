#pragma once
// The native Lua modules: lua-cjson, LPeg and the LuaSocket core come from Debian's
// packages and are linked in; LuaBitOp is LuaJIT's built-in "bit". The protocol modules
// ("pb", "sproto.core", "protobuf.c") are ours (src/protocol): their open functions make
// them requirable, together with the wrapper scripts "protobuf", "sproto" and "sprotoparser".
#include "script/Lua.h"

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_bit(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}
