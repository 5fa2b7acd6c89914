#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: builds UI panels from their bundles for the scripts.
class PanelManager : public Manager {};

}  // namespace LuaFramework
