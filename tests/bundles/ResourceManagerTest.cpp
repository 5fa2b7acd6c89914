// The resource manager: plain ".kestra" bundles with their manifest dependencies, and
// asset-path loads through the bundle manager it adds.
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "bundles/ResourceManager.h"
#include "engine/core/Errors.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/io/BinaryIO.h"

using namespace bundletest;
using LuaFramework::ResourceManager;

namespace {

// Drives the resource manager against bundle files written into a temporary data directory. A test
// normally writes its manifest first, because Initialize reads it and decides there whether to add
// a bundle manager. A plain bundle only has to exist by the time it is loaded. LoadAssetBundle
// turns a name into a file name, loads the dependencies and keeps the result in the bundles table,
// while Load goes through the bundle manager. Most checks read that table or count the
// "LoadFile::>>" log lines, which show how often a file was really opened.
class Resource : public BundleFixture {
protected:
    engine::Ref<ResourceManager> rm;
    engine::Ref<engine::Entity> host;

    void SetUp() override
    {
        BundleFixture::SetUp();
        host = engine::Entity::Create("GameManager");
        rm = host->AddComponent<ResourceManager>();
    }

    void Plain(const std::string& name, std::vector<std::pair<std::string, std::string>> texts)
    {
        pipeline::BundleWriter w;
        for (auto& [asset, text] : texts) w.AddText(asset, text);
        WriteFile(DataDir() / name, w.Write());
    }
    void Manifest(std::vector<engine::AssetBundleManifest::Entry> entries)
    {
        auto m = engine::AssetBundleManifest::Build(std::move(entries));
        pipeline::BundleWriter w;
        w.AddManifest("AssetBundleManifest", *m);
        // The manifest is itself an asset inside a bundle, and that bundle's file is called
        // "StreamingAssets" without an extension.
        WriteFile(DataDir() / "StreamingAssets", w.Write());
    }
    // The full path is matched, so the name must be given with its extension.
    int Loads(const std::string& name) const { return CountLogged("LoadFile::>> " + (DataDir() / name).string()); }
};

}  // namespace

TEST_F(Resource, NamesWithAndWithoutTheExtensionShareOneBundle)
{
    Manifest({{"ui/main.kestra", false, {}, {}}});
    Plain("ui/main.kestra", {{"Panel", "p"}});
    rm->Initialize();
    auto a = rm->LoadAssetBundle("ui/main");
    ASSERT_TRUE(a);
    EXPECT_EQ(rm->LoadAssetBundle("ui/main.kestra").get(), a.get());
    EXPECT_EQ(Loads("ui/main.kestra"), 1);
    EXPECT_TRUE(Logged("LoadFile::>> " + (DataDir() / "ui/main.kestra").string()));
    // Letter case is ignored in bundle names: "UI/Main" finds the bundle stored as
    // "ui/main.kestra".
    EXPECT_EQ((rm->LoadAsset<engine::TextAsset>("UI/Main", "Panel")->text()), "p");
}

TEST_F(Resource, DependenciesLoadFirstAndEachOnlyOnce)
{
    Manifest({{"a.kestra", false, {"b.kestra", "c.kestra"}, {}},
              {"d.kestra", false, {"c.kestra"}, {}},
              {"b.kestra", false, {"c.kestra"}, {}},
              {"c.kestra", false, {}, {}}});
    for (const char* n : {"a.kestra", "b.kestra", "c.kestra", "d.kestra"}) Plain(n, {{"x", n}});
    rm->Initialize();
    // Loading a goes to b first, and b needs c, so the order is c, b, a. By the time a asks for c
    // itself, and later when d does, c is already in the table.
    rm->LoadAssetBundle("a");
    rm->LoadAssetBundle("d");
    for (const char* n : {"a.kestra", "b.kestra", "c.kestra", "d.kestra"}) EXPECT_EQ(Loads(n), 1) << n;
    ASSERT_EQ(rm->bundles->size(), 4u);
    // The engine lists bundles in the order they were loaded.
    std::vector<std::string> loaded;
    // The engine's list holds only handles, so each one is matched by pointer against the table to
    // find its name.
    for (auto& b : engine::AssetBundle::GetAllLoadedAssetBundles())
        for (auto& [name, kept] : *rm->bundles)
            if (kept.get() == b.get()) loaded.push_back(name);
    EXPECT_EQ(loaded, (std::vector<std::string>{"c.kestra", "b.kestra", "a.kestra", "d.kestra"}));
}

