#pragma once

namespace LuaFramework {

// The one ordered registration list: every library's component types, lowest layer
// first, then the classes the scripts see. The boot calls it, and so does every program
// that boots or builds content; calling it again changes nothing.
void RegisterAllTypes();

}  // namespace LuaFramework
