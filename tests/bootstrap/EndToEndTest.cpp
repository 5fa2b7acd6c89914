// The whole start: first scene, "Loading", the managers, the version check, the
// extraction from the package, the hot-update question, the scripts' start and the game
// entry, with a real package and enciphered scripts.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>

#include "bootstrap/GameManager.h"
#include "crypto/Encryp.h"
#include "engine/core/Application.h"
#include "engine/io/Config.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "pipeline/BundleWriter.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/Places.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {

// Uses the key the program itself deciphers scripts with, so the bundle built below can be loaded
// like a real one.
std::vector<unsigned char> Encipher(std::string_view source)
{
    std::vector<std::uint8_t> plain(source.begin(), source.end());
    auto e = Encryp::AESEncrypt(std::span<const std::uint8_t>(plain), Encryp::key());
    return {e.begin(), e.end()};
}

// libzip reads the buffer when the archive is closed, long after the bytes parameter is gone. The
// entry therefore gets a copy from malloc, and the final 1 hands it to libzip, which frees it.
void AddEntry(zip_t* z, const std::string& name, std::vector<unsigned char> bytes)
{
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, bytes.size(), 1), ZIP_FL_OVERWRITE);
}

std::vector<unsigned char> Text(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

// Uses the real GameManager, so the scripts are deciphered and run. The printed lines are the
// evidence for the order of the steps.
TEST(EndToEnd, FirstStartExtractsStartsTheScriptsAndCallsTheGameEntry)
{
    auto root = fs::temp_directory_path() / ("truck-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "persistent");
    auto log = engine::Log::Capture();
    GameSettings::Load("");
    engine::Config::Instance().Set("web_ip", "127.0.0.31");  // no update service there
    // The update question gets no answer here, and the scripts start all the same. The short
    // timeout keeps that wait well within the loop below, whose 2000 sleeps take at least 2
    // seconds.
    engine::Config::Instance().Set("http_connect_timeout_ms", 500);
    engine::Application::SetPersistentDataPath((root / "persistent").string());

    pipeline::BundleWriter scripts;
    auto main = Encipher("function Main() print('Main ran') end");
    // Prints the flag at the moment of the call, which shows that the game entry runs before
    // initialize becomes true.
    auto game = Encipher(
        "Game = {}\n"
        "function Game.OnInitOK() print('OnInitOK ran, initialize=' .. tostring(LuaFramework.GameManager.initialize)) "
        "end");
    scripts.AddText("Assets/Lua/Main.bytes", std::span<const unsigned char>(main));
    scripts.AddText("Assets/Lua/Logic/Game.bytes", std::span<const unsigned char>(game));
    auto apk = (root / "game.apk").string();
    int err = 0;
    zip_t* z = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    AddEntry(z, "assets/files.txt", Text("lua/lua.kestra|m|1.0.0.0\n"));
    AddEntry(z, "assets/object.bin", Text("O"));
    AddEntry(z, "assets/taskBuild.bin", Text("T"));
    AddEntry(z, "assets/lua/lua.kestra", scripts.Write());
    // Closing writes the archive, so the data path is set only after this has succeeded.
    ASSERT_EQ(zip_close(z), 0);
    engine::Application::SetDataPath(apk);

    GameScenes::Boot("Loading");
    for (int i = 0; i < 2000 && !GameManager::initialize; ++i) {
        engine::World::Instance().Step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(GameManager::initialize);

    auto texts = log->Texts(engine::LogLevel::Info);
    // Gives the position of a line in the log, or texts.size() if it was not logged. The last
    // comparison below proves that the OnInitOK line is there, and the one before it then proves
    // the same for "Main ran".
    auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    EXPECT_LT(at("Manager added: GameManager"), at("BundleVersion = 1"));
    EXPECT_LT(at("缓存区没有版本号信息"), at("Main ran"));
    EXPECT_LT(at("Main ran"), at("OnInitOK ran, initialize=false"));
    EXPECT_LT(at("OnInitOK ran, initialize=false"), static_cast<long>(texts.size()));

    auto data = fs::path(Places::DataDirectory());
    EXPECT_TRUE(fs::exists(data / "files.txt"));
    EXPECT_TRUE(fs::exists(data / "object.bin"));
    EXPECT_TRUE(fs::exists(data / "lua" / "lua.kestra"));  // the script bundle, copied on first use
    fs::remove_all(root);
}
