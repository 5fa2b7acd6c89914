#pragma once
// The Lua 5.1 C interface of LuaJIT.
#include <lua.hpp>
