/*
 * Orders loaders in the request queue and reports their outcome. Complete and Error both run the
 * waiting handlers first and tell the manager afterwards, if it still exists. Priority changes
 * travel down through depLoaders.
 */
#include "bundles/AssetBundleLoader.h"

#include "bundles/AssetBundleManager.h"
#include "engine/core/Log.h"

namespace Tarvo::ABSystem {

engine::PerContext<int> AssetBundleLoader::idCounter{0};

AssetBundleLoader::AssetBundleLoader() : id(idCounter.get()++) {}

void AssetBundleLoader::SetPrority(int value)
{
    if (value == _prority) return;
    _prority = value;
    RefreshPrority();
}

// Priority 5 sorts before 2 (-1); at equal priority, id 3 sorts before id 7. The base Start takes
// a fresh id, so ties follow the latest start.
int AssetBundleLoader::CompareTo(const AssetBundleLoader& other) const
{
    if (_prority == other._prority) return id < other.id ? -1 : (id > other.id ? 1 : 0);
    return _prority > other._prority ? -1 : 1;
}

void AssetBundleLoader::Start() { id = idCounter.get()++; }

void AssetBundleLoader::FireEvent()
{
    // Emptying the list first means a handler added during the loop waits for the next FireEvent
    // and cannot disturb the iteration.
    auto handlers = std::exchange(onComplete, {});
    auto record = bundleInfo;
    for (auto& h : handlers) {
        if (!h) continue;
        try {
            h(record);
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
        } catch (...) {
            engine::Log::Error("unknown exception in a bundle load handler");
        }
    }
}

void AssetBundleLoader::Complete()
{
    auto keep = shared_from_this();  // a handler may drop the last other holder
    FireEvent();
    if (auto m = bundleManager()) m->LoadComplete(*this);
}

void AssetBundleLoader::Error()
{
    auto keep = shared_from_this();
    FireEvent();
    if (auto m = bundleManager()) m->LoadError(*this);
}

void AssetBundleLoader::RefreshPrority()
{
    // Dependencies are only raised: going from 5 to 2 leaves a dependency at 5. The strict
    // comparison also ends the recursion in a cycle.
    for (auto& dep : depLoaders)
        if (dep && dep->prority() < _prority) dep->SetPrority(_prority);
}

void MissAssetBundleLoader::Start() { Error(); }

}  // namespace Tarvo::ABSystem
