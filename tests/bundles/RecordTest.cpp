// Bundle records: counting, users held weakly, the minimum life, taking assets out, and
// the end of a record.
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "bundles/AssetBundleInfo.h"
#include "bundles/AssetBundleManager.h"
#include "engine/core/Errors.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/audio/AudioClip.h"
#include "engine/render/PngCodec.h"
#include "engine/render/Sprite.h"

using namespace bundletest;
using engine::Ref;

namespace {

// Builds bundle records by hand from in-memory bundles, so their rules can be checked without a
// bundle manager. A record is unused only when it is ready, its minimum life has passed, its count
// is not above zero and no live user is registered. The tests move game time with Seconds and
// change one of these conditions at a time. Later tests take assets out and check which calls
// register a user, what survives unloading, and how disposing of one record frees another.
AssetBundleInfoPtr Record(std::vector<unsigned char> bytes = TextBundle("x"),
                          AssetBundleExportType type = AssetBundleExportType::Asset, const std::string& name = "r")
{
    auto r = std::make_shared<AssetBundleInfo>();
    r->bundle = engine::AssetBundle::LoadFromMemory(bytes);
    r->bundleName = name;
    r->data = std::make_shared<AssetBundleData>();
    r->data->debugName = "Assets/" + name;
    r->data->compositeType = type;
    r->SetIsReady(true);
    return r;
}

// Advances game time by whole frames of 0.1 s.
void Seconds(float s)
{
    // Adding 0.5 before the cast rounds to the nearest step, so 4.9 gives 49 steps even if the
    // float product falls just below 49.
    for (int i = 0; i < static_cast<int>(s * 10 + 0.5f); ++i) engine::World::Instance().Step(0.1f);
}

std::vector<unsigned char> TemplateBundle()
{
    engine::TemplateDesc d;
    d.nodes.resize(2);
    d.nodes[0].name = "Sign";
    d.nodes[1].name = "Plate";
    // Node 1 hangs under node 0, which keeps its default parent and so acts as the root. Copies of
    // this template are therefore named "Sign" and have one child.
    d.nodes[1].parent = 0;
    pipeline::BundleWriter w;
    w.AddTemplate("Assets/Sign.entity", d);
    return w.Write();
}

}  // namespace

TEST(Record, MinimumLifeAfterReadyProtectsTheBundle)
{
    engine::Log::Capture();
    auto r = Record();
    Seconds(1.0f);
    // The life is restarted after a second has already passed. If it still counted from time 0,
    // the 4.9 seconds below would end at 5.9 and the record would already be unused.
    r->ResetLifeTime();
    const float t0 = engine::Time::time();
    Seconds(4.9f);
    EXPECT_LT(engine::Time::time() - t0, 5.0f);
    EXPECT_FALSE(r->isUnused());
    // Two more steps bring the age to 5.1 seconds, past the limit of 5.
    Seconds(0.2f);
    EXPECT_TRUE(r->isUnused());
    // Not ready: never unused.
    r->SetIsReady(false);
    EXPECT_FALSE(r->isUnused());
}

TEST(Record, CountsAndUsers)
{
    engine::Log::Capture();
    auto r = Record();
    Seconds(6.0f);  // past the minimum life from 0
    EXPECT_TRUE(r->isUnused());
    r->Retain();
    EXPECT_FALSE(r->isUnused());
    r->Release();
    // The second release has no matching Retain and takes the count to -1, which still counts as
    // unused.
    r->Release();
    EXPECT_EQ(r->refCount(), -1);  // no floor
    EXPECT_TRUE(r->isUnused());
    // Brings the count back to 0, so the checks that follow depend on the users alone.
    r->Retain();

    auto user = engine::Entity::Create("user");
    r->Retain(user);
    // Registering the same user again adds nothing, so a single Release(user) is enough to remove
    // it.
    r->Retain(user);
    EXPECT_EQ(r->referenceCount(), 1u);
    EXPECT_FALSE(r->isUnused());
    r->Release(user);
    EXPECT_EQ(r->referenceCount(), 0u);
    EXPECT_TRUE(r->isUnused());

    // A user that is destroyed stops counting, and the test prunes it.
    r->Retain(user);
    EXPECT_FALSE(r->isUnused());
    engine::Object::Destroy(user);
    // No frame has run since Destroy, yet the user no longer counts. The order of these two checks
    // matters, because it is isUnused that removes the dead entry before referenceCount is read.
    EXPECT_TRUE(r->isUnused());
    EXPECT_EQ(r->referenceCount(), 0u);

    // An empty reference and a destroyed user are refused with the same exception type.
    EXPECT_THROW(r->Retain(Ref<engine::Object>()), engine::ArgumentException);
    try {
        r->Retain(user);  // destroyed
        FAIL();
    } catch (const engine::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Please set the user!");
    }
}

