#include "bundles/SoundManager.h"

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/io/StoredSettings.h"
#include "engine/assets/Resources.h"
#include "shell/core/ScriptHost.h"

namespace LuaFramework {

void SoundManager::Start()
{
    m_audio = GetComponent<engine::AudioSource>();
    // The host object normally carries its source; without one every music call would
    // fail, so the manager brings its own.
    if (!m_audio)
        if (auto go = entity()) {
            m_audio = go->AddComponent<engine::AudioSource>();
            m_audio->playOnAwake = false;
        }
}

void SoundManager::Add(const std::string& key, const engine::Ref<engine::Object>& clip)
{
    if (sounds.count(key) || !clip) return;
    sounds.emplace(key, clip);
}

engine::Ref<engine::AudioClip> SoundManager::Get(const std::string& key) const
{
    auto it = sounds.find(key);
    return it == sounds.end() ? nullptr : it->second.As<engine::AudioClip>();
}

engine::Ref<engine::AudioClip> SoundManager::LoadAudioClip(const std::string& path)
{
    if (auto cached = Get(path)) return cached;
    auto clip = engine::Resources::Load<engine::AudioClip>(path);
    Add(path, clip);
    return clip;
}

bool SoundManager::CanPlayBackSound() const { return engine::StoredSettings::GetInt(kBackSoundKey, 1) == 1; }

bool SoundManager::CanPlaySoundEffect() const { return engine::StoredSettings::GetInt(kSoundEffectKey, 1) == 1; }

void SoundManager::PlayBacksound(const std::string& name, bool canPlay)
{
    if (!m_audio) Start();
    if (!m_audio) return;
    if (m_audio->clip && name.find(m_audio->clip->name()) != std::string::npos) {
        if (!canPlay) StopMusic();
        return;
    }
    if (!canPlay) {
        StopMusic();
        return;
    }
    m_audio->loop = true;
    m_audio->clip = LoadAudioClip(name);
    m_audio->Play();
}

void SoundManager::StopMusic()
{
    m_audio->Stop();
    m_audio->clip = nullptr;
    // Native code has no collector to run; what the music held is released by the
    // engine's unloading of unreferenced assets and by the Lua state's collection.
    engine::Resources::UnloadUnusedAssets();
    ScriptHost::CollectGarbage();
}

void SoundManager::Play(const engine::Ref<engine::AudioClip>& clip, engine::Vector3 position)
{
    if (!CanPlaySoundEffect()) return;
    engine::AudioSource::PlayClipAtPoint(clip, position);
}

}  // namespace LuaFramework
