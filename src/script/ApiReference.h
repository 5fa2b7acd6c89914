#pragma once
// docs/lua-api.md: every exported class as scripts reach it (path, base classes, static
// and instance members with the Lua types of their arguments and results, properties,
// enums, operators), from the class descriptions and the type registry. Written by
// `truckcore docs` after the game's registration list, so it lists what a game sees.
#include <string>

namespace script {

std::string ApiReference();

}  // namespace script
