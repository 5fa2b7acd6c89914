#pragma once
// Background music and sound effects for scripts, with a cache of the audio clips loaded
// from the engine's built-in resources. Two stored settings switch them:
// "LuaFramework_BackSound" and "LuaFramework_SoundEffect" (1, the default, is on).
#include <string>
#include <unordered_map>

#include "engine/math/Vector.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "shell/core/Base.h"

namespace LuaFramework {

class SoundManager : public Manager {
public:
    static constexpr const char* kBackSoundKey = "LuaFramework_BackSound";
    static constexpr const char* kSoundEffectKey = "LuaFramework_SoundEffect";

    engine::Ref<engine::AudioSource> m_audio;
    // Resource path -> clip, for the manager's life.
    std::unordered_map<std::string, engine::Ref<engine::Object>> sounds;

    void Start() override;

    void Add(const std::string& key, const engine::Ref<engine::Object>& clip);
    engine::Ref<engine::AudioClip> Get(const std::string& key) const;
    engine::Ref<engine::AudioClip> LoadAudioClip(const std::string& path);
    bool CanPlayBackSound() const;
    bool CanPlaySoundEffect() const;
    // Keeps the music that is playing when name contains its clip's name and canPlay is
    // set; switches to the clip at name (looping) otherwise; stops with canPlay false.
    void PlayBacksound(const std::string& name, bool canPlay);
    void Play(const engine::Ref<engine::AudioClip>& clip, engine::Vector3 position);

    std::string TypeName() const override { return "SoundManager"; }

private:
    void StopMusic();
};

}  // namespace LuaFramework
