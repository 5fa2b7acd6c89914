// The pools and the sound manager.
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "bundles/ObjectPool.h"
#include "bundles/SoundManager.h"
#include "engine/core/Errors.h"
#include "engine/io/StoredSettings.h"
#include "engine/assets/Resources.h"
#include "engine/audio/AudioSource.h"

using namespace bundletest;
using engine::AudioEvent;
using engine::AudioLog;

namespace {
// Covers the pools and the sound manager through their visible effects. The pool tests take and
// release elements, then read the counters, the hook counts and the captured log. The sound tests
// write three small WAV clips into a resource folder, attach the manager to an entity, and compare
// its audio source with the events in AudioLog. The resource folder, the stored settings and
// AudioLog are reached through static calls, so SetUp sets or clears all of them before the
// manager is created.
struct Thing {
    int value = 0;
};
}  // namespace

TEST(Pools, CreateOnDemandHandBackTheSameElementAndComplainAboutADoubleRelease)
{
    auto log = engine::Log::Capture();
    int gets = 0, releases = 0;
    // The first hook runs on every Get, for a new element as well as a reused one, which is why
    // gets is 2 after one creation and one reuse.
    ObjectPool<Thing> pool([&](const auto&) { ++gets; },
                           [&](const auto& t) {
                               ++releases;
                               t->value = 0;
                           });
    auto a = pool.Get();
    EXPECT_EQ(pool.countAll(), 1);
    EXPECT_EQ(pool.countActive(), 1);
    a->value = 7;
    pool.Release(a);
    EXPECT_EQ(pool.countInactive(), 1);
    auto again = pool.Get();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->value, 0);
    EXPECT_EQ(pool.countAll(), 1);
    EXPECT_EQ(gets, 2);

    // With a handed out and nothing waiting, this Get has to make a second element. The two
    // releases of a then follow each other directly, so the second finds a on top and is reported.
    auto b = pool.Get();
    pool.Release(a);
    pool.Release(a);
    EXPECT_TRUE(log->Contains(kAlreadyReleased));
    log->Clear();
    pool.Release(b);
    pool.Release(a);  // only the top is compared
    EXPECT_FALSE(log->Contains(kAlreadyReleased));
    // The release hook ran for all five calls, including the one that was reported: a once at
    // first, a twice in a row, then b and a.
    EXPECT_EQ(releases, 5);
}

TEST(Pools, CollectionPoolsHandOutEmptiedCollections)
{
    auto list = ListPool<std::string>::Get();
    list->push_back("kept?");
    ListPool<std::string>::Release(list);
    auto again = ListPool<std::string>::Get();
    // The pool is used through static calls and has no local instance, so getting the same list
    // back shows that the release stored it rather than freeing it.
    EXPECT_EQ(again, list);
    EXPECT_TRUE(again->empty());
    auto set = HashSetPool<int>::Get();
    set->insert(3);
    HashSetPool<int>::Release(set);
    EXPECT_TRUE(HashSetPool<int>::Get()->empty());
}

TEST(Pools, TheFrameworkPoolNeverMakesElements)
{
    auto log = engine::Log::Capture();
    LuaFramework::ObjectPool<engine::Ref<engine::Entity>> pool;
    EXPECT_THROW(pool.Get(), engine::InvalidOperationException);
    auto a = engine::Entity::Create("a");
    auto b = engine::Entity::Create("b");
    pool.Release(a);
    pool.Release(a);
    EXPECT_TRUE(log->Contains(kAlreadyReleased));
    pool.Release(b);
    // A reported release is still stored, so a counts twice and b once. The total stays 0 because
    // this pool counts only elements it made itself.
    EXPECT_EQ(pool.countInactive(), 3);
    EXPECT_EQ(pool.countAll(), 0);
    // The last element released comes out first, which leaves a on top for the comparison below.
    EXPECT_EQ(pool.Get(), b);
    // Two dead handles are not the same element.
    log->Clear();
    engine::Object::DestroyImmediate(a);
    auto dead = engine::Entity::Create("dead");
    engine::Object::DestroyImmediate(dead);
    pool.Release(dead);
    EXPECT_FALSE(log->Contains(kAlreadyReleased));
}

class Sound : public BundleFixture {
protected:
    engine::Ref<LuaFramework::SoundManager> sound;
    void SetUp() override
    {
        BundleFixture::SetUp();
        fs::path folder = root / "Resources";
        // Each clip has 1000 samples at a rate of 1000, so it lasts one second. The frame counts
        // in the tests below rely on that length.
        for (const char* name : {"Music/drive", "Music/menu", "Sfx/horn"})
            WriteFile(folder / (std::string(name) + ".wav"),
                      engine::AudioClip::Create(name, 1000, 1, 1000)->EncodeWav());
        engine::Resources::SetFolder(folder.string());
        engine::StoredSettings::DeleteAll();
        AudioLog::Clear();
        auto host = engine::Entity::Create("GameManager");
        sound = host->AddComponent<LuaFramework::SoundManager>();
        Frames(1);
    }
};

