#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: named pools of template copies.
class ObjectPoolManager : public Manager {};

}  // namespace LuaFramework
