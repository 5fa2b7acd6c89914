/*
 * Serves scripts along two separate paths. Asset-path requests go to a bundle manager component
 * that is added to this object's entity. Plain bundles are read synchronously by LoadAssetBundle,
 * which recurses through LoadDependencies so that what a bundle needs is in the map before its own
 * bytes are read. Initialize has to run before the plain path, since it creates that map and reads
 * the manifest, and InitializeABManager before Load.
 */
#include "bundles/ResourceManager.h"

#include <climits>
#include <filesystem>

#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/io/AtomicFile.h"
#include "shell/core/Places.h"

namespace LuaFramework {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExt = ".kestra";

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A name inside the data directory: relative, no "." or ".." parts.
bool InsideData(const std::string& name)
{
    // A backslash is refused outright, because the loop below splits on '/' only and would take
    // "a\..\b" for a single harmless part.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    // The bound is <= so that a trailing slash is examined too: for "ui/" the second pass starts
    // at 3, finds an empty part and refuses the name.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

void ResourceManager::Initialize()
{
    // The map is made before the file check, so plain bundles can be loaded even when there is no
    // manifest bundle; LoadDependencies then logs an error and loads no dependencies.
    bundles = std::make_unique<std::map<std::string, engine::Ref<engine::AssetBundle>>>();
    std::string path = Places::DataDirectory() + "StreamingAssets";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return;
    auto bytes = engine::ReadWholeFile(path);
    assetbundle = engine::AssetBundle::LoadFromMemory(bytes);
    manifest = assetbundle ? assetbundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest") : nullptr;
    InitializeABManager(nullptr);
}

void ResourceManager::InitializeABManager(std::function<void()> action)
{
    auto go = entity();
    if (!go) throw engine::InvalidOperationException("The resource manager is not on a scene object");
    // Each call adds another component, and later Load calls go to the newest one.
    assetBundleManager = go->AddComponent<Tarvo::ABSystem::AssetBundleManager>().shared();
    assetBundleManager->Init(std::move(action));
}

void ResourceManager::InitializeAB(std::function<void()> func)
{
    InitializeABManager([func] {
        if (func) func();
    });
}

void ResourceManager::Load(const std::string& path,
                           std::function<void(const Tarvo::ABSystem::AssetBundleInfoPtr&)> func)
{
    if (!assetBundleManager)
        throw engine::InvalidOperationException(
            "ResourceManager.Load: no bundle manager; call InitializeABManager first");
    assetBundleManager->Load(path, 0, [func](const Tarvo::ABSystem::AssetBundleInfoPtr& record) {
        if (func) func(record);
    });
}

engine::Ref<engine::AssetBundle> ResourceManager::LoadAssetBundle(const std::string& abname)
{
    if (!bundles) throw engine::InvalidOperationException("ResourceManager.Initialize() has not run");
    std::string name = EndsWith(abname, kExt) ? abname : abname + kExt;
    // Keys carry the extension, so "ui" and "ui.kestra" share one entry.
    if (auto it = bundles->find(name); it != bundles->end()) return it->second;
    if (!InsideData(name)) throw engine::ArgumentException("The bundle name '" + name + "' is not a relative path");
    std::string path = Places::DataDirectory() + name;
    engine::Log::Warning("LoadFile::>> " + path);
    // With A needing B and B needing A, the inner request for A ends here with null, B loads
    // without it, and then A loads.
    if (!loading_.insert(name).second) {
        engine::Log::Error("The bundle " + name + " is among its own dependencies");
        return nullptr;
    }
    try {
        LoadDependencies(name);
    } catch (...) {
        // A name left in the set would make every later attempt at this bundle look like a cycle.
        loading_.erase(name);
        throw;
    }
    loading_.erase(name);
    auto bytes = engine::ReadWholeFile(path);
    auto bundle = engine::AssetBundle::LoadFromMemory(bytes);
    // A file that is not a bundle is reported by the engine and not kept, so a fixed file
    // loads on the next call.
    if (bundle) (*bundles)[name] = bundle;
    return bundle;
}

void ResourceManager::Reload(const std::string& name)
{
    // The key must match exactly, extension included. Only this entry goes; its dependencies stay
    // in the map.
    if (bundles) bundles->erase(name);
}

void ResourceManager::LoadDependencies(const std::string& name)
{
    if (!manifest) {
        engine::Log::Error("Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()");
        return;
    }
    auto deps = manifest->GetAllDependencies(name);
    if (deps.empty()) return;
    for (auto& d : deps) d = RemapVariantName(d);
    // A dependency that gives null does not stop the others, but an exception, as for a missing
    // file, abandons the whole load.
    for (auto& d : deps) LoadAssetBundle(d);
}

// Picks, among the variants sharing the part before the first dot, the one whose variant stands
// earliest in m_Variants. With m_Variants {"hd", "sd"} and the manifest listing "ui.sd" and
// "ui.hd", the name "ui.sd" ranks 1, "ui.hd" ranks 0, and "ui.hd" is returned. Without a ranked
// match the name comes back unchanged.
std::string ResourceManager::RemapVariantName(const std::string& name) const
{
    auto variants = manifest->GetAllAssetBundlesWithVariant();
    if (std::find(variants.begin(), variants.end(), name) == variants.end()) return name;
    std::string base = name.substr(0, name.find('.'));
    int best = -1;
    int bestRank = INT_MAX;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const std::string& v = variants[i];
        auto dot = v.find('.');
        if (v.substr(0, dot) != base) continue;
        std::string variant = dot == std::string::npos ? std::string() : v.substr(dot + 1);
        variant = variant.substr(0, variant.find('.'));
        auto at = std::find(m_Variants.begin(), m_Variants.end(), variant);
        int rank = at == m_Variants.end() ? -1 : static_cast<int>(at - m_Variants.begin());
        if (rank != -1 && rank < bestRank) {
            best = static_cast<int>(i);
            bestRank = rank;
        }
    }
    return best >= 0 ? variants[static_cast<std::size_t>(best)] : name;
}

void ResourceManager::LoadTemplate(const std::string& abName, const std::vector<std::string>& assetNames,
                                   std::function<void(const std::vector<engine::Ref<engine::Object>>&)> func)
{
    std::string name = engine::ToLowerInvariant(abName);
    std::vector<engine::Ref<engine::Object>> found;
    for (auto& asset : assetNames)
        if (auto obj = LoadAsset<engine::Object>(name, asset)) found.push_back(obj);
    // Called even when nothing was found, with an empty list; an exception from loading the bundle
    // skips it.
    if (func) func(found);
}

void ResourceManager::OnDestroy()
{
    if (shared) shared->Unload(true);
    manifest = nullptr;
    engine::Log::Info("~ResourceManager was destroy!");
}

}  // namespace LuaFramework
