#pragma once
// The real boot on a fresh data root, one frame on: the start-up command has added the
// managers and the Lua manager's state is open, as a game's scripts find it. No update
// service answers (the hot-update question fails at once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "lua/LuaManager.h"
#include "script/Script.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"

namespace boottest {

struct Booted : ::testing::Test {
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("truck-boot-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        engine::Application::SetPersistentDataPath((root / "persistent").string());
        log = engine::Log::Capture();
        LuaFramework::GameSettings::Load("");
        engine::Config::Instance().Set("web_ip", "127.0.0.87");
        engine::Config::Instance().Set("http_connect_timeout_ms", 500);
        LuaFramework::GameScenes::Boot("Loading");
        Frames(1);  // the start-up command adds the managers
        auto manager =
            LuaFramework::AppFacade::Instance().GetManager<LuaFramework::LuaManager>(LuaFramework::ManagerName::Lua);
        ASSERT_TRUE(manager && manager->luaState());
        lua = manager->luaState();
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i) engine::World::Instance().Step(1.0f / 60);
    }

    std::filesystem::path root;
    std::shared_ptr<engine::CaptureLogSink> log;
    script::LuaState* lua = nullptr;
};

}  // namespace boottest
