// The wrapper scripts travel inside the program (see cmake/EmbedLua.cmake), so `require
// "sproto"` works in a player with no script files of its own.
#include <string>

#include "protocol/Modules.h"

namespace protocol {

namespace {

// Only the address matters: as a light userdata it is a registry key no other code shares, and it
// marks a state whose loaders already include WrapperSearcher.
char kSearcherKey;

int WrapperSearcher(lua_State* L)
{
    std::size_t len = 0;
    const char* name = luaL_checklstring(L, 1, &len);
    std::string_view source = WrapperScript(std::string_view(name, len));
    // `require` gathers the strings its loaders return into its own error, so a missing script is
    // reported as text and the search goes on; only a script that fails to compile raises.
    if (source.empty()) {
        lua_pushfstring(L, "\n\tno wrapper script '%s' in the program", name);
        return 1;
    }
    std::string chunk = std::string("=[wrapper ") + name + "]";
    if (luaL_loadbuffer(L, source.data(), source.size(), chunk.c_str()) != 0) return lua_error(L);
    return 1;
}

}  // namespace

void Preload(lua_State* L, const char* name, lua_CFunction open)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, open);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);

    lua_pushlightuserdata(L, &kSearcherKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool installed = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!installed) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, WrapperSearcher);
            // Appending lets the loaders already present win: with four of them, the searcher
            // lands in slot 5.
            lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
            lua_pushlightuserdata(L, &kSearcherKey);
            lua_pushboolean(L, 1);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace protocol
