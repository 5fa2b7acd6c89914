/*
 * Reads asset bundles from memory or files, checks their table, and decodes assets on demand.
 * Parse builds a bundle from bytes, and the loading functions then register it in a per-context
 * list through which bundles find each other. LoadAsset finds the entry, picks the decoder for its
 * type and caches the result by table index. Decoders for templates and materials resolve names
 * through FindLoadedAsset, which leads back into LoadAsset, possibly of another bundle. Two
 * mutexes guard the decoder table and the bundle list, and neither is held while a decoder runs.
 * Unload drops the bytes and the cache.
 */
#include "engine/assets/AssetBundle.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/ImageAssets.h"
#include "engine/assets/Template.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/PendingWork.h"
#include "engine/io/AtomicFile.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace engine {

namespace {

// One decoder per asset type, filled with the built-in ones on construction. RegisterDecoder and
// LoadAsset take the mutex around each access to the map.
struct Decoders {
    std::mutex mutex;
    std::map<AssetType, AssetBundle::Decoder> byType;
    Decoders()
    {
        using E = const AssetEntry&;
        byType[AssetType::Text] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            auto payload = bundle.Payload(entry);
            return std::make_shared<TextAsset>(entry.name, std::vector<unsigned char>(payload.begin(), payload.end()));
        };
        // Building may load the assets the template names, here or in another loaded bundle, so
        // this decoder can re-enter LoadAsset before it returns.
        byType[AssetType::Template] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            auto desc = TemplateDesc::Decode(bundle.Payload(entry), entry.name);
            auto root = desc.Build(entry.name, [&](const std::string& n) { return bundle.FindLoadedAsset(n); });
            return root.shared();
        };
        byType[AssetType::Mesh] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            return Mesh::Decode(bundle.Payload(entry), entry.name);
        };
        // A material may name a sprite where it needs a texture; the sprite's own texture is then
        // used, so the sprite test comes first.
        byType[AssetType::Material] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            return Material::Decode(bundle.Payload(entry), entry.name, [&](const std::string& n) -> Ref<Texture> {
                auto found = bundle.FindLoadedAsset(n);
                if (auto sprite = found.As<Sprite>()) return sprite->texture();
                return found.As<Texture>();
            });
        };
        byType[AssetType::Texture] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            return ImageAssets::DecodeTexture(bundle.Payload(entry), entry.name);
        };
        byType[AssetType::Sprite] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            return ImageAssets::DecodeSprite(bundle.Payload(entry), entry.name);
        };
        byType[AssetType::AudioClip] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            return AudioClip::FromWav(bundle.Payload(entry), entry.name);
        };
        byType[AssetType::Manifest] = [](AssetBundle& bundle, E entry) -> std::shared_ptr<Object> {
            return AssetBundleManifest::Decode(bundle.Payload(entry), entry.name);
        };
    }
};
// One table for the process, unlike the per-context bundle list. It is never deleted, so it
// outlasts code that runs during static destruction.
Decoders& TheDecoders()
{
    static Decoders* d = new Decoders;
    return *d;
}

// The loaded bundles, for references between assets of different bundles.
struct Loaded {
    // The list holds weak pointers, so being listed does not keep a bundle alive; readers must
    // lock each one and skip the expired.
    std::mutex mutex;
    std::vector<std::weak_ptr<AssetBundle>> bundles;
};
Loaded& TheLoaded() { return Context::Current().Get<Loaded>(); }

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian, whatever the host's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513. Each byte is
// widened to unsigned before its shift, since a top byte of 0x80 or more would not fit a signed
// int once shifted by 24.
std::uint32_t U32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<std::uint64_t>(U32(p + 4)) << 32); }

// Folds only A to Z, without the locale; bytes outside ASCII must match exactly. "Tree.PNG" equals
// "tree.png", while accented letters in UTF-8 stay distinct by case. Parse uses the same test for
// duplicates, so a lookup has at most one match.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string_view AssetTypeName(AssetType type)
{
    switch (type) {
        case AssetType::Text:
            return "text";
        case AssetType::Template:
            return "template";
        case AssetType::Mesh:
            return "mesh";
        case AssetType::Material:
            return "material";
        case AssetType::Texture:
            return "texture";
        case AssetType::Sprite:
            return "sprite";
        case AssetType::AudioClip:
            return "audioclip";
        case AssetType::Manifest:
            return "manifest";
    }
    return "unknown";
}

