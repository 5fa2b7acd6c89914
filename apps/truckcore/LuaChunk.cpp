/*
 * Compiles and runs Lua text in the game's own state and hands back what it returned, or its
 * error, as one string; it also turns text into a Lua string literal. A run lays a traceback
 * handler on the stack, gets the chunk's results right above it, and puts the stack back to its
 * first height before it returns.
 */
#include "LuaChunk.h"

#include <cstdio>

#include "lua/LuaManager.h"
#include "script/Lua.h"
#include "script/LuaState.h"

namespace truckcore {

ChunkResult RunLuaChunk(std::string_view code, const std::string& name, bool expressionFirst)
{
    auto* manager = LuaFramework::LuaManager::Instance.get();
    script::LuaState* state = manager ? manager->luaState() : nullptr;
    if (!state || state->IsDisposed() || !state->started()) return {false, "the game's scripts have not started"};
    lua_State* L = state->L();
    const int top = lua_gettop(L);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    const int handler = lua_gettop(L);
    // The "=" makes Lua show the name as it stands in messages, as in console:1: and so on.
    const std::string chunk = "=" + name;
    bool loaded = false;
    if (expressionFirst) {
        const std::string expression = "return " + std::string(code);
        loaded = luaL_loadbuffer(L, expression.data(), expression.size(), chunk.c_str()) == 0;
        // Drops the compile message, so that the results will start at handler + 1.
        if (!loaded) lua_pop(L, 1);
    }
    if (!loaded && luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()) != 0) {
        // Copies the message before lua_settop drops the Lua string behind it.
        ChunkResult r{false, lua_tostring(L, -1) ? lua_tostring(L, -1) : "the chunk does not compile"};
        lua_settop(L, top);
        return r;
    }
    if (lua_pcall(L, 0, LUA_MULTRET, handler) != 0) {
        ChunkResult r{false, lua_tostring(L, -1) ? lua_tostring(L, -1) : "an error that is not a text"};
        lua_settop(L, top);
        return r;
    }
    ChunkResult r{true, {}};
    lua_getglobal(L, "tostring");
    const int tostring = lua_gettop(L);
    for (int i = handler + 1; i < tostring; ++i) {
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_pcall(L, 1, 1, 0);  // a failing __tostring leaves its error text, shown as the value
        if (i > handler + 1) r.text += '\t';
        r.text += lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return r;
}

std::string LuaQuoted(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            // Three digits keep a following digit out of the escape: a newline and then 1 gives
            // \0101.
            std::snprintf(buf, sizeof buf, "\\%03d", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace truckcore
