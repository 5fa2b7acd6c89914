#pragma once
// Where the bundle system finds its files: bundles and "dep.all" inside the installed
// package ("jar:file://<package>!/assets/AssetBundles/<name>"), the cached bundles in the
// data directory ("<data directory>AssetBundles/<name>"), and the cached dependency file
// under the persistent data path ("<persistent>/AssetBundles/dep.all").
#include <string>

#include "engine/core/Context.h"

namespace Tarvo::ABSystem {

class AssetBundlePathResolver {
public:
    // The most recently constructed resolver (null once it is gone).
    static engine::PerContext<AssetBundlePathResolver*> instance;

    AssetBundlePathResolver();
    virtual ~AssetBundlePathResolver();

    virtual std::string BundleSaveDirName() const { return "AssetBundles"; }
    // forWWW: the package address; otherwise the cached file in the data directory.
    virtual std::string GetBundleSourceFile(const std::string& path, bool forWWW);
    virtual std::string DependFileName() const { return "dep.all"; }
    // persistent data path + "/AssetBundles", created on first use.
    virtual std::string BundleCacheDir();

private:
    std::string cacheDir;
};

}  // namespace Tarvo::ABSystem
