#pragma once
// The manifest of a set of bundles, kept as the asset "AssetBundleManifest" of the
// manifest bundle: every bundle's name, its direct dependencies, all of its dependencies
// (direct and indirect), and whether its name carries a variant.
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AssetBundleManifest : public Object {
public:
    struct Entry {
        std::string name;
        bool hasVariant = false;
        std::vector<std::string> direct;
        std::vector<std::string> all;
    };

    AssetBundleManifest() = default;
    // Builds the lists from each bundle's direct dependencies. `all` lists a bundle's
    // dependencies so that each comes after its own (a dependency first reached twice
    // is listed once). Throws ArgumentException for a repeated bundle name, a
    // dependency that names no bundle of the list, or a dependency cycle.
    static std::shared_ptr<AssetBundleManifest> Build(std::vector<Entry> entries);

    std::vector<std::string> GetAllAssetBundles() const;
    std::vector<std::string> GetAllAssetBundlesWithVariant() const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
    std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
    std::size_t size() const { return names_.size(); }

    // The payload of a manifest asset, and back (FormatException for bad bytes).
    std::vector<unsigned char> Encode() const;
    static std::shared_ptr<AssetBundleManifest> Decode(std::span<const unsigned char> payload, const std::string& name);

    std::string TypeName() const override { return "AssetBundleManifest"; }

private:
    // Dependencies are kept as positions in the bundle list, so that a payload that names
    // one bundle many times costs four bytes per mention and no copy of the name.
    std::vector<std::string> names_;
    std::vector<bool> variant_;
    std::vector<std::vector<std::uint32_t>> direct_;
    std::vector<std::vector<std::uint32_t>> all_;
    std::unordered_map<std::string, std::uint32_t> index_;

    std::vector<std::string> Names(const std::vector<std::uint32_t>& at) const;
    void Index();
};

}  // namespace engine
