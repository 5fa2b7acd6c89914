/*
 * Finds resources by path and kind in a folder or a zip package, decodes them and keeps the
 * results in a cache. Load checks the path, walks the possible extensions, and for each looks in
 * the cache before it reads and decodes the file. The folder setting, the cache and the unload
 * counter sit together in one state object fetched from the current Context. Changing the folder
 * empties the cache, and unloading drops the entries that only the cache still owns.
 */
#include "engine/assets/Resources.h"

#include <zip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Application.h"
#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Larger files are not resources; the limit keeps a damaged package from asking for
// any amount of memory.
constexpr std::uint64_t kMaxResourceBytes = 256ull << 20;

// The cache key pairs the path without extension with the concrete kind, so one PNG loaded as a
// texture and as a sprite gives two entries.
struct State {
    std::string folder;  // empty: the default
    std::map<std::pair<std::string, int>, std::shared_ptr<Object>> cache;
    int unloadCalls = 0;
};
State& TheState() { return engine::Context::Current().Get<State>(); }

std::string ResolvedFolder()
{
    // A folder that was set is used as it stands; "/Resources" is added only to a default data
    // path that is not a file.
    auto& s = TheState();
    if (!s.folder.empty()) return s.folder;
    std::string data = Application::dataPath();
    std::error_code ec;
    if (fs::is_regular_file(data, ec)) return data;  // the installed package
    return data + "/Resources";
}

