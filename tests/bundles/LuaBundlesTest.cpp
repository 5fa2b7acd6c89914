// Scripts drive the bundle system through the exported classes.
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "bundles/ResourceManager.h"
#include "bundles/SoundManager.h"
#include "engine/assets/AssetBundleManifest.h"
#include "lua/exports/Exports.h"
#include "script/LuaState.h"
#include "shell/Registration.h"

using namespace bundletest;

namespace {

// Runs Lua chunks against a live ResourceManager and checks from C++ what they saw. SetUp
// registers the types, starts a Lua state and publishes the manager as the global rm, so scripts
// can use it at once. Most bundle loads answer in later frames: a chunk leaves handlers behind,
// the handlers set global flags or results, and the test steps frames until the flags are set and
// then reads the globals. Package files therefore have to be shipped before a script calls
// InitializeAB.
class LuaBundles : public BundleFixture {
protected:
    std::unique_ptr<script::LuaState> lua;
    // The same component the scripts reach as rm, kept here so that C++ checks can look at its
    // state.
    engine::Ref<LuaFramework::ResourceManager> rm;

    void SetUp() override
    {
        // The base fixture comes first because the entity and component below are created in the
        // world it prepares.
        BundleFixture::SetUp();
        LuaFramework::RegisterAllTypes();
        lua = std::make_unique<script::LuaState>();
        lua->RegisterClasses();
        lua->Start();
        auto host = engine::Entity::Create("GameManager");
        rm = host->AddComponent<LuaFramework::ResourceManager>();
        lua->SetGlobal("rm", rm);
    }
    void TearDown() override
    {
        // The Lua state goes before the base teardown, while the engine objects its globals refer
        // to are still there.
        lua->Dispose();
        BundleFixture::TearDown();
    }
    // A global no script has set yet reads as false, which lets RunUntil poll it before the
    // handler has run.
    bool Flag(const char* name) { return lua->GetGlobal<bool>(name); }
};

}  // namespace

TEST_F(LuaBundles, ScriptsLoadThroughTheResourceManagerAndReadTheRecord)
{
    Ship(Chain());
    lua->DoString(R"(
        r = {}
        rm:InitializeAB(function() ready = true end)
    )");
    RunUntil([&] { return Flag("ready"); });
    // Both handlers run after this chunk has returned, so they write to the global table r. The
    // miss is stored as a comparison because assigning nil to a table field would leave nothing to
    // check.
    lua->DoString(R"(
        local M = Tarvo.ABSystem.AssetBundleManager
        r.instanceIsManager = M.Instance == rm.assetBundleManager
        r.name = M.NAME
        r.version = tostring(M.version)
        r.converted = M.ConvertToABName("Art\\Road Signs/Sign A.mdl")
        r.full = M.Instance:GetAssetBundleFullName("hud")
        r.noFull = M.Instance:GetAssetBundleFullName("nothing")
        rm:Load("Assets/UI/Hud.entity", function(info)
            r.bundleName = info.bundleName
            r.text = info.mainObject.text
            r.ready = info.isReady
            r.debugName = info.data.debugName
            info:Retain()
            r.refCount = info.refCount
            loaded = true
        end)
        rm:Load("Assets/Nothing", function(info)
            r.missIsNil = info == nil
            missed = true
        end)
    )");
    // Waits for both flags, since nothing here fixes which of the hit and the miss answers first.
    RunUntil([&] { return Flag("loaded") && Flag("missed"); });
    auto r = lua->GetTable("r");
    EXPECT_TRUE(r.Get<bool>("instanceIsManager"));
    EXPECT_EQ(r.Get<std::string>("name"), "AssetBundleManager");
    EXPECT_EQ(r.Get<std::string>("version"), "0.1.0");
    EXPECT_EQ(r.Get<std::string>("converted"), "art.road_signs.sign_a.mdl");
    EXPECT_EQ(r.Get<std::string>("full"), "hud.ab");
    // An unknown short name gives nil, and a field assigned nil does not exist in a Lua table.
    EXPECT_FALSE(r.Has("noFull"));
    EXPECT_EQ(r.Get<std::string>("bundleName"), "hud.ab");
    EXPECT_EQ(r.Get<std::string>("text"), "content of hud.ab");
    EXPECT_TRUE(r.Get<bool>("ready"));
    EXPECT_EQ(r.Get<std::string>("debugName"), "Assets/UI/Hud.entity");
    // A new record starts at 0 users; the script's Retain makes it 1.
    EXPECT_EQ(r.Get<int>("refCount"), 1);
    EXPECT_TRUE(r.Get<bool>("missIsNil"));
}

TEST_F(LuaBundles, AnErrorInAScriptHandlerIsLoggedAndTheBatchEnds)
{
    Ship(Chain());
    lua->DoString("rm:InitializeAB(function() ready = true end)");
    RunUntil([&] { return Flag("ready"); });
    // Both requests are for one bundle, so the second handler is next in line after the one that
    // raises the error.
    lua->DoString(R"(
        rm:Load("Assets/UI/Hud.entity", function(info) error("script handler failed") end)
        rm:Load("Assets/UI/Hud.entity", function(info) after = true end)
    )");
    RunUntil([&] { return Flag("after"); });
    EXPECT_TRUE(Logged("script handler failed"));
    // The error must not leave the batch open, since a batch that stays open holds back the
    // unforced sweep.
    EXPECT_FALSE(rm->assetBundleManager->isCurrentLoading());
}

