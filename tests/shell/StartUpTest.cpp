/*
 * Checks how the program starts: the first scene gives way to "Loading", whose Main starts the
 * facade, which puts the managers on the "GameManager" entity. Smaller tests then cover the
 * facade's manager registry, the views' manager accessors, the update message view and the socket
 * command. The world, the facade and the controller are singletons shared by all tests, and
 * several tests expect to find them empty at the start. Scene changes and drawing take effect only
 * when frames are stepped, so most checks follow a call to Frames.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bootstrap/GameManager.h"
#include "engine/core/Application.h"
#include "engine/io/Config.h"
#include "engine/core/Entity.h"
#include "engine/core/Gui.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "lua/LuaManager.h"
#include "sdk/AnalyticsSdk.h"
#include "shell/core/AppView.h"
#include "shell/core/Controller.h"
#include "shell/core/Facade.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/Names.h"
#include "shell/core/ScriptHost.h"
#include "shell/services/SocketCommand.h"
#include "shell/services/NetworkManager.h"
#include "../socket/SocketFixture.h"

using namespace LuaFramework;
using engine::Entity;
using engine::Ref;

namespace {

// The game manager's bootstrap writes below the persistent path: one of our own.
const bool kPersistentPathSet = [] {
    // Runs while the constant is initialised, before any test body, so no manager can write to
    // another place first. The process id in the folder name keeps test programs running side by
    // side apart.
    engine::Application::SetPersistentDataPath(
        (std::filesystem::temp_directory_path() / ("truck-startup-" + std::to_string(::getpid()))).string());
    return true;
}();

void Frames(int n)
{
    // Each step is a fixed 1/60 s, so results do not depend on how fast the machine is.
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(1.0f / 60);
}

// Returns the manager names in the order they were logged. The prefix "Manager added: " is 15
// characters long, so substr(15) leaves the bare name; the two must change together.
std::vector<std::string> ManagerAdds(const engine::CaptureLogSink& log)
{
    std::vector<std::string> out;
    for (auto& t : log.Texts(engine::LogLevel::Info))
        if (t.rfind("Manager added: ", 0) == 0) out.push_back(t.substr(15));
    return out;
}

// A view that writes down the name of each message it receives. It hears nothing until Listen
// registers it for a list of names.
struct Probe : View {
    std::vector<std::string> heard;
    void OnMessage(IMessage& m) override { heard.push_back(m.Name()); }
    void Listen(const std::vector<std::string>& names) { RegisterMessage(SelfView(), names); }
};

}  // namespace

// From any first scene to "Loading", Main, the facade and the nine managers in order.
TEST(StartUp, RunsOnceFromAnyFirstSceneThroughLoading)
{
    // Capturing starts before the boot, because the managers are logged while it runs.
    auto log = engine::Log::Capture();
    GameSettings::Load("");
    engine::Config::Instance().Set("analytics_app_id", "fedcba9876543210fedcba9876543210");
    auto& world = engine::World::Instance();
    world.RegisterScene("Splash", [] { Entity::Create("logo"); });
    GameScenes::Boot("Splash");
    // Booting only enters the first scene. The change to "Loading" waits for the next frame, so
    // the facade has not been started yet.
    EXPECT_EQ(world.activeScene(), "Splash");
    EXPECT_FALSE(AppFacade::Instance().IsInstance);
    Frames(1);  // the scene change requested after the first scene; Main starts in it
    EXPECT_EQ(world.activeScene(), "Loading");
    EXPECT_EQ(Entity::Find("logo"), nullptr);
    EXPECT_TRUE(AppFacade::Instance().IsInstance);

    // Compares the whole list, so a missing, extra or reordered manager fails.
    EXPECT_EQ(ManagerAdds(*log),
              (std::vector<std::string>{"LuaManager", "PanelManager", "SoundManager", "TimeManager", "NetworkManager",
                                        "ResourceManager", "ThreadManager", "ObjectPoolManager", "GameManager"}));
    auto host = Entity::Find("GameManager");
    ASSERT_TRUE(static_cast<bool>(host));
    EXPECT_EQ(host->components().size(), 10u);  // the transform and nine managers
    EXPECT_EQ(AppFacade::Instance().GetManager<GameManager>(ManagerName::Game), host->GetComponent<GameManager>());
    auto starts = sdk::AnalyticsSdk::StartCalls();
    // Guards starts[0] and shows that analytics was started exactly once, with the id set in the
    // config above.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].appId, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(starts[0].channel, "demo");

    // The game manager's creation: host kept across scenes, screen never sleeps, 30 fps,
    // and the installed version code (the Android plugin's answer) logged.
    EXPECT_EQ(host->scene(), "KeepAcrossScenes");
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    EXPECT_EQ(engine::Application::targetFrameRate(), 30);
    EXPECT_TRUE(log->Contains("BundleVersion = 1"));

    // "StartUp" was removed after its one dispatch; "DispatchMessage" stays.
    EXPECT_FALSE(AppFacade::Instance().HasCommand(NotiConst::START_UP));
    EXPECT_TRUE(AppFacade::Instance().HasCommand(NotiConst::DISPATCH_MESSAGE));

    // Entering "Loading" again brings a second Main, which changes nothing.
    world.LoadScene("Loading");
    // Gives the scene change and the new scene's Main time to run before the counts are taken
    // again.
    Frames(2);
    EXPECT_EQ(sdk::AnalyticsSdk::StartCalls().size(), 1u);
    // The log covers the whole test, so nine entries in total mean the second Main added none.
    EXPECT_EQ(ManagerAdds(*log).size(), 9u);
    EXPECT_EQ(Entity::Find("GameManager"), host);  // the kept host, not the new scene's
}

TEST(StartUp, SecondStartUpDispatchReachesOnlyViews)
{
    GameSettings::Load("");
    GameScenes::Boot("Loading");
    Frames(1);
    // Created after the boot, so the probe can hear only the dispatch sent below, not the first
    // one.
    auto probe = Entity::Create("probe")->AddComponent<Probe>();
    probe->Listen({NotiConst::START_UP});
    // Counted before the second dispatch; the same number afterwards shows that no manager was
    // added twice. The command was removed after its first run, but views get messages without
    // needing a command.
    auto managers = Entity::Find("GameManager")->components().size();
    AppFacade::Instance().SendMessageCommand(NotiConst::START_UP);
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"StartUp"}));
    EXPECT_EQ(Entity::Find("GameManager")->components().size(), managers);
}

TEST(Facade, ManagerRegistryRules)
{
    // The typed AddManager attaches its component to the entity of this name, so the entity has to
    // exist first.
    Entity::Create("GameManager");
    auto& f = AppFacade::Instance();
    auto first = f.AddManager<NetworkManager>("NetworkManager");
    auto again = f.AddManager<NetworkManager>("NetworkManager");
    // Adding under a taken name hands back the existing manager and puts no second component on
    // the host.
    EXPECT_EQ(first, again);
    EXPECT_EQ(Entity::Find("GameManager")->GetComponents<NetworkManager>().size(), 1u);

    // Lookups are by name only.
    EXPECT_EQ(f.GetManager<NetworkManager>("Net"), nullptr);
    // A known name asked for with the wrong type throws, while an unknown name gives null.
    EXPECT_THROW(f.GetManager<GameManager>("NetworkManager"), engine::InvalidCastException);

    // The plain registration never replaces.
    f.AddManager("NetworkManager", Entity::Create("other").shared());
    EXPECT_EQ(f.GetManager<NetworkManager>("NetworkManager"), first);

    f.RemoveManager("NetworkManager");
    // The local handle was never reassigned; it compares equal to null because the component it
    // refers to was destroyed.
    EXPECT_EQ(first, nullptr);  // destroyed
    EXPECT_EQ(f.GetManager<NetworkManager>("NetworkManager"), nullptr);
    f.RemoveManager("NetworkManager");  // absent: nothing
}

TEST(Facade, HostIsLookedUpAgainAfterItWasDestroyed)
{
    auto& f = AppFacade::Instance();
    EXPECT_EQ(f.AppGameManager(), nullptr);
    // Without a host there is nothing to attach to: looking it up gives null, but adding a typed
    // manager throws.
    EXPECT_THROW(f.AddManager<NetworkManager>("NetworkManager"), engine::NullReferenceException);
    auto host = Entity::Create("GameManager");
    EXPECT_EQ(f.AppGameManager(), host);
    engine::Destroy(host);
    // No frame is stepped after the destruction, yet the next lookup must already skip the dead
    // host and find this one.
    auto second = Entity::Create("GameManager");
    EXPECT_EQ(f.AppGameManager(), second);
}

TEST(Base, ManagerPropertiesFetchByNameAndRefetchWhenDestroyed)
{
    Entity::Create("GameManager");
    auto& f = AppFacade::Instance();
    auto probe = Entity::Create("p")->AddComponent<Probe>();
    // The null found here must not be remembered, because the same accessor has to return the
    // manager added next.
    EXPECT_EQ(probe->NetManager(), nullptr);
    auto net = f.AddManager<NetworkManager>(ManagerName::Network);
    EXPECT_EQ(probe->NetManager(), net);
    f.RemoveManager(ManagerName::Network);
    auto net2 = f.AddManager<NetworkManager>(ManagerName::Network);
    // The accessor had already returned the first manager, now destroyed, so it has to fetch again
    // by name and not hand out the dead one.
    EXPECT_EQ(probe->NetManager(), net2);
    EXPECT_EQ(&probe->facade(), &AppFacade::Instance());

    probe->Listen({});  // an empty list registers nothing
    EXPECT_TRUE(Controller::Instance().ViewCommands(std::dynamic_pointer_cast<IView>(probe.shared())).empty());
}

TEST(AppView, ExistsWithGlobalGeneratorAndShowsUpdateNotices)
{
    GameSettings::Load("");
    GameScenes::Register();
    auto& world = engine::World::Instance();
    // The scene makes two bare entities and no AppView, so the view found below was attached by
    // the start-up itself.
    world.RegisterScene("Dev", [] {
        Entity::Create("GlobalGenerator");
        Entity::Create("GameManager");
    });
    world.Boot("Dev");
    AppFacade::Instance().StartUp();
    auto view = Entity::Find("GlobalGenerator")->GetComponent<AppView>();
    ASSERT_TRUE(static_cast<bool>(view));
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_EXTRACT, "extracting 3/9");
    EXPECT_EQ(view->message(), "extracting 3/9");
    // The view is not registered for this name, so the earlier text has to stay.
    AppFacade::Instance().SendMessageCommand("SomethingElse", "ignored");
    EXPECT_EQ(view->message(), "extracting 3/9");
    // Text is drawn during a frame, so LastFrame has something to show only after a step.
    Frames(1);
    auto drawn = engine::GUI::LastFrame();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].text, "extracting 3/9");
}

TEST(SocketCommand, NullBodyCallsNothingAndEventsReachTheScriptHost)
{
    std::vector<std::pair<std::string, int>> calls;
    // The host passes each script call to this function, which keeps the name and code and drops
    // the buffer. The list is declared before the host and so outlives it.
    sockettest::RecordingScriptHost host(
        [&](const std::string& name, std::int32_t code, const std::shared_ptr<ByteBuffer>&) {
            calls.emplace_back(name, code);
        });
    auto& f = AppFacade::Instance();
    // This test never runs the start-up, so it registers the command itself.
    f.RegisterCommand(NotiConst::DISPATCH_MESSAGE, CommandType::Of<SocketCommand>());
    f.SendMessageCommand(NotiConst::DISPATCH_MESSAGE, nullptr);
    EXPECT_TRUE(calls.empty());
    // An event with a null buffer still reaches the script, unlike a null body; Connect arrives
    // there as code 101.
    f.SendMessageCommand(NotiConst::DISPATCH_MESSAGE, SocketEvent{Protocal::Connect, nullptr});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("Network.OnSocket"), 101));
}
