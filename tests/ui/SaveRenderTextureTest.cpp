/*
 * Presses and releases S through simulated input, then reads back the PNG that the component
 * writes and compares it with the picture put into the camera's target. Input takes effect as
 * frames run, so the tests step Frame() between a key change and its check. The data folder is a
 * subfolder of a temporary root, so a path that climbs out of it still lands where the tests can
 * look and the teardown cleans up.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "engine/render/Camera.h"
#include "engine/render/PngCodec.h"
#include "engine_ui/UiFixture.h"
#include "ui/SaveRenderTexture.h"

using namespace engine;
using uitest::Frame;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty vector, not an error.
std::vector<unsigned char> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A camera named "MapCamera" whose 5 x 3 target holds a known picture.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-ui-shot-" + std::to_string(::getpid()));
        // Process ids get reused, so a folder left by an earlier run may carry the same name; its
        // files would upset the existence checks.
        fs::remove_all(root);
        fs::create_directories(root / "data");
        Application::SetPersistentDataPath((root / "data").string());
        auto picture = Ref<Texture2D>(std::make_shared<Texture2D>(5, 3));
        // Red and alpha change with x and green with y, so a flipped or shifted image can't match.
        // The largest values, 50 * 4 = 200 and 90 * 2 = 180, still fit a byte.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                picture->SetPixel(x, y,
                                  Color32(static_cast<std::uint8_t>(50 * x), static_cast<std::uint8_t>(90 * y), 200,
                                          static_cast<std::uint8_t>(255 - 30 * x))
                                      .ToColor());
        target = Ref<RenderTexture>(std::make_shared<RenderTexture>(5, 3));
        Graphics::Blit(picture, target);
        // Starts with no active texture, so the later check that the target is active depends on
        // what happens after this line.
        RenderTexture::SetActive(nullptr);
        camera = Entity::Create("MapCamera")->AddComponent<Camera>();
        camera->SetTargetTexture(target);
        saver = camera->entity()->AddComponent<SaveRenderTexture>();
        log = Log::Capture();
        Frame();
    }
    void TearDown() override { fs::remove_all(root); }
    // Press and release get a frame each; the save happens in the second one.
    void ReleaseS()
    {
        Input::PressKey(KeyCode::S);
        Frame();
        Input::ReleaseKey(KeyCode::S);
        Frame();
    }

    fs::path root;
    Ref<RenderTexture> target;
    Ref<Camera> camera;
    Ref<SaveRenderTexture> saver;
    std::shared_ptr<CaptureLogSink> log;
};
}  // namespace

TEST_F(ScreenshotTest, ReleasingSSavesThePixelsTheRenderTextureHeld)
{
    EXPECT_EQ(camera->pixelWidth(), 5);
    Input::PressKey(KeyCode::S);
    Frame();
    // A second frame with the key held shows that holding doesn't save either.
    Frame();
    const fs::path file = root / "data" / "screenshots" / "MapCamera.png";
    EXPECT_FALSE(fs::exists(file));  // pressed, not yet released
    Input::ReleaseKey(KeyCode::S);
    Frame();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(log->Contains("保存完成"));
    EXPECT_EQ(RenderTexture::active(), target);

    PngImage decoded;
    ASSERT_TRUE(PngCodec::Decode(ReadAll(file), decoded));
    EXPECT_EQ(decoded.width, 5);
    EXPECT_EQ(decoded.height, 3);
    EXPECT_EQ(decoded.pixels, target->pixels());
    // Rows are stored one after another: index 14 is x = 4, y = 2, giving 50 * 4, 90 * 2, 200 and
    // 255 - 30 * 4.
    EXPECT_EQ(decoded.pixels[2 * 5 + 4], Color32(200, 180, 200, 135));

    // Saved again: overwritten, nothing left beside it.
    target->Clear(Color::red());
    ReleaseS();
    ASSERT_TRUE(PngCodec::Decode(ReadAll(file), decoded));
    // This pixel was (0, 0, 200, 255) in the first save, so red proves the file was rewritten.
    EXPECT_EQ(decoded.pixels[0], Color32(255, 0, 0, 255));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ScreenshotTest, AFolderOrNameThatCannotBeWrittenFailsBeforeTheLogLine)
{
    // The folder's place is taken by a file.
    {
        // The unnamed stream closes at the end of this statement, so the file is on disk before
        // the save is tried.
        std::ofstream(root / "data" / "screenshots") << "not a folder";
    }
    ReleaseS();
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
    EXPECT_FALSE(log->Contains("保存完成"));

    // A folder setting or an object name that would lead out of the data folder.
    Config::Instance().Set("screenshot_dir", "../outside");
    ReleaseS();
    // Joining an absolute path to a folder with the filesystem library drops the folder, so this
    // case is tried apart from the "../" one.
    Config::Instance().Set("screenshot_dir", (root / "abs").string());
    ReleaseS();
    // The folder is acceptable now, which leaves the object name as the only reason to fail.
    Config::Instance().Set("screenshot_dir", "shots/today");
    camera->entity()->SetName("../../escape");
    ReleaseS();
    // One error from the blocked folder plus one for each of the three refused paths. The log
    // keeps its earlier lines, so the success text must be ruled out before the good save below.
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 4u);
    EXPECT_FALSE(log->Contains("保存完成"));
    EXPECT_FALSE(fs::exists(root / "outside"));
    EXPECT_FALSE(fs::exists(root / "abs"));
    EXPECT_FALSE(fs::exists(root / "escape.png"));

    camera->entity()->SetName("Map");
    ReleaseS();
    EXPECT_TRUE(fs::exists(root / "data" / "shots" / "today" / "Map.png"));
    EXPECT_TRUE(log->Contains("保存完成"));
}