TEST_F(Sound, MusicKeepsPlayingForItsOwnNameAndSwitchesForAnother)
{
    ASSERT_TRUE(sound->m_audio);
    sound->PlayBacksound("Music/drive", true);
    ASSERT_TRUE(sound->m_audio->clip);
    // The loaded clip is named after the last part of its path. The requested "Music/drive"
    // therefore contains "drive", which the no-restart check depends on.
    EXPECT_EQ(sound->m_audio->clip->name(), "drive");
    EXPECT_TRUE(sound->m_audio->loop);
    EXPECT_TRUE(sound->m_audio->isPlaying());
    Frames(5);
    const float position = sound->m_audio->time();
    EXPECT_GT(position, 0.0f);
    // The name contains the playing clip's name: no restart.
    sound->PlayBacksound("Music/drive", true);
    // No frame runs between the two readings, so exact equality holds unless the call restarted
    // the clip.
    EXPECT_EQ(sound->m_audio->time(), position);
    EXPECT_EQ(AudioLog::Of(AudioEvent::Kind::Play).size(), 1u);
    // Another name switches.
    sound->PlayBacksound("Music/menu", true);
    EXPECT_EQ(sound->m_audio->clip->name(), "menu");
    EXPECT_EQ(AudioLog::Of(AudioEvent::Kind::Play).size(), 2u);
    // Looping music goes on past the clip's end.
    Frames(60);
    EXPECT_TRUE(sound->m_audio->isPlaying());
    // canPlay false stops and clears, whatever the name.
    const int unloads = engine::Resources::unloadCalls();
    sound->PlayBacksound("anything", false);
    EXPECT_FALSE(sound->m_audio->isPlaying());
    EXPECT_FALSE(sound->m_audio->clip);
    EXPECT_EQ(engine::Resources::unloadCalls(), unloads + 1);
    // This is the only Stop in the whole test: switching from "drive" to "menu" logged a second
    // Play but no Stop.
    EXPECT_EQ(AudioLog::Of(AudioEvent::Kind::Stop).size(), 1u);
}

TEST_F(Sound, ClipsAreCachedByPathAndMissingOnesAreNot)
{
    auto a = sound->LoadAudioClip("Sfx/horn");
    ASSERT_TRUE(a);
    EXPECT_EQ(sound->LoadAudioClip("Sfx/horn").get(), a.get());
    EXPECT_EQ(sound->Get("Sfx/horn").get(), a.get());
    EXPECT_FALSE(sound->LoadAudioClip("Sfx/none"));
    // A failed load leaves no entry behind, not even an empty one under that path.
    EXPECT_EQ(sound->sounds.count("Sfx/none"), 0u);
    // Add keeps the first entry of a key.
    auto other = engine::AudioClip::Create("other", 10, 1, 100);
    sound->Add("Sfx/horn", other);
    EXPECT_EQ(sound->Get("Sfx/horn").get(), a.get());
    // The object under this key is not an audio clip, so the typed Get returns an empty reference
    // instead of a wrongly typed one.
    sound->Add("Text/not-a-clip", engine::Ref<engine::Object>(std::make_shared<engine::TextAsset>()));
    EXPECT_FALSE(sound->Get("Text/not-a-clip"));
}

TEST_F(Sound, StoredSwitchesDecideWhatMayPlay)
{
    EXPECT_TRUE(sound->CanPlayBackSound());  // absent: on
    EXPECT_TRUE(sound->CanPlaySoundEffect());
    auto horn = sound->LoadAudioClip("Sfx/horn");
    sound->Play(horn, {1, 2, 3});
    auto played = AudioLog::Of(AudioEvent::Kind::ClipAtPoint);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].clip, "horn");
    EXPECT_EQ(played[0].position, engine::Vector3(1, 2, 3));
    // The one-shot object removes itself once the clip has ended.
    EXPECT_TRUE(engine::Entity::Find("One shot audio"));
    Frames(40);
    EXPECT_FALSE(engine::Entity::Find("One shot audio"));

    engine::StoredSettings::SetInt("LuaFramework_SoundEffect", 0);
    // The value 2 is read as off, so a non-zero value is not enough to switch music on.
    engine::StoredSettings::SetInt("LuaFramework_BackSound", 2);
    EXPECT_FALSE(sound->CanPlaySoundEffect());
    EXPECT_FALSE(sound->CanPlayBackSound());
    sound->Play(horn, {});
    // The count is still the one from the first Play, so the second call was dropped by the effect
    // switch.
    EXPECT_EQ(AudioLog::Of(AudioEvent::Kind::ClipAtPoint).size(), 1u);
    // The music call does not consult the switch itself.
    sound->PlayBacksound("Music/menu", true);
    EXPECT_TRUE(sound->m_audio->isPlaying());
}
