#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: the owner of the Lua state; it opens the state when it is created.
class LuaManager : public Manager {};

}  // namespace LuaFramework
