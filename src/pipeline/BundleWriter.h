#pragma once
// Writes the engine's asset-bundle container (docs/bundle-format.md): the assets in the
// order they are added, the first one becoming the bundle's main asset.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/ImageAssets.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/assets/Template.h"
#include "engine/audio/AudioClip.h"

namespace pipeline {

class BundleWriter {
public:
    // Throws engine::ArgumentException for an empty name, a name longer than 65535 bytes
    // or a name already added (names are compared without regard to ASCII case).
    void Add(std::string name, engine::AssetType type, std::span<const unsigned char> payload);
    void AddText(std::string name, std::string_view text);
    void AddText(std::string name, std::span<const unsigned char> bytes);
    // The other kinds, each encoded as its engine type decodes it. A template is checked
    // (parents, reference targets) and throws ArgumentException when it does not hold
    // together.
    void AddTemplate(std::string name, const engine::TemplateDesc& desc);
    void AddMesh(std::string name, const engine::Mesh& mesh);
    void AddMaterial(std::string name, const engine::Material& material);
    // PNG bytes, as an image file holds them.
    void AddTexture(std::string name, std::span<const unsigned char> png, bool readable = false);
    void AddSprite(std::string name, std::span<const unsigned char> png, const engine::SpriteSettings& settings,
                   bool readable = false);
    // A WAV file's bytes, or a clip (written as 16-bit PCM).
    void AddAudioClip(std::string name, std::span<const unsigned char> wav);
    void AddAudioClip(std::string name, const engine::AudioClip& clip);
    void AddManifest(std::string name, const engine::AssetBundleManifest& manifest);

    std::size_t size() const { return assets_.size(); }
    std::vector<unsigned char> Write() const;
    // Writes the bundle atomically (a crash leaves the old file or the new one).
    void WriteFile(const std::string& path) const;

private:
    struct Pending {
        std::string name;
        engine::AssetType type;
        std::vector<unsigned char> payload;
    };
    std::vector<Pending> assets_;
};

}  // namespace pipeline