// The bounds mirror the first and last values of AssetType. A new type needs the upper one raised
// too, or Parse refuses bundles that hold it.
bool IsKnownAssetType(std::uint8_t code) { return code >= 1 && code <= 8; }

TextAsset::TextAsset(std::string name, std::vector<unsigned char> bytes) : bytes_(std::move(bytes))
{
    SetName(std::move(name));
}

// Walks the table once, with pos at the next unread byte and never past total, so that total - pos
// cannot wrap. The bundle returned is not registered: other bundles cannot find it until a loading
// function calls Register.
std::shared_ptr<AssetBundle> AssetBundle::Parse(std::vector<unsigned char> bytes, std::string name)
{
    const std::size_t total = bytes.size();
    if (total < kHeaderSize) throw FormatException("Not an asset bundle: " + std::to_string(total) + " bytes");
    const unsigned char* p = bytes.data();
    if (std::memcmp(p, kMagic, 4) != 0) throw FormatException("Not an asset bundle: wrong signature");
    std::uint16_t version = U16(p + 4);
    if (version != kVersion)
        throw FormatException("Asset bundle version " + std::to_string(version) + " is not supported");
    // The header holds the signature in bytes 0 to 3, the version in 4 and 5 and the entry count
    // in 8 to 11. For 100 bytes of data the check below allows (100 - 12) / 20 = 4 entries.
    std::uint32_t count = U32(p + 8);
    // Every row takes at least kRowSize bytes, so a count the bytes cannot hold is refused
    // before the table is reserved.
    if (count > (total - kHeaderSize) / kRowSize)
        throw FormatException("Asset bundle table of " + std::to_string(count) + " entries is longer than the data");

    auto bundle = std::make_shared<AssetBundle>();
    bundle->SetName(std::move(name));
    bundle->entries_.reserve(count);
    std::size_t pos = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (total - pos < kRowSize)
            throw FormatException("Asset bundle table is cut off at entry " + std::to_string(i));
        // A row is the type code at 0, the name length at 2, the offset at 4 and the size at 12;
        // the name's bytes follow the row directly, so rows differ in length.
        const unsigned char* row = p + pos;
        std::uint8_t code = row[0];
        std::uint16_t nameLen = U16(row + 2);
        AssetEntry e;
        e.offset = U64(row + 4);
        e.size = U64(row + 12);
        pos += kRowSize;
        if (total - pos < nameLen) throw FormatException("Asset bundle table is cut off at entry " + std::to_string(i));
        e.name.assign(reinterpret_cast<const char*>(p + pos), nameLen);
        pos += nameLen;
        if (e.name.empty()) throw FormatException("Asset bundle entry " + std::to_string(i) + " has no name");
        if (!IsKnownAssetType(code))
            throw FormatException("Asset '" + e.name + "' has the unknown type code " + std::to_string(code));
        e.type = static_cast<AssetType>(code);
        // Written as a subtraction because offset + size could wrap around 64 bits and pass. The
        // offset is tested first, which keeps total - e.offset from wrapping.
        if (e.offset > total || e.size > total - e.offset)
            throw FormatException("Asset '" + e.name + "' lies past the end of the bundle");
        for (auto& other : bundle->entries_)
            if (SameName(other.name, e.name)) throw FormatException("Asset '" + e.name + "' appears twice");
        bundle->entries_.push_back(std::move(e));
    }
    // Needs the final pos, so it waits for the whole table. A single entry named "a" ends the
    // table at 12 + 20 + 1 = 33, and its payload may not start before that. Empty payloads cover
    // no bytes and are exempt.
    for (auto& e : bundle->entries_)
        if (e.size > 0 && e.offset < pos) throw FormatException("Asset '" + e.name + "' overlaps the bundle's table");
    bundle->bytes_ = std::move(bytes);
    return bundle;
}

Ref<AssetBundle> AssetBundle::LoadFromMemory(std::span<const unsigned char> bytes)
{
    try {
        // Copies the caller's bytes, so the span need not outlive this call.
        auto bundle = Parse(std::vector<unsigned char>(bytes.begin(), bytes.end()));
        bundle->Register();
        return Ref<AssetBundle>(bundle);
    } catch (const FormatException& e) {
        Log::Error(std::string("Failed to load the asset bundle from memory: ") + e.what());
        return nullptr;
    }
}

