#pragma once
// A silent audio source: it keeps the state a real one would (clip, volume, looping,
// playing and the play position, which advances with game time) and records every start
// and stop in the audio log, so that tests and the player's report can tell what the game
// played.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"
#include "engine/audio/AudioClip.h"

namespace engine {

struct AudioEvent {
    enum class Kind { Play, Stop, Pause, OneShot, ClipAtPoint };
    Kind kind = Kind::Play;
    std::string source;  // the name of the source's scene object
    std::string clip;    // empty when no clip was set
    float volume = 1;
    bool loop = false;
    Vector3 position;
    std::int64_t frame = 0;
};

// What every audio source has played, in order. Safe to read from the main thread only.
class AudioLog {
public:
    static const std::vector<AudioEvent>& Events();
    static void Record(AudioEvent event);
    static void Clear();
    // Events of one kind.
    static std::vector<AudioEvent> Of(AudioEvent::Kind kind);
};

class AudioSource : public Behaviour {
public:
    Ref<AudioClip> clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true;

    bool isPlaying() const { return playing_; }
    // Seconds into the clip.
    float time() const { return time_; }

    void Play();
    void Stop();
    void Pause();
    // Plays a clip once over what is playing, without changing the source's clip.
    void PlayOneShot(const Ref<AudioClip>& oneShot, float volumeScale = 1.0f);
    // Plays a clip once at a world position from a temporary scene object that removes
    // itself when the clip has ended.
    static void PlayClipAtPoint(const Ref<AudioClip>& clip, Vector3 position, float volume = 1.0f);


    void OnEnable() override;
    void Update() override;
    std::string TypeName() const override { return "AudioSource"; }

private:
    void Note(AudioEvent::Kind kind, const std::string& clipName, float vol);

    bool playing_ = false;
    float time_ = 0;
    bool destroyWhenDone_ = false;
};

}  // namespace engine
