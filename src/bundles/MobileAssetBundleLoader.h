#pragma once
// The loader the bundle manager uses: the bundle file is read from the device cache in
// 1 MiB chunks, one per frame, or fetched from the installed package (and then written to
// the cache), deciphered with the bundle password and loaded from memory. The Android and
// iPhone variants load the data directory's file directly instead of fetching from the
// package.
#include <string>

#include "bundles/AssetBundleLoader.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Routine.h"

namespace Tarvo::ABSystem {

class MobileAssetBundleLoader : public AssetBundleLoader {
public:
    static constexpr std::size_t kChunkSize = 1u << 20;

    void Start() override;
    void LoadBundle() override;
    void Complete() override;
    void Error() override;

    virtual engine::Routine LoadFromCachedFile();
    virtual engine::Routine LoadFromPackage();

    const std::string& cachedFile() const { return _assetBundleCachedFile; }
    const std::string& sourceFile() const { return _assetBundleSourceFile; }
    bool hasError() const { return _hasError; }

protected:
    // Deciphers and loads bundle bytes. Bytes that fail to decipher, or that are not a
    // bundle, give no bundle (logged): the loader then completes with an empty record,
    // as it does for an empty file, so the manager's batch still ends. `source` names the
    // bytes in the error.
    engine::Ref<engine::AssetBundle> LoadDeciphered(const std::vector<unsigned char>& bytes,
                                                    const std::string& source) const;
    // The device loaders' package read: the bundle file as it lies in the package, not
    // enciphered, through the engine's asynchronous file load.
    engine::Routine LoadPlainFromPackage();
    void LoadDepends();
    void OnDepDone();
    void OnBundleUnloaded();

    int _currentLoadingDepCount = 0;
    engine::Ref<engine::AssetBundle> _bundle;
    bool _hasError = false;
    std::string _assetBundleCachedFile;
    std::string _assetBundleSourceFile;
};

class AndroidAssetBundleLoader : public MobileAssetBundleLoader {
public:
    engine::Routine LoadFromPackage() override;
};

class IOSAssetBundleLoader : public MobileAssetBundleLoader {
public:
    engine::Routine LoadFromPackage() override;
};

}  // namespace Tarvo::ABSystem
