/*
 * Builds the addresses of bundles and the dependency file, inside the installed package or in the
 * data directory, and prepares the cache directory on first use.
 */
#include "bundles/AssetBundlePathResolver.h"

#include <filesystem>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "shell/core/Places.h"

namespace Tarvo::ABSystem {

engine::PerContext<AssetBundlePathResolver*> AssetBundlePathResolver::instance{nullptr};

AssetBundlePathResolver::AssetBundlePathResolver() { instance = this; }

AssetBundlePathResolver::~AssetBundlePathResolver()
{
    // An older resolver destroyed after a newer one was made must not clear the newer one's
    // registration.
    if (instance.get() == this) instance = nullptr;
}

std::string AssetBundlePathResolver::GetBundleSourceFile(const std::string& path, bool forWWW)
{
    if (forWWW) return "jar:file://" + engine::Application::dataPath() + "!/assets/" + BundleSaveDirName() + "/" + path;
    return LuaFramework::Places::DataDirectory() + BundleSaveDirName() + "/" + path;
}

std::string AssetBundlePathResolver::BundleCacheDir()
{
    if (cacheDir.empty()) {
        std::string dir = engine::Application::persistentDataPath() + "/AssetBundles";
        std::error_code ec;
        if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
        if (ec) engine::Log::Error("Could not create " + dir + ": " + ec.message());
        // Kept even when creation failed, so the error is logged once and not on each call.
        cacheDir = dir;
    }
    return cacheDir;
}

}  // namespace Tarvo::ABSystem
