#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: the scripts' way to load assets from bundles.
class ResourceManager : public Manager {};

}  // namespace LuaFramework
