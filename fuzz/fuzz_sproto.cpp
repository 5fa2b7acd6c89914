// Arbitrary bytes through sproto.core: unpacked (its zero packing), decoded as a struct of
// every kind of field, and what decodes encodes and decodes again; a clear Lua error
// otherwise, never a crash. The first byte picks whether the input is packed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

#include "protocol/Modules.h"

extern "C" int luaopen_lpeg(lua_State* L);

namespace {

lua_State* g_state = nullptr;

lua_State* State()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        // The schema parser needs LPeg; the fuzzer gets the binary schema from a fixed text.
        protocol::Preload(s, "sproto.core", protocol::OpenSprotoCore);
        lua_getglobal(s, "package");
        lua_getfield(s, -1, "preload");
        lua_pushcfunction(s, luaopen_lpeg);
        lua_setfield(s, -2, "lpeg");
        lua_pop(s, 2);
        const char* setup = R"(
            sproto = require "sproto"
            core = require "sproto.core"
            sp = sproto.parse [[
                .Part { id 0 : integer  label 1 : string }
                .All { text 0 : string  blob 1 : binary  n 2 : integer  price 3 : integer(2)  r 4 : double
                       on 5 : boolean  part 6 : Part  parts 7 : *Part  byId 8 : *Part(id)  words 9 : *string
                       reals 10 : *double  ns 11 : *integer  flags 12 : *boolean  self 13 : All  far 40 : integer }
            ]]
            function run(data, packed)
                if packed then
                    local ok, plain = pcall(core.unpack, data)
                    if not ok then assert(type(plain) == "string") return end
                    assert(core.unpack(core.pack(plain)) == plain .. ("\0"):rep((8 - #plain % 8) % 8))
                    data = plain
                end
                local ok, t = pcall(sp.decode, sp, "All", data)
                if not ok then assert(type(t) == "string") return end
                local again = sp:encode("All", t)
                assert(sp:decode("All", again))
            end
        )";
        if (luaL_dostring(s, setup) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(s, -1));
            std::abort();
        }
        // Closed at exit, so what its values own is released before the leak check.
        g_state = s;
        std::atexit([] { lua_close(g_state); });
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    lua_State* L = State();
    lua_getglobal(L, "run");
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
    lua_pushboolean(L, data[0] & 1);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
