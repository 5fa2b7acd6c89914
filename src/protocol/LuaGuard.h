#pragma once
// The protocol modules do their work in C++ and report faults as exceptions; the Lua
// functions are wrapped so that a fault becomes a Lua error only after every C++ frame
// has been left and its buffers released.
#include <lua.hpp>
#include <stdexcept>
#include <string>

namespace protocol {

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <int (*F)(lua_State*)>
int Guarded(lua_State* L)
{
    {
        std::string message;
        try {
            return F(L);
        } catch (const std::exception& e) {
            message = e.what();
        }
        lua_pushlstring(L, message.data(), message.size());
    }
    return lua_error(L);
}

// Reserves stack room for nested values; a message nested deeper than the stack allows fails.
inline void NeedStack(lua_State* L, int n)
{
    if (!lua_checkstack(L, n)) throw ScriptError("nested too deeply for the Lua stack");
}

}  // namespace protocol
