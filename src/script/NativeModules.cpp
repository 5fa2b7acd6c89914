#include "script/NativeModules.h"

#include "protocol/Modules.h"

// The protocol modules are opened on first require: a state whose scripts never use them
// pays nothing for them.
extern "C" {
int luaopen_pb(lua_State* L)
{
    protocol::Preload(L, "pb", protocol::OpenPb);
    return 0;
}
int luaopen_sproto_core(lua_State* L)
{
    protocol::Preload(L, "sproto.core", protocol::OpenSprotoCore);
    return 0;
}
int luaopen_protobuf_c(lua_State* L)
{
    protocol::Preload(L, "protobuf.c", protocol::OpenProtobufC);
    return 0;
}
}