TEST_F(Resource, TemplatesSkipMissingAssetsAndVariantNamesLoadAsThemselves)
{
    Manifest({{"props.kestra", false, {"skin.hd.kestra"}, {}}, {"skin.hd.kestra", true, {}, {}}});
    Plain("props.kestra", {{"Cone", "c"}, {"Barrel", "b"}});
    Plain("skin.hd.kestra", {{"Skin", "s"}});
    rm->Initialize();
    std::vector<std::string> got;
    bool called = false;
    rm->LoadTemplate("PROPS", {"Cone", "Missing"}, [&](const std::vector<engine::Ref<engine::Object>>& objs) {
        called = true;
        for (auto& o : objs) got.push_back(o->name());
    });
    // No frame runs before this check, so LoadTemplate must call back before it returns. That also
    // keeps the captured locals valid.
    EXPECT_TRUE(called);
    EXPECT_EQ(got, (std::vector<std::string>{"Cone"}));
    // The variant was loaded only because props lists it as a dependency.
    EXPECT_TRUE(rm->bundles->count("skin.hd.kestra"));  // no active variants: its own name
}

TEST_F(Resource, ActiveVariantsPickTheMostPreferredSiblingOfADependency)
{
    // The list is never filled by the game; filled, it remaps by preference.
    Manifest({{"car.kestra", false, {"skin.hd.kestra"}, {}},
              {"skin.hd.kestra", true, {}, {}},
              {"skin.sd.kestra", true, {}, {}},
              {"skin.xl.kestra", true, {}, {}}});
    Plain("car.kestra", {{"Car", "c"}});
    Plain("skin.sd.kestra", {{"Skin", "sd"}});
    // Earlier entries are preferred. The dependency asks for skin.hd, but sd stands at position 0
    // and hd at 1, so skin.sd is loaded. The xl sibling is not in the list and is not chosen. No
    // file exists for skin.hd, so choosing it would make the load throw.
    rm->m_Variants = {"sd", "hd"};
    rm->Initialize();
    ASSERT_TRUE(rm->LoadAssetBundle("car"));
    EXPECT_TRUE(rm->bundles->count("skin.sd.kestra"));
    EXPECT_FALSE(rm->bundles->count("skin.hd.kestra"));
}

TEST_F(Resource, WithoutAManifestBundlesLoadWithoutDependencies)
{
    Plain("solo.kestra", {{"x", "solo"}});
    rm->Initialize();
    EXPECT_FALSE(rm->manifest);
    EXPECT_FALSE(rm->assetBundleManager);  // no manifest file: no bundle manager either
    ASSERT_TRUE(rm->LoadAssetBundle("solo"));
    // A missing manifest is reported in the log and does not stop the load.
    EXPECT_TRUE(Logged("Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()"));
}

