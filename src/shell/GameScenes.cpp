/*
 * Boots the application: it registers the types, sets the start-up command and the "Loading"
 * scene, then lets the world load the first scene. The scene's lambda runs at load time and
 * creates the manager host, the loading screen and Main, whose Start runs the facade's start-up.
 * If another scene comes first, the hook added in Boot moves on to "Loading".
 */
#include "shell/GameScenes.h"

#include "bootstrap/LoadingView.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "shell/Main.h"
#include "shell/Registration.h"
#include "shell/StartScene.h"
#include "shell/StartUpCommand.h"
#include "shell/core/Facade.h"

namespace LuaFramework {

namespace {
// The loading screen: a canvas with the progress bar and the message line.
void BuildLoadingScreen()
{
    auto canvas = engine::RectTransform::Create("LoadingCanvas");
    canvas->entity()->AddComponent<engine::Canvas>();
    auto bar = engine::RectTransform::Create("Process", canvas);
    auto image = bar->entity()->AddComponent<engine::Image>();
    // The fill amount only affects a Filled image; it starts at 0, an empty bar.
    image->type = engine::Image::Type::Filled;
    image->fillMethod = engine::Image::FillMethod::Horizontal;
    image->SetFillAmount(0);
    auto line = engine::RectTransform::Create("ZipText", canvas);
    auto text = line->entity()->AddComponent<engine::Text>();
    auto car = engine::RectTransform::Create("ProcessCar", bar);
    // These references are set after AddComponent returns, so a hook run during the add would find
    // them unset.
    auto view = canvas->entity()->AddComponent<LoadingView>();
    view->process = image;
    view->zipText = text;
    view->process_car = car;
    view->rects = {bar, line};
}
}  // namespace

void GameScenes::Register()
{
    AppFacade::SetStartUpCommand(CommandType::Of<StartUpCommand>());
    auto& world = engine::World::Instance();
    world.RegisterScene("Loading", [] {
        engine::Entity::Create("GameManager");
        BuildLoadingScreen();
        auto start = engine::Entity::Create("Main");
        start->AddComponent<Main>();
    });
}

void GameScenes::Boot(const std::string& firstScene)
{
    RegisterAllTypes();
    Register();
    auto& world = engine::World::Instance();
    // Added before the world boots, since that call loads the first scene the hook waits for.
    world.AddAfterFirstSceneLoad(&StartScene::Initialize);
    world.Boot(firstScene);
}

}  // namespace LuaFramework
