#pragma once
// Sound samples under a name. The engine plays nothing aloud; clips carry real samples
// (decoded from WAV files, the payload of audio-clip assets) so that lengths and data are
// what the content says.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AudioClip : public Object {
public:
    // A silent clip; throws ArgumentException for a count, channel number or frequency
    // below 1.
    static Ref<AudioClip> Create(const std::string& name, int lengthSamples, int channels, int frequency);

    int samples() const { return samples_; }  // sample frames per channel
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    float length() const { return frequency_ > 0 ? static_cast<float>(samples_) / frequency_ : 0.0f; }
    // Interleaved samples in -1 .. 1.
    const std::vector<float>& data() const { return data_; }
    // Writes samples from frame offsetSamples on; false when they do not fit.
    bool SetData(std::span<const float> data, int offsetSamples);

    // A PCM WAV file (8, 16, 24 or 32-bit integers, or 32-bit floats). Throws
    // FormatException for anything else; never sizes more than the bytes carry.
    static std::shared_ptr<AudioClip> FromWav(std::span<const unsigned char> wav, const std::string& name);
    // The clip as a 16-bit PCM WAV file.
    std::vector<unsigned char> EncodeWav() const;

    std::string TypeName() const override { return "AudioClip"; }

    AudioClip() = default;

private:
    int samples_ = 0;
    int channels_ = 1;
    int frequency_ = 44100;
    std::vector<float> data_;
};

}  // namespace engine