// Checks the path piece by piece between slashes. "Sound/bgm" gives "Sound" and "bgm" and passes;
// "a//b", "./a" and "a/../b" each contain a refused piece.
bool SafePath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    if (path.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing slash is caught: for "a/" the second round
    // starts at 2, finds an empty piece and refuses the path.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Gives nullopt when the archive or entry cannot be opened, a read fails, or the entry is too
// large. An entry of zero bytes is a valid result, an empty vector.
std::optional<std::vector<unsigned char>> ReadZipEntry(const std::string& zipPath, const std::string& entry)
{
    int err = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    if (!archive) return std::nullopt;
    std::optional<std::vector<unsigned char>> out;
    if (zip_file_t* f = zip_fopen(archive, entry.c_str(), 0)) {
        std::vector<unsigned char> bytes;
        unsigned char chunk[64 * 1024];
        bool ok = true;
        for (;;) {
            zip_int64_t n = zip_fread(f, chunk, sizeof chunk);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            // Tested before the chunk is added, so the collected bytes stay within the limit
            // whatever size the archive declares.
            if (bytes.size() + static_cast<std::uint64_t>(n) > kMaxResourceBytes) {
                ok = false;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        zip_fclose(f);
        if (ok) out = std::move(bytes);
    }
    // The archive was only read, so it is closed without writing anything back. The entry has to
    // be closed before this.
    zip_discard(archive);
    return out;
}

// The file name already carries its extension. A file that cannot be read counts as absent, so
// Load goes on to its next candidate.
std::optional<std::vector<unsigned char>> ReadResource(const std::string& file)
{
    std::string base = ResolvedFolder();
    std::error_code ec;
    if (fs::is_regular_file(base, ec)) return ReadZipEntry(base, "Resources/" + file);
    fs::path p = fs::path(base) / file;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    try {
        return ReadWholeFile(p.string(), kMaxResourceBytes);
    } catch (const FileReadException&) {
        return std::nullopt;
    }
}

std::shared_ptr<Object> Decode(Resources::Kind kind, const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The object is named after the last piece of the path: "Sound/bgm" becomes "bgm", and a path
    // without a slash is kept whole.
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    switch (kind) {
        case Resources::Kind::AudioClip:
            return AudioClip::FromWav(bytes, name);
        case Resources::Kind::Texture2D:
        case Resources::Kind::Sprite: {
            auto texture = std::make_shared<Texture2D>(1, 1);
            if (!texture->DecodePng(bytes)) throw FormatException("not a PNG image");
            texture->SetName(name);
            if (kind == Resources::Kind::Texture2D) return texture;
            // The sprite covers the whole image, so its rectangle can be made only after DecodePng
            // has given the texture its real size.
            auto sprite = Sprite::Create(Ref<Texture2D>(texture), Rect(0, 0, static_cast<float>(texture->width()),
                                                                       static_cast<float>(texture->height())));
            return sprite.shared();
        }
        case Resources::Kind::TextAsset:
        // Candidates pairs each extension with a concrete kind, so Load does not pass Any down to
        // here.
        case Resources::Kind::Any:
            return std::make_shared<TextAsset>(name, bytes);
    }
    return nullptr;
}

// The order is the order of preference. Any tries sound, then texture, then the text extensions;
// it does not produce a sprite, which has to be asked for by its kind.
std::vector<std::pair<Resources::Kind, const char*>> Candidates(Resources::Kind kind)
{
    using K = Resources::Kind;
    std::vector<std::pair<K, const char*>> out;
    if (kind == K::Any || kind == K::AudioClip) out.emplace_back(K::AudioClip, ".wav");
    if (kind == K::Any || kind == K::Texture2D) out.emplace_back(K::Texture2D, ".png");
    if (kind == K::Sprite) out.emplace_back(K::Sprite, ".png");
    if (kind == K::Any || kind == K::TextAsset)
        for (const char* ext : {".txt", ".bytes", ".json"}) out.emplace_back(K::TextAsset, ext);
    return out;
}

}  // namespace

Ref<Object> Resources::Load(const std::string& path, Kind kind)
{
    if (!SafePath(path)) {
        if (!path.empty()) Log::Warning("Resources.Load: the path '" + path + "' is not inside the resources");
        return nullptr;
    }
    auto& s = TheState();
    for (auto [k, ext] : Candidates(kind)) {
        // Keyed by the candidate's kind and not the requested one, so a load as Any and a load as
        // Texture2D share one object. The three text extensions share a key as well.
        auto key = std::make_pair(path, static_cast<int>(k));
        // A destroyed object is not handed out again; the file is read anew and the entry
        // replaced.
        if (auto it = s.cache.find(key); it != s.cache.end() && !it->second->IsDestroyed())
            return Ref<Object>(it->second);
        auto bytes = ReadResource(path + ext);
        if (!bytes) continue;
        try {
            auto obj = Decode(k, path, *bytes);
            if (!obj) continue;
            s.cache[key] = obj;
            return Ref<Object>(obj);
        } catch (const std::exception& e) {
            // A file that fails to decode is logged and the next extension gets its turn, so a
            // broken .wav does not hide a .png of the same path.
            Log::Error("Resources.Load: '" + path + ext + "' could not be loaded: " + e.what());
        }
    }
    return nullptr;
}

template <>
Ref<AudioClip> Resources::Load<AudioClip>(const std::string& path)
{
    return Load(path, Kind::AudioClip).As<AudioClip>();
}
template <>
Ref<Texture2D> Resources::Load<Texture2D>(const std::string& path)
{
    return Load(path, Kind::Texture2D).As<Texture2D>();
}
template <>
Ref<Sprite> Resources::Load<Sprite>(const std::string& path)
{
    return Load(path, Kind::Sprite).As<Sprite>();
}
template <>
Ref<TextAsset> Resources::Load<TextAsset>(const std::string& path)
{
    return Load(path, Kind::TextAsset).As<TextAsset>();
}
template <>
Ref<Object> Resources::Load<Object>(const std::string& path)
{
    return Load(path, Kind::Any);
}

void Resources::SetFolder(const std::string& folderOrPackage)
{
    auto& s = TheState();
    s.folder = folderOrPackage;
    // The keys do not include the folder, so old entries would otherwise answer for paths in the
    // new one.
    s.cache.clear();
}

std::string Resources::folder() { return ResolvedFolder(); }

int Resources::UnloadUnusedAssets()
{
    auto& s = TheState();
    ++s.unloadCalls;
    int n = 0;
    for (auto it = s.cache.begin(); it != s.cache.end();) {
        // A use count of 1 means the cache is the only owner. Destroyed objects are dropped, and
        // counted, even while others still hold them.
        if (it->second.use_count() == 1 || it->second->IsDestroyed()) {
            it = s.cache.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

int Resources::unloadCalls() { return TheState().unloadCalls; }

}  // namespace engine