Ref<AssetBundle> AssetBundle::LoadFromFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const FileReadException& e) {
        // A missing path or a directory is reported as "unable to open", every other failure as
        // "unable to read".
        const bool there = e.failure() != FileReadFailure::Missing && e.failure() != FileReadFailure::Directory;
        Log::Error(std::string(there ? "Unable to read" : "Unable to open") + " the asset bundle file '" + path + "'");
        return nullptr;
    }
    try {
        auto bundle = Parse(std::move(bytes), path);
        bundle->Register();
        return Ref<AssetBundle>(bundle);
    } catch (const FormatException& e) {
        Log::Error("Failed to load the asset bundle '" + path + "': " + e.what());
        return nullptr;
    }
}

// The detached worker only reads the file; parsing waits for assetBundle(). Its shared pointer
// keeps the request alive during the read, even if the caller drops it.
std::shared_ptr<AssetBundle::CreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path)
{
    auto request = std::make_shared<CreateRequest>(path);
    std::thread([request, ticket = PendingWork::Begin("the read of " + path)] {
        std::vector<unsigned char> bytes;
        bool ok = true;
        try {
            bytes = ReadWholeFile(request->path_);
        } catch (const FileReadException&) {
            ok = false;
        }
        {
            std::lock_guard lock(request->mutex_);
            request->bytes_ = std::move(bytes);
            request->readOk_ = ok;
        }
        // The bytes and the read result are stored before the callback that sets done_ is handed
        // over, so whoever sees done_ also sees them. The callback holds the request weakly and
        // does nothing if it is gone.
        ticket->End([weak = std::weak_ptr<CreateRequest>(request)] {
            if (auto r = weak.lock()) {
                std::lock_guard lock(r->mutex_);
                r->done_ = true;
            }
        });
    }).detach();
    return request;
}

bool AssetBundle::CreateRequest::IsDone() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

Ref<AssetBundle> AssetBundle::CreateRequest::assetBundle()
{
    std::vector<unsigned char> bytes;
    {
        std::lock_guard lock(mutex_);
        // Null while the read is pending; after the first attempt, whatever that attempt left in
        // bundle_. Setting parsed_ before the outcome is known keeps a failure from being retried
        // and logged again.
        if (!done_ || parsed_) return bundle_;
        parsed_ = true;
        if (!readOk_) {
            Log::Error("Unable to open the asset bundle file '" + path_ + "'");
            return nullptr;
        }
        // The bytes are moved out so that parsing and registering run without the request's lock.
        bytes = std::move(bytes_);
    }
    try {
        auto bundle = Parse(std::move(bytes), path_);
        bundle->Register();
        bundle_ = Ref<AssetBundle>(bundle);
    } catch (const FormatException& e) {
        Log::Error("Failed to load the asset bundle '" + path_ + "': " + e.what());
    }
    return bundle_;
}

// Expired entries are pruned here, and appending keeps the list in load order. The bundle must
// already be owned by a shared_ptr for shared_from_this to work.
void AssetBundle::Register()
{
    auto& l = TheLoaded();
    std::lock_guard lock(l.mutex);
    std::erase_if(l.bundles, [](const std::weak_ptr<AssetBundle>& w) { return w.expired(); });
    l.bundles.push_back(std::static_pointer_cast<AssetBundle>(shared_from_this()));
    registered_ = true;
}