TEST_F(LuaBundles, PlainBundlesTemplatesAndSound)
{
    pipeline::BundleWriter w;
    w.AddText("Cone", "c");
    WriteFile(DataDir() / "props.kestra", w.Write());
    // The manifest has to list props.kestra and lies in a bundle file called StreamingAssets
    // beside it. Both files go straight into the data directory, not into the package.
    auto manifest = engine::AssetBundleManifest::Build({{"props.kestra", false, {}, {}}});
    pipeline::BundleWriter mw;
    mw.AddManifest("AssetBundleManifest", *manifest);
    WriteFile(DataDir() / "StreamingAssets", mw.Write());
    auto sound = rm->entity()->AddComponent<LuaFramework::SoundManager>();
    lua->SetGlobal("sound", sound);
    lua->SetGlobal("theme", engine::Ref<engine::Object>(engine::AudioClip::Create("Theme", 44100, 1, 44100)));
    Frames(1);
    // The names are joined right after LoadTemplate in the same chunk, so its handler must have
    // run before the call returned. "Missing" adds no name. The pcall keeps the failed load from
    // ending the chunk before the sound calls, and its message shows the name with .kestra
    // appended.
    lua->DoString(R"(
        rm:Initialize()
        local names = {}
        rm:LoadTemplate("props", {"Cone", "Missing"}, function(objs)
            for i, o in ipairs(objs) do names[#names + 1] = o.name end
        end)
        coneNames = table.concat(names, ",")
        bundleNames = table.concat(rm.manifest:GetAllAssetBundles(), ",")
        ok, err = pcall(function() rm:LoadAssetBundle("missing") end)
        canPlay = sound:CanPlayBackSound()
        sound:PlayBacksound("Music/none", false)
        sound:Add("Sound/Theme", theme)
        sound:PlayBacksound("Sound/Theme", true)
        cached = sound:LoadAudioClip("Sound/Theme") == theme
    )");
    // A clip a script brought (from a bundle) plays as the music by the path it gave it.
    EXPECT_TRUE(lua->GetGlobal<bool>("cached"));
    // Stops the test here if no clip was set, as the next line dereferences it.
    ASSERT_TRUE(sound->m_audio->clip);
    EXPECT_EQ(sound->m_audio->clip->name(), "Theme");
    EXPECT_TRUE(sound->m_audio->isPlaying());
    EXPECT_EQ(lua->GetGlobal<std::string>("coneNames"), "Cone");
    EXPECT_EQ(lua->GetGlobal<std::string>("bundleNames"), "props.kestra");
    EXPECT_FALSE(lua->GetGlobal<bool>("ok"));
    EXPECT_NE(lua->GetGlobal<std::string>("err").find("missing.kestra"), std::string::npos);
    EXPECT_TRUE(lua->GetGlobal<bool>("canPlay"));
}

TEST_F(LuaBundles, ALoadAskedWhileTheManagerStartsWaitsForTheDependencyFile)
{
    // A first start: the package's dep.all is still on its way when the script asks.
    Ship(Chain());
    // Load is called in the same chunk as InitializeAB, with no frame between them. The handler
    // writes "missed" for a nil record, so a failed request also ends the wait and then fails the
    // comparison.
    lua->DoString(R"(
        rm:InitializeAB(function() ready = true end)
        Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/UI/Hud.entity", function(info)
            text = info and info.mainObject.text or "missed"
        end)
    )");
    RunUntil([&] { return Flag("ready") && lua->GetGlobal<std::string>("text") != ""; });
    EXPECT_EQ(lua->GetGlobal<std::string>("text"), "content of hud.ab");
    // The text alone would not show a request that was first tried without the dependency file;
    // the missing warning does.
    EXPECT_FALSE(Logged("Cant load AB"));
}

TEST_F(LuaBundles, AScriptsUnloadHandlerRunsAndTheBundleLoadsAgainAfterIt)
{
    Ship(Chain());
    lua->DoString("rm:InitializeAB(function() ready = true end)");
    RunUntil([&] { return Flag("ready"); });
    // As the demo's world script does: its own count of unloads on the record.
    lua->DoString(R"(
        local M = Tarvo.ABSystem.AssetBundleManager
        unloads = 0
        M.Instance:Load("Assets/UI/Hud.entity", function(info)
            first = info
            info.onUnloaded = function(record) unloads = unloads + 1; unloadedName = record.bundleName end
        end)
    )");
    // Unused after its minimum life: the repeating sweep disposes it.
    RunUntil([&] { return lua->GetGlobal<int>("unloads") == 1; }, 300);
    // The handler is given the record itself, whose name can still be read while it is being
    // unloaded.
    EXPECT_EQ(lua->GetGlobal<std::string>("unloadedName"), "hud.ab");
    // The global first keeps the old record within reach, so the comparison shows that a new one
    // was made and not the disposed one handed out again. Retain runs under pcall so that an error
    // reaches the check below as err.
    lua->DoString(R"(
        Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/UI/Hud.entity", function(info)
            fresh = info ~= first
            retained, err = pcall(function() info:Retain() end)
            refCount = info.refCount
            text = info.mainObject.text
            again = true
        end)
    )");
    RunUntil([&] { return Flag("again"); });
    EXPECT_TRUE(Flag("fresh"));
    EXPECT_TRUE(Flag("retained")) << lua->GetGlobal<std::string>("err");
    // Counting starts again at 0 for the new record, so one Retain gives 1.
    EXPECT_EQ(lua->GetGlobal<int>("refCount"), 1);
    EXPECT_EQ(lua->GetGlobal<std::string>("text"), "content of hud.ab");
    // Still 1: loading the bundle again neither repeats the old handler nor carries it over to the
    // new record.
    EXPECT_EQ(lua->GetGlobal<int>("unloads"), 1);
}