TEST_F(Resource, RefusalsReachTheCaller)
{
    // Before Initialize there is no table of bundles.
    EXPECT_THROW(rm->LoadAssetBundle("x"), engine::InvalidOperationException);
    rm->Initialize();
    EXPECT_THROW(rm->LoadAssetBundle("missing"), engine::IOException);
    // A load that throws leaves no entry in the table, so the name can be tried again later.
    EXPECT_FALSE(rm->bundles->count("missing.kestra"));
    // Names that climb out of the data directory, and absolute paths, are refused as bad arguments
    // rather than reported as missing files.
    EXPECT_THROW(rm->LoadAssetBundle("../../outside"), engine::ArgumentException);
    EXPECT_THROW(rm->LoadAssetBundle("/etc/passwd"), engine::ArgumentException);
    // A file that is not a bundle is not kept: fixed, it loads on the next call.
    WriteFile(DataDir() / "broken.kestra", Bytes("junk"));
    // A file that exists but cannot be read as a bundle gives an empty result, whereas a missing
    // file throws.
    EXPECT_FALSE(rm->LoadAssetBundle("broken"));
    Plain("broken.kestra", {{"x", "fixed"}});
    EXPECT_TRUE(rm->LoadAssetBundle("broken"));
    // This test has no manifest, so Initialize added no bundle manager and Load has nothing to
    // pass the request to.
    EXPECT_THROW(rm->Load("Assets/UI/Hud.entity", nullptr), engine::InvalidOperationException);
}

TEST_F(Resource, AManifestThatListsABundleAmongItsOwnDependenciesDoesNotRecurse)
{
    // Hand-made bytes: the manifest writer refuses cycles, a damaged file may not.
    engine::ByteWriter w;
    w.U32(1);
    w.String("loop.kestra");
    w.U8(0);
    w.U32(0);
    // One dependency follows, with index 0, which is the position of the entry itself in the list
    // of one.
    w.U32(1);
    w.U32(0);
    pipeline::BundleWriter bw;
    bw.Add("AssetBundleManifest", engine::AssetType::Manifest, w.bytes());
    WriteFile(DataDir() / "StreamingAssets", bw.Write());
    Plain("loop.kestra", {{"x", "l"}});
    rm->Initialize();
    EXPECT_TRUE(rm->LoadAssetBundle("loop"));
    EXPECT_TRUE(Logged("is among its own dependencies"));
}

TEST_F(Resource, InitializeAddsABundleManagerAndEachCallAnother)
{
    Manifest({{"a.kestra", false, {}, {}}});
    // Two sets of files are needed: the manifest above makes Initialize add a bundle manager, and
    // the shipped chain gives that manager the assets loaded below.
    Ship(Chain());
    rm->Initialize();
    ASSERT_TRUE(rm->assetBundleManager);
    auto first = rm->assetBundleManager;
    bool ready = false;
    rm->InitializeABManager([&] { ready = true; });
    // The second call adds a component and does not replace the old one, so the host carries two
    // managers while Instance and the field both point to the newer.
    EXPECT_NE(rm->assetBundleManager, first);
    EXPECT_EQ(AssetBundleManager::Instance(), rm->assetBundleManager);
    EXPECT_EQ(host->GetComponents<AssetBundleManager>().size(), 2u);
    // Load is used only after the new manager has reported that it is ready.
    RunUntil([&] { return ready; });

    // Load answers through the newest manager; an already loaded bundle one frame later.
    AssetBundleInfoPtr record;
    bool called = false;
    rm->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr& r) {
        // A separate flag marks the answer, because a null record is also a valid answer and could
        // not be told apart from no answer yet.
        called = true;
        record = r;
    });
    RunUntil([&] { return called; });
    ASSERT_TRUE(record);
    AssetBundleInfoPtr again;
    rm->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr& r) { again = r; });
    Frames(1);
    EXPECT_EQ(again, record);
    // A failed load hands over null.
    bool failedCalled = false;
    rm->Load("Assets/Nothing", [&](const AssetBundleInfoPtr& r) {
        failedCalled = true;
        EXPECT_FALSE(r);
    });
    // The callback writes to locals of this test, so the test must not end before it has run.
    RunUntil([&] { return failedCalled; });
}

TEST_F(Resource, DestroyingTheManagerLogsAndDropsTheManifest)
{
    Manifest({{"a.kestra", false, {}, {}}});
    rm->Initialize();
    EXPECT_TRUE(rm->manifest);
    engine::Object::Destroy(rm);
    // The log is checked only after a frame has run, which gives the destruction time to be
    // carried out.
    Frames(1);
    EXPECT_TRUE(Logged("~ResourceManager was destroy!"));
}
