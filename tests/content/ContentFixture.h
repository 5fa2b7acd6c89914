#pragma once
// A device in a temporary folder (from the bundle tests' fixture: data directory, an
// installed package, bundles and dep.all as the pipeline ships them) plus the script side:
// a real Lua manager running an enciphered "Main.lua" that defines the "Game" callbacks,
// and scene data files written by the pipeline into the data directory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bundles/BundleFixture.h"
#include "content/ContentTypes.h"
#include "engine/EngineTypes.h"
#include "lua/LuaManager.h"
#include "pipeline/SceneDataWriter.h"
#include "script/LuaState.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/Registration.h"

namespace contenttest {

using json = nlohmann::json;
using namespace bundletest;

// The scripts' side of streaming: every callback appends "<event> <name>;" to the global
// `log`. quadTreeShow hands the global `template` over at once unless `deferShow` is set;
// then it keeps the request in `pending` for the test to answer.
inline constexpr const char* kGameScript = R"(
function Main() end
Game = {}
log = ""
pending = {}
function Game.quadTreeShow(obj, parent)
    log = log .. "show " .. tostring(obj.m_name) .. ";"
    if deferShow then
        pending[#pending + 1] = { obj = obj, parent = parent }
    elseif template then
        obj:SetTemplate(template, parent)
    end
end
function Game.quadTreeOnShow(obj) log = log .. "onshow " .. tostring(obj.m_name) .. ";" end
function Game.quadTreeOnHide(obj) log = log .. "onhide " .. tostring(obj.m_name) .. ";" end
)";

class ContentFixture : public BundleFixture {
protected:
    engine::Ref<LuaFramework::LuaManager> lua;

    void SetUp() override
    {
        BundleFixture::SetUp();
        LuaFramework::RegisterAllTypes();
    }

    // Writes Main.lua (enciphered, into the data directory's script folder) and starts a
    // Lua manager registered under its name. The package must exist by then (Ship).
    void StartLua(const std::string& extra = "")
    {
        auto bytes = Encipher(Bytes(std::string(kGameScript) + extra));
        WriteFile(DataDir() / "lua" / "Main.lua", bytes);
        engine::Entity::Create("GameManager");
        lua = LuaFramework::AppFacade::Instance().AddManager<LuaFramework::LuaManager>(LuaFramework::ManagerName::Lua);
        bool loaded = false;
        lua->InitStart([&] { loaded = true; });
        RunUntil([&] { return loaded; });
    }
    script::LuaState& L() const { return *lua->luaState(); }
    std::string ScriptLog() const { return L().GetGlobal<std::string>("log"); }
    void ClearScriptLog() const { L().DoString("log = ''"); }

    // A scene-object file written by the pipeline into the data directory.
    void WriteSceneFile(const json& description, const std::string& name = "object.bin") const
    {
        auto bytes = pipeline::WriteSceneObjectFile(description);
        WriteFile(DataDir() / name, bytes);
    }
    void WriteSceneryFile(const json& description, const std::string& name = "road.bin") const
    {
        auto bytes = pipeline::WriteInstancedSceneryFile(description);
        WriteFile(DataDir() / name, bytes);
    }
};

// One streamed object's description, as the export tool would write it.
inline json ObjectRecord(const std::string& name, engine::Vector3 at, const json& resPath = "Objects/House")
{
    return {{"center", {at.x, at.y, at.z}},
            {"size", {2, 2, 2}},
            {"m_ResPath", resPath},
            {"m_Position", {at.x, at.y, at.z}},
            {"m_Rotation", {0, 90, 0}},
            {"m_Size", {1, 2, 1}},
            {"m_sharedMaterialPath", "Materials/Brick"},
            {"m_tag", "Building"},
            {"m_name", name},
            {"m_value", 7}};
}

}  // namespace contenttest
