#pragma once
// Writes the engine's asset-bundle container (docs/bundle-format.md): the assets in the
// order they are added, the first one becoming the bundle's main asset.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetBundle.h"

namespace pipeline {

class BundleWriter {
public:
    // Throws engine::ArgumentException for an empty name, a name longer than 65535 bytes
    // or a name already added (names are compared without regard to ASCII case).
    void Add(std::string name, engine::AssetType type, std::span<const unsigned char> payload);
    void AddText(std::string name, std::string_view text);
    void AddText(std::string name, std::span<const unsigned char> bytes);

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
