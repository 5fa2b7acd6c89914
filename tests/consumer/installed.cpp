// Built against the installed core: the game's registration list, and a line of Lua in the
// core's script state, which sees the engine's classes.
#include <iostream>

#include "engine/core/TypeRegistry.h"
#include "script/LuaState.h"
#include "shell/Registration.h"

int main()
{
    LuaFramework::RegisterAllTypes();
    if (!engine::TypeRegistry::Instance().Find("CarMovement")) {
        std::cerr << "consumer: the registration list did not register CarMovement\n";
        return 1;
    }
    script::LuaState lua;
    lua.DoString("length = Engine.Vector3.New(3, 4, 0).magnitude");
    std::cout << "consumer: " << engine::TypeRegistry::Instance().Types().size()
              << " component types, |(3, 4, 0)| = " << lua.GetGlobal<double>("length") << '\n';
    return 0;
}
