#pragma once
#include <string>

namespace LuaFramework {

// The game's scenes. "Loading" holds the manager host "GameManager" and the start
// component Main (and the loading view).
class GameScenes {
public:
    static void Register();
    // Registers the scenes, loads the first one and runs the start-up hook that moves the
    // application on to "Loading".
    static void Boot(const std::string& firstScene = "Loading");
};

}  // namespace LuaFramework
