#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: music and sound effects.
class SoundManager : public Manager {};

}  // namespace LuaFramework
