#include "shell/GameScenes.h"

#include "engine/GameObject.h"
#include "engine/World.h"
#include "shell/Main.h"
#include "shell/StartScene.h"

namespace LuaFramework {

void GameScenes::Register()
{
    auto& world = engine::World::Instance();
    world.RegisterScene("Loading", [] {
        engine::GameObject::Create("GameManager");
        auto start = engine::GameObject::Create("Main");
        start->AddComponent<Main>();
    });
}

void GameScenes::Boot(const std::string& firstScene)
{
    Register();
    auto& world = engine::World::Instance();
    world.AddAfterFirstSceneLoad(&StartScene::Initialize);
    world.Boot(firstScene);
}

}  // namespace LuaFramework