TEST(Record, DisposeReleasesDependenciesWhichCanBecomeUnusedInTheSameSweep)
{
    engine::Log::Capture();
    auto b = Record(TextBundle("b"), AssetBundleExportType::Asset, "b");
    auto a = Record(TextBundle("a"), AssetBundleExportType::Asset, "a");
    a->AddDependency(b);
    a->AddDependency(b);
    // The repeated and the null dependency are both ignored, so b is retained exactly once and one
    // Dispose of a can bring it back to 0.
    a->AddDependency(nullptr);
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(b->depChildren(), (std::vector<std::string>{"a"}));
    Seconds(6.0f);
    // The minimum life of b is over by now, so only the count held by a keeps it in use.
    EXPECT_FALSE(b->isUnused());
    bool unloadedCalled = false;
    a->onUnloaded = [&](const AssetBundleInfoPtr& rec) { unloadedCalled = rec.get() == a.get(); };
    // Dispose clears the field in the record, so a copy of the handle is kept to ask afterwards
    // whether the bundle was unloaded.
    auto bundleOfA = a->bundle;
    a->Dispose();
    EXPECT_TRUE(unloadedCalled);
    EXPECT_FALSE(bundleOfA->isLoaded());
    EXPECT_FALSE(a->bundle);
    EXPECT_EQ(b->refCount(), 0);
    EXPECT_TRUE(b->depChildren().empty());
    // No time has passed since Dispose, so a sweep that reaches b after a can remove it in the
    // same pass.
    EXPECT_TRUE(b->isUnused());
    // A disposed record refuses further use.
    EXPECT_TRUE(a->isDisposed());
    EXPECT_THROW(a->Retain(), engine::InvalidOperationException);
    EXPECT_THROW(a->Dispose(), engine::InvalidOperationException);
}

TEST(Record, RootBundleDropsItsDataOnceTheMainObjectIsTakenOut)
{
    auto log = engine::Log::Capture();
    pipeline::BundleWriter w;
    w.AddText("main", "m");
    w.AddText("second", "s");
    auto r = Record(w.Write(), AssetBundleExportType::Root, "root");
    auto main = r->mainObject();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->name(), "main");
    EXPECT_FALSE(r->bundle);
    EXPECT_TRUE(log->Contains("Unload : Root >> Assets/root"));
    EXPECT_FALSE((r->LoadAsset<engine::TextAsset>(nullptr, "second")));
    // The main object is held by the record itself, so it is still returned although the bundle is
    // gone and "second" can no longer be loaded.
    EXPECT_EQ(r->mainObject().get(), main.get());

    // Without the log switch the line is not written.
    AssetBundleManager::enableLog = false;
    log->Clear();
    auto q = Record(w.Write(), AssetBundleExportType::Root, "quiet");
    q->mainObject();
    EXPECT_FALSE(log->Contains("Unload :"));
    AssetBundleManager::enableLog = true;

    // A record whose bundle failed to load is ready with nothing to give.
    auto failed = Record(TextBundle("x"));
    // Clearing the handle while the ready flag stays set reproduces the state after a failed load.
    failed->bundle = nullptr;
    EXPECT_FALSE(failed->mainObject());
    EXPECT_FALSE(failed->Instantiate());
}

TEST(Record, TakingAssetsOutRegistersUsers)
{
    engine::Log::Capture();
    pipeline::BundleWriter w;
    w.AddText("main", "m");
    w.AddText("other", "o");
    auto r = Record(w.Write());
    auto user = engine::Entity::Create("user");
    EXPECT_TRUE(r->Require(user));
    EXPECT_EQ(r->referenceCount(), 1u);
    // Typed: registers only when the main object has the type.
    auto other = engine::Entity::Create("other");
    // The main object is a text, so asking for an entity gives nothing and leaves the user
    // unregistered.
    EXPECT_FALSE(r->Require<engine::Entity>(other));
    EXPECT_EQ(r->referenceCount(), 1u);
    EXPECT_EQ(r->Require<engine::TextAsset>(other)->text(), "m");
    EXPECT_EQ(r->referenceCount(), 2u);
    // LoadAsset registers only when the asset exists.
    auto third = engine::Entity::Create("third");
    EXPECT_FALSE(r->LoadAsset<engine::TextAsset>(third, "none"));
    EXPECT_EQ(r->LoadAsset<engine::TextAsset>(third, "other")->text(), "o");
    EXPECT_EQ(r->referenceCount(), 3u);
    // Require(component, bind): the component's object when bound.
    auto host = engine::Entity::Create("host");
    auto comp = host->AddComponent<engine::Behaviour>();
    r->Require(comp, true);
    r->Release(host);
    EXPECT_EQ(r->referenceCount(), 3u);  // the object was the user, and is gone again
    // Unbound, the component itself becomes the user, separate from its host, so the count rises
    // from 3 to 4.
    r->Require(comp, false);
    EXPECT_EQ(r->referenceCount(), 4u);
}