std::vector<Ref<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles()
{
    auto& l = TheLoaded();
    std::lock_guard lock(l.mutex);
    std::vector<Ref<AssetBundle>> out;
    for (auto& w : l.bundles)
        if (auto b = w.lock(); b && b->loaded_ && !b->IsDestroyed()) out.emplace_back(b);
    return out;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const
{
    std::vector<std::string> names;
    if (!loaded_) return names;
    names.reserve(entries_.size());
    for (auto& e : entries_) names.push_back(e.name);
    return names;
}

// The pointer is into entries_, which is not altered after Parse. Unload leaves the entries in
// place, so it is the loaded_ test that makes an unloaded bundle look empty.
const AssetEntry* AssetBundle::Find(std::string_view name) const
{
    if (!loaded_) return nullptr;
    for (auto& e : entries_)
        if (SameName(e.name, name)) return &e;
    return nullptr;
}

// A view into the bundle's own bytes, valid until Unload. The entry must be one of this bundle's,
// since Parse checked its range against these bytes only.
std::span<const unsigned char> AssetBundle::Payload(const AssetEntry& entry) const
{
    if (!loaded_) return {};
    return std::span<const unsigned char>(bytes_.data() + entry.offset, static_cast<std::size_t>(entry.size));
}

Ref<Object> AssetBundle::LoadAsset(std::string_view name)
{
    const AssetEntry* e = Find(name);
    if (!e) return nullptr;
    std::size_t index = static_cast<std::size_t>(e - entries_.data());
    // A cached object that has since been destroyed does not count: the asset is decoded afresh
    // and replaces it.
    if (auto it = decoded_.find(index); it != decoded_.end() && !it->second->IsDestroyed())
        return Ref<Object>(it->second);
    // The decoder is copied out and the lock released before it runs, because a template or
    // material decoder can come back here for another asset and would block on the same mutex.
    Decoder decoder;
    {
        auto& d = TheDecoders();
        std::lock_guard lock(d.mutex);
        if (auto it = d.byType.find(e->type); it != d.byType.end()) decoder = it->second;
    }
    if (!decoder) return nullptr;
    // A failed insert means this entry is already being decoded further up the call stack. That
    // catches a template naming itself as well as longer loops, even through another bundle, since
    // the path returns to this same entry.
    if (!decoding_.insert(index).second) {
        Log::Error("The asset '" + e->name + "' refers to itself");
        return nullptr;
    }
    std::shared_ptr<Object> obj;
    const std::string entryName = e->name;
    try {
        obj = decoder(*this, *e);
    } catch (const std::exception& ex) {
        Log::Error("The asset '" + entryName + "' of the bundle '" + Object::name() +
                   "' could not be loaded: " + ex.what());
    }
    // Removed after a failed decode too, so that a later call tries again instead of reporting a
    // self-reference.
    decoding_.erase(index);
    // The loaded_ test covers an Unload made while the decoder ran; caching the object then would
    // refill a cache already cleared.
    if (!obj || !loaded_) return nullptr;
    decoded_[index] = obj;
    return Ref<Object>(obj);
}

std::vector<Ref<Object>> AssetBundle::LoadAllAssets()
{
    std::vector<Ref<Object>> out;
    if (!loaded_) return out;
    std::vector<std::string> names;
    for (auto& e : entries_) names.push_back(e.name);
    for (auto& n : names)
        if (auto obj = LoadAsset(n)) out.push_back(obj);
    return out;
}

// This bundle wins over others with the same name, and the others are tried in load order. The
// search ends at the first bundle containing the name, even if the asset then fails to load there.
// It walks a copied list, so the list's mutex is free while the asset loads.
Ref<Object> AssetBundle::FindLoadedAsset(std::string_view assetName)
{
    if (Contains(assetName)) return LoadAsset(assetName);
    for (auto& other : GetAllLoadedAssetBundles())
        if (other.get() != this && other->Contains(assetName)) return other->LoadAsset(assetName);
    return nullptr;
}

Ref<Object> AssetBundle::mainAsset()
{
    if (!loaded_ || entries_.empty()) return nullptr;
    return LoadAsset(entries_.front().name);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects)
{
    if (unloadAllLoadedObjects)
        for (auto& [i, obj] : decoded_) Object::DestroyImmediate(obj);
    decoded_.clear();
    // Swapping with an empty vector releases the memory, which clear() would leave reserved.
    std::vector<unsigned char>().swap(bytes_);
    loaded_ = false;
    // Bundles made by Parse alone were never listed and skip this. Expired entries go in the same
    // pass.
    if (registered_) {
        auto& l = TheLoaded();
        std::lock_guard lock(l.mutex);
        std::erase_if(l.bundles, [this](const std::weak_ptr<AssetBundle>& w) {
            auto b = w.lock();
            return !b || b.get() == this;
        });
        registered_ = false;
    }
}

// Takes effect from the next decode: assets already cached stay as they are. An empty decoder
// makes LoadAsset return null for that type.
void AssetBundle::RegisterDecoder(AssetType type, Decoder decoder)
{
    auto& d = TheDecoders();
    std::lock_guard lock(d.mutex);
    d.byType[type] = std::move(decoder);
}

}  // namespace engine
