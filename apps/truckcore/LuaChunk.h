#pragma once
// Lua run by the player itself (--exec, the console, watched reloads, the test runner),
// in the game's one Lua state, on the main thread between frames.
#include <string>
#include <string_view>

namespace truckcore {

struct ChunkResult {
    bool ok = false;
    // The values the chunk returned (tostring, separated by tabs), or the error with its
    // traceback.
    std::string text;
};

// Runs code as a chunk named `name`. With expression first (the console), "1 + 1" runs as
// "return 1 + 1" when it compiles so. Without a started Lua state it fails, saying so.
ChunkResult RunLuaChunk(std::string_view code, const std::string& name, bool expressionFirst = false);

// The code as a Lua string literal.
std::string LuaQuoted(std::string_view text);

}  // namespace truckcore
