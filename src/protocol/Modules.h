#pragma once
// The protocol modules of the script state: "pb", "protobuf.c" and "sproto.core", and the
// Lua wrappers that sit on the last two ("protobuf", "sproto", "sprotoparser").
#include <lua.hpp>
#include <string_view>

namespace protocol {

// Module openers: each returns the module's table.
int OpenPb(lua_State* L);
int OpenProtobufC(lua_State* L);
int OpenSprotoCore(lua_State* L);

// Puts a module opener into package.preload under name, and makes the wrapper scripts
// requirable: a searcher for them goes last in package.loaders, so a game that ships its
// own copy of a wrapper among its scripts still gets its own.
void Preload(lua_State* L, const char* name, lua_CFunction open);

// The source of a wrapper script by module name ("protobuf", "sproto", "sprotoparser"),
// empty when there is none of that name.
std::string_view WrapperScript(std::string_view module);

}  // namespace protocol
