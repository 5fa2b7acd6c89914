#pragma once
// The engine's asset bundle: one container file holding a table of named, typed assets
// (the first is the bundle's main asset) followed by their payloads. docs/bundle-format.md
// describes the bytes; src/pipeline/BundleWriter writes them.
//
// Every asset kind decodes into its engine type on first load: text assets, templates
// (engine/assets/Template.h), meshes, materials, textures and sprites, audio clips and the
// bundle manifest. The table is checked whole when the bundle is read, so a payload that
// points past the end of the data, or a table that claims more entries than the bytes can
// hold, is refused before anything is allocated for it; a payload that does not decode is
// refused when it is loaded (null, with the reason in the log), and the rest of the bundle
// stays usable.
//
// Bundles loaded through LoadFromMemory / LoadFromFile are "loaded" until Unload: assets
// of one bundle can name assets of another loaded bundle (a template's material, a
// material's texture), which is what bundle dependencies are for.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

enum class AssetType : std::uint8_t {
    Text = 1,
    Template = 2,
    Mesh = 3,
    Material = 4,
    Texture = 5,
    Sprite = 6,
    AudioClip = 7,
    Manifest = 8,
};

// "text", "template", ...; "unknown" for a code outside the enumeration.
std::string_view AssetTypeName(AssetType type);
bool IsKnownAssetType(std::uint8_t code);

// One row of the bundle's table: where an asset's payload lies in the bundle's bytes.
struct AssetEntry {
    std::string name;
    AssetType type = AssetType::Text;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Text or binary content under a name (scripts, configuration, any raw bytes).
class TextAsset : public Object {
public:
    TextAsset() = default;
    TextAsset(std::string name, std::vector<unsigned char> bytes);
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
    std::string TypeName() const override { return "TextAsset"; }

private:
    std::vector<unsigned char> bytes_;
};

class AssetBundle : public Object {
public:
    static constexpr char kMagic[4] = {'T', 'K', 'A', 'B'};
    static constexpr std::uint16_t kVersion = 1;
    // Bytes of the fixed header and of one table row without its name.
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kRowSize = 20;

    // Makes the object of one entry; throws FormatException (or any exception) for a
    // payload it cannot decode.
    using Decoder = std::function<std::shared_ptr<Object>(AssetBundle& bundle, const AssetEntry& entry)>;

    // Reads a bundle's bytes, which the bundle keeps. Throws FormatException saying what
    // is wrong with them.
    static std::shared_ptr<AssetBundle> Parse(std::vector<unsigned char> bytes, std::string name = "");
    // As the engine loads bundles: null, with an error in the log, when the bytes are not
    // a bundle.
    static Ref<AssetBundle> LoadFromMemory(std::span<const unsigned char> bytes);
    static Ref<AssetBundle> LoadFromFile(const std::string& path);
    // Reads the file on a worker thread; the request is done once the bundle (or null)
    // is ready. The bundle is parsed on the thread that first asks for it.
    class CreateRequest;
    static std::shared_ptr<CreateRequest> LoadFromFileAsync(const std::string& path);
    // The bundles loaded and not yet unloaded, in load order.
    static std::vector<Ref<AssetBundle>> GetAllLoadedAssetBundles();

    // Asset names in container order; the first is the main asset.
    std::vector<std::string> GetAllAssetNames() const;
    const std::vector<AssetEntry>& entries() const { return entries_; }
    // Names are matched without regard to ASCII case. Null when absent.
    const AssetEntry* Find(std::string_view name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    std::span<const unsigned char> Payload(const AssetEntry& entry) const;

    // The decoded asset (the same object on every call until the bundle is unloaded); null
    // when the bundle has no asset of that name or its kind has no decoder yet.
    Ref<Object> LoadAsset(std::string_view name);
    template <class T>
    Ref<T> LoadAsset(std::string_view name)
    {
        return LoadAsset(name).As<T>();
    }
    Ref<Object> mainAsset();
    // Every asset that decodes, in container order.
    std::vector<Ref<Object>> LoadAllAssets();
    // An asset of this bundle, or else of another loaded bundle, by name (for the
    // references between assets).
    Ref<Object> FindLoadedAsset(std::string_view name);

    // Frees the bundle's bytes. With unloadAllLoadedObjects the assets decoded from it are
    // destroyed too; without, they stay usable on their own.
    void Unload(bool unloadAllLoadedObjects);
    bool isLoaded() const { return loaded_; }
    std::size_t byteSize() const { return bytes_.size(); }

    // Installs the decoder of one asset kind (replacing an earlier one).
    static void RegisterDecoder(AssetType type, Decoder decoder);

    std::string TypeName() const override { return "AssetBundle"; }

private:
    std::vector<unsigned char> bytes_;
    std::vector<AssetEntry> entries_;
    std::map<std::size_t, std::shared_ptr<Object>> decoded_;
    std::set<std::size_t> decoding_;  // entries being decoded: an asset that names itself
    bool loaded_ = true;
    bool registered_ = false;

    void Register();
};

class AssetBundle::CreateRequest {
public:
    explicit CreateRequest(std::string path) : path_(std::move(path)) {}
    bool IsDone() const;
    // Null when the file could not be read or is not a bundle (logged once).
    Ref<AssetBundle> assetBundle();
    const std::string& path() const { return path_; }

private:
    friend class AssetBundle;
    std::string path_;
    mutable std::mutex mutex_;
    bool done_ = false;
    bool readOk_ = false;
    std::vector<unsigned char> bytes_;
    bool parsed_ = false;
    Ref<AssetBundle> bundle_;
};

}  // namespace engine
