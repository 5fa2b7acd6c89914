#pragma once
#include "shell/Base.h"

namespace LuaFramework {

// Manager: the socket client's manager: queues socket events for the scripts.
class NetworkManager : public Manager {};

}  // namespace LuaFramework
