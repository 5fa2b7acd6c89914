#pragma once

namespace LuaFramework {

// Runs once after the first scene has loaded: whatever scene the application starts in,
// it continues in "Loading".
class StartScene {
public:
    static void Initialize();
};

}  // namespace LuaFramework
