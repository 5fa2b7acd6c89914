/*
 * Simulates playback by advancing a clock and logging events, with no sound output. Play, Stop and
 * Pause change the playing flag and position, then pass through Note, which fills an event and
 * appends it to a log held by the current context. Update moves the clock and loops or ends the
 * clip; a clip that runs out adds no event.
 */
#include "engine/audio/AudioSource.h"

#include "engine/core/Context.h"
#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {
std::vector<AudioEvent>& TheLog() { return engine::Context::Current().Get<std::vector<AudioEvent>>(); }
}  // namespace

const std::vector<AudioEvent>& AudioLog::Events() { return TheLog(); }
void AudioLog::Record(AudioEvent event) { TheLog().push_back(std::move(event)); }
void AudioLog::Clear() { TheLog().clear(); }
std::vector<AudioEvent> AudioLog::Of(AudioEvent::Kind kind)
{
    std::vector<AudioEvent> out;
    for (auto& e : TheLog())
        if (e.kind == kind) out.push_back(e);
    return out;
}

void AudioSource::Note(AudioEvent::Kind kind, const std::string& clipName, float vol)
{
    AudioEvent e;
    e.kind = kind;
    auto go = entity();
    e.source = go ? go->name() : std::string();
    e.clip = clipName;
    e.volume = vol;
    e.loop = loop;
    if (auto t = transform()) e.position = t->position();
    e.frame = Time::frameCount();
    AudioLog::Record(std::move(e));
}

void AudioSource::Play()
{
    playing_ = true;
    time_ = 0;
    Note(AudioEvent::Kind::Play, clip ? clip->name() : std::string(), volume);
}

void AudioSource::Stop()
{
    // A paused source past the start still counts as stoppable: it is rewound and logged. One
    // already at rest at zero logs nothing.
    if (!playing_ && time_ == 0) return;
    playing_ = false;
    time_ = 0;
    Note(AudioEvent::Kind::Stop, clip ? clip->name() : std::string(), volume);
}

void AudioSource::Pause()
{
    if (!playing_) return;
    // The position is kept, though a later Play rewinds it to zero.
    playing_ = false;
    Note(AudioEvent::Kind::Pause, clip ? clip->name() : std::string(), volume);
}

void AudioSource::PlayOneShot(const Ref<AudioClip>& oneShot, float volumeScale)
{
    if (!oneShot) return;
    // Only logs: the playing flag and position stay as they were. A volume of 0.5 with scale 0.5
    // is recorded as 0.25.
    Note(AudioEvent::Kind::OneShot, oneShot->name(), volume * volumeScale);
}

void AudioSource::PlayClipAtPoint(const Ref<AudioClip>& clip, Vector3 position, float volume)
{
    if (!clip) return;
    auto go = Entity::Create("One shot audio");
    go->transform()->SetPosition(position);
    auto source = go->AddComponent<AudioSource>();
    // The clip is set after the component is added, so an OnEnable run while adding finds no clip
    // and logs no extra Play event.
    source->clip = clip;
    source->volume = volume;
    source->destroyWhenDone_ = true;
    source->playing_ = true;
    source->Note(AudioEvent::Kind::ClipAtPoint, clip->name(), volume);
}

void AudioSource::OnEnable()
{
    if (playOnAwake && clip && !playing_) Play();
}

void AudioSource::Update()
{
    if (!playing_) return;
    if (!clip) {
        playing_ = false;
        return;
    }
    time_ += Time::deltaTime() * pitch;
    const float length = clip->length();
    if (time_ < length) return;
    // The length test keeps an empty clip out of the loop below, where subtracting zero would
    // never finish. With a 2-second clip, a time of 4.5 wraps to 0.5.
    if (loop && length > 0) {
        while (time_ >= length) time_ -= length;
        return;
    }
    playing_ = false;
    time_ = 0;
    if (destroyWhenDone_) Object::Destroy(entity());
}

}  // namespace engine
