#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: calls its timer targets once per interval (registered as "TimeManager").
class TimerManager : public Manager {};

}  // namespace LuaFramework
