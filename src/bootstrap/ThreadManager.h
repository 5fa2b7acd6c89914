#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: the download worker of the hot update.
class ThreadManager : public Manager {};

}  // namespace LuaFramework
