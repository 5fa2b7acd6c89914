// A long run of a small game of its own: scripts on every beat, a timer coroutine, and a
// world streamed around a detector the scripts drive in circles, for 100,000 frames. What
// the program and the scripts hold once the run is under way stays what it was: nothing
// grows with the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "lua/LuaManager.h"
#include "pipeline/SceneDataWriter.h"
#include "support/GamePackage.h"
#include "support/Sanitizers.h"

namespace {

const char* kWorldScript = R"(
Game = { shown = 0, hidden = 0, ticks = 0, frames = 0 }
local template
function Game.quadTreeShow(obj, parent) obj:SetTemplate(template, parent) end
function Game.quadTreeOnShow(obj) Game.shown = Game.shown + 1 end
function Game.quadTreeOnHide(obj) Game.hidden = Game.hidden + 1 end
function Game.OnInitOK()
    template = Engine.Entity.New("Prop")
    template:SetActive(false)
    coroutine.start(function()
        local world = Engine.Entity.New("World")
        local data = world:AddComponent("QuadTreeDataBehaviour")
        local stream = world:AddComponent("QuadTreeStreamBehaviour")
        coroutine.step(2)  -- the data component reads object.bin when it starts
        local go = Engine.Entity.New("Detector")
        local detector = go:AddComponent("SceneTransformDetector")
        detector.detectorSize = Engine.Vector3.New(40, 20, 40)
        stream.detector = detector
        stream:SetObject(data:GetBounds(), data:GetSceneObjects())
        UpdateBeat:Add(function(dt)
            Game.frames = Game.frames + 1
            local a = Game.frames * 0.01
            go.transform.position = Engine.Vector3.New(100 * math.cos(a), 0, 100 * math.sin(a))
        end)
    end)
    coroutine.start(function()
        while true do
            coroutine.wait(1)
            Game.ticks = Game.ticks + 1
            if Game.ticks % 100 == 0 then print("long run: " .. Game.ticks .. " s") end
        end
    end)
end
)";

}  // namespace

TEST(LongRun, A100000FrameRunHoldsNoMoreAtItsEndThanAfterItsStart)
{
    // 400 props on a ring the detector drives round: each lap shows and hides them all.
    nlohmann::json objects = nlohmann::json::array();
    for (int i = 0; i < 400; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 400, x = 100 * std::cos(a), z = 100 * std::sin(a);
        objects.push_back({{"center", {x, 0, z}},
                           {"size", {2, 2, 2}},
                           {"m_ResPath", "Objects/Prop"},
                           {"m_Position", {x, 0, z}},
                           {"m_name", "prop" + std::to_string(i)}});
    }
    const auto scene =
        pipeline::WriteSceneObjectFile({{"center", {0, 0, 0}}, {"size", {240, 20, 240}}, {"loadObjects", objects}});
    gametest::GamePackage game;
    game.scripts = {{"Main", "function Main() end"}, {"Logic/Game", kWorldScript}};
    game.assets = {{"object.bin", std::string(scene.begin(), scene.end())}};
    const auto dir = gametest::WorkDir("long-run");
    ASSERT_TRUE(game.Boot(dir));
    auto& lua = *LuaFramework::LuaManager::Instance.get()->luaState();
    auto& world = engine::World::Instance();

    constexpr int kFrames = 100000, kSettled = 20000;  // about three laps to settle
    std::size_t heapSettled = 0, luaSettled = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        world.Step(1.0f / 60);
        if (frame == kSettled) {
            lua.Collect();
            heapSettled = sanitizers::HeapInUse();
            luaSettled = lua.MemoryBytes();
        }
    }
    lua.Collect();
    const std::size_t heapEnd = sanitizers::HeapInUse(), luaEnd = lua.MemoryBytes();
    // The run did what it says: laps of streaming, the timer, the beat.
    EXPECT_GT(lua.GetGlobal<int>("Game.shown"), 400 * 10);
    EXPECT_GT(lua.GetGlobal<int>("Game.hidden"), 400 * 5);
    EXPECT_GE(lua.GetGlobal<int>("Game.ticks"), kFrames / 60 - 2);
    EXPECT_GE(lua.GetGlobal<int>("Game.frames"), kFrames - 10);
    // 80,000 frames later: not a byte a frame more (the demo's run grew 33 bytes a frame).
    EXPECT_LT(static_cast<long long>(heapEnd) - static_cast<long long>(heapSettled), kFrames - kSettled)
        << "heap " << heapSettled << " -> " << heapEnd;
    EXPECT_LT(static_cast<long long>(luaEnd) - static_cast<long long>(luaSettled), 64 * 1024)
        << "scripts " << luaSettled << " -> " << luaEnd;
    std::filesystem::remove_all(dir);
}