TEST(Record, InstantiateCopiesTheTemplateUnderItsOwnNameAndCountsTheCopy)
{
    engine::Log::Capture();
    auto r = Record(TemplateBundle());
    // Instantiate sets the active flag on the shared template before copying, so the flag of the
    // latest call stays there until the next one changes it.
    auto inactive = r->Instantiate(false);
    ASSERT_TRUE(inactive);
    EXPECT_EQ(inactive->name(), "Sign");
    EXPECT_FALSE(inactive->active());
    auto tmpl = r->mainObject().As<engine::Entity>();
    EXPECT_FALSE(tmpl->active());  // the flag stays on the template
    auto active = r->Instantiate();
    EXPECT_TRUE(tmpl->active());
    EXPECT_TRUE(active->activeInTree());
    EXPECT_EQ(active->transform()->childCount(), 1);
    auto placed = r->Instantiate({1, 2, 3}, engine::Quaternion::Euler(0, 90, 0), true);
    EXPECT_EQ(placed->transform()->position(), engine::Vector3(1, 2, 3));
    EXPECT_EQ(placed->transform()->rotation(), engine::Quaternion::Euler(0, 90, 0));
    // Each of the three copies is a user of the record, so the bundle stays in use while any of
    // them is alive.
    EXPECT_EQ(r->referenceCount(), 3u);
    engine::Object::Destroy(inactive);
    engine::Object::Destroy(active);
    engine::Object::Destroy(placed);
    Seconds(6.0f);
    EXPECT_TRUE(r->isUnused());
}

TEST(Record, AudioClipsAndSprites)
{
    engine::Log::Capture();
    auto user = engine::Entity::Create("user");
    pipeline::BundleWriter w;
    w.AddAudioClip("Horn", *engine::AudioClip::Create("horn", 100, 1, 1000));
    auto clipRecord = Record(w.Write());
    auto clip = clipRecord->LoadAudioClip(user);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clipRecord->referenceCount(), 0u);  // clips do not protect the bundle
    // Unloading the bundle leaves objects already taken out alive, so the clip keeps its 100
    // samples although no user protected it.
    clipRecord->UnloadBundle();
    EXPECT_TRUE(clip);
    EXPECT_EQ(clip->samples(), 100);
    EXPECT_FALSE(clipRecord->LoadAudioClip(user));

    // Sixteen pixels fill the 4 by 4 image encoded below.
    std::vector<engine::Color32> px(16, engine::Color32(1, 2, 3, 255));
    auto png = engine::PngCodec::Encode(4, 4, px);
    pipeline::BundleWriter s;
    s.AddSprite("Flag", png, {});
    s.AddSprite("Star", png, {});
    s.AddText("Note", "not a sprite");
    auto spriteRecord = Record(s.Write());
    auto single = spriteRecord->LoadAssetSingleSprite(user);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->name(), "Flag");
    EXPECT_EQ(spriteRecord->referenceCount(), 1u);
    // The same user is already registered by the single-sprite call, so this load leaves the count
    // at 1.
    EXPECT_EQ(spriteRecord->LoadAssetSprite(user, "Star")->name(), "Star");
    auto other = engine::Entity::Create("other");
    EXPECT_FALSE(spriteRecord->LoadAssetSprite(other, "Nothing"));
    EXPECT_EQ(spriteRecord->referenceCount(), 1u);
    // A named asset that is not a sprite registers the user and gives nothing.
    EXPECT_FALSE(spriteRecord->LoadAssetSprite(other, "Note"));
    EXPECT_EQ(spriteRecord->referenceCount(), 2u);
    spriteRecord->UnloadBundle();
    EXPECT_FALSE(spriteRecord->LoadAssetSprite(user, "Star"));
    // The first sprite is kept by the record as its main object, while a lookup by name needs the
    // bundle and fails once it is unloaded.
    EXPECT_EQ(spriteRecord->LoadAssetSingleSprite(user).get(), single.get());  // what it holds
}
