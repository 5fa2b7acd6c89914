/*
 * Switches to "Loading" unless it is already active, which avoids building that scene twice.
 */
#include "shell/StartScene.h"

#include "engine/core/World.h"

namespace LuaFramework {

void StartScene::Initialize()
{
    auto& world = engine::World::Instance();
    if (world.activeScene() != "Loading") world.LoadScene("Loading");
}

}  // namespace LuaFramework
