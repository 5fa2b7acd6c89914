/*
 * Boots the "Loading" scene, sends update messages through the facade and checks what the loading
 * screen shows. Messages take effect within the send call, so the tests read the text and the bar
 * straight afterwards without stepping a frame.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bootstrap/LoadingView.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "shell/core/Facade.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/Names.h"
#include "shell/core/Records.h"

using namespace LuaFramework;

namespace {
// Call it after the scene was booted. It runs one frame before looking for the canvas and returns
// null if there is none, which the tests assert on.
engine::Ref<LoadingView> LoadingScreen()
{
    // The scene's Main starts the bootstrap, which writes below the persistent path.
    engine::Application::SetPersistentDataPath(
        (std::filesystem::temp_directory_path() / ("truck-loading-" + std::to_string(::getpid()))).string());
    GameSettings::Load("");
    engine::World::Instance().Step(0.02f);
    auto canvas = engine::Entity::Find("LoadingCanvas");
    return canvas ? canvas->GetComponent<LoadingView>() : nullptr;
}
void Send(Body body) { AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::move(body)); }
}  // namespace

TEST(LoadingView, ShowsTextsAndProgressRecords)
{
    auto log = engine::Log::Capture();
    GameScenes::Register();
    engine::World::Instance().Boot("Loading");
    auto view = LoadingScreen();
    ASSERT_TRUE(static_cast<bool>(view));
    EXPECT_TRUE(log->Contains("Screen.width = 1280"));

    Send(std::string("加载失败!>"));
    EXPECT_EQ(view->zipText->text, "加载失败!>");
    // The bar shows count divided by all, held between 0 and 1: 3 of 4 gives 0.75, 9 of 4 is cut
    // to 1 and -1 of 4 raised to 0. A total of 0 gives an empty bar instead of a division by zero.
    struct Case {
        float count;
        int all;
        float fill;
    } cases[] = {{3, 4, 0.75f}, {5, 0, 0.0f}, {9, 4, 1.0f}, {-1, 4, 0.0f}};
    for (const auto& c : cases) {
        Send(ZipData{"加载>>a.txt?v=1", c.count, c.all, false});
        EXPECT_FLOAT_EQ(view->process->fillAmount(), c.fill) << c.count << "/" << c.all;
        EXPECT_EQ(view->zipText->text, "加载>>a.txt?v=1");
    }
    Send(3.5);  // neither a text nor a record
    EXPECT_EQ(view->zipText->text, "加载>>a.txt?v=1");
    Send(std::string());  // the update finished: empty line, the bar keeps its value
    EXPECT_EQ(view->zipText->text, "");
    // The 0 is left over from the last record above, -1 of 4.
    EXPECT_FLOAT_EQ(view->process->fillAmount(), 0.0f);
}

// The finished record disables the component and hides its text, but the message registration
// stays: a later record still sets the text and moves the bar to 1 / 4 = 0.25.
TEST(LoadingView, AFinishedRecordHidesTheTextAndStopsTheViewWhichStillListens)
{
    GameScenes::Register();
    engine::World::Instance().Boot("Loading");
    auto view = LoadingScreen();
    ASSERT_TRUE(static_cast<bool>(view));
    Send(ZipData{"done", 2, 2, true});
    EXPECT_FALSE(view->enabled());
    EXPECT_FALSE(view->zipText->entity()->active());
    Send(ZipData{"later", 1, 4, false});
    EXPECT_EQ(view->zipText->text, "later");
    EXPECT_FLOAT_EQ(view->process->fillAmount(), 0.25f);
}
