#pragma once
// The scripts' way to load resources, in two independent ways: through the bundle
// system (an AssetBundleManager on this manager's scene object, asset-path requests
// answered with bundle records), and a synchronous loader of plain ".kestra" bundles in
// the data directory whose dependencies come from the manifest bundle "StreamingAssets".
// Bundles loaded the second way stay loaded for the manager's life.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bundles/AssetBundleInfo.h"
#include "bundles/AssetBundleManager.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/core/Text.h"
#include "shell/core/Base.h"

namespace LuaFramework {

class ResourceManager : public Manager {
public:
    // Active variants in order of preference; never filled, so names are never remapped.
    std::vector<std::string> m_Variants;
    engine::Ref<engine::AssetBundleManifest> manifest;
    engine::Ref<engine::AssetBundle> shared;
    engine::Ref<engine::AssetBundle> assetbundle;
    // Created by Initialize(): bundle name (with ".kestra") -> bundle.
    std::unique_ptr<std::map<std::string, engine::Ref<engine::AssetBundle>>> bundles;
    std::shared_ptr<Tarvo::ABSystem::AssetBundleManager> assetBundleManager;

    // Reads the manifest bundle "StreamingAssets" of the data directory when it exists,
    // and then adds a first bundle manager.
    void Initialize();
    // Adds a new bundle manager to this scene object and initialises it; action runs once
    // it has read the dependency file.
    void InitializeABManager(std::function<void()> action);
    // As InitializeABManager, for scripts: func (when set) is called without arguments.
    void InitializeAB(std::function<void()> func);
    // Requests a bundle by asset path at priority 0; func gets the record (null when the
    // load failed). Throws InvalidOperationException when no bundle manager was added.
    void Load(const std::string& path, std::function<void(const Tarvo::ABSystem::AssetBundleInfoPtr&)> func);

    // The plain bundle named abname (".kestra" added when missing), loaded with its
    // manifest dependencies first. Throws IOException for a bundle file that is missing,
    // ArgumentException for a name that would leave the data directory, and
    // InvalidOperationException before Initialize().
    engine::Ref<engine::AssetBundle> LoadAssetBundle(const std::string& abname);
    // Forgets a loaded plain bundle (by its file name, ".kestra" included), so that the
    // next load reads the file again: a development run calls it for one it has rebuilt.
    void Reload(const std::string& name);
    template <class T>
    engine::Ref<T> LoadAsset(const std::string& abname, const std::string& assetname)
    {
        auto bundle = LoadAssetBundle(engine::ToLowerInvariant(abname));
        return bundle ? bundle->LoadAsset<T>(assetname) : nullptr;
    }
    // Loads each named asset of the bundle, in order, skipping the missing ones, and
    // calls func with the ones found.
    void LoadTemplate(const std::string& abName, const std::vector<std::string>& assetNames,
                      std::function<void(const std::vector<engine::Ref<engine::Object>>&)> func);

    void OnDestroy() override;
    std::string TypeName() const override { return "ResourceManager"; }

private:
    void LoadDependencies(const std::string& name);
    std::string RemapVariantName(const std::string& name) const;

    // Bundles whose dependencies are being loaded: a manifest that names a bundle among
    // its own dependencies must not recurse without end.
    std::set<std::string> loading_;
};

}  // namespace LuaFramework
