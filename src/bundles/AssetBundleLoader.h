#pragma once
// Loaders: one per bundle name, kept by the bundle manager for its whole life. A loader
// starts its dependencies' loaders, asks the manager for a load slot once they are done,
// has the bundle read, makes the bundle's record and calls every handler that asked for
// the bundle. MissAssetBundleLoader stands for a bundle the dependency file does not
// describe: it fails at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bundles/AssetBundleData.h"
#include "bundles/AssetBundleInfo.h"
#include "engine/core/Context.h"

namespace Tarvo::ABSystem {

class AssetBundleManager;

enum class LoadState : std::int32_t {
    State_None = 0,
    State_Loading = 1,
    State_Error = 2,
    State_Complete = 3,
};

// Called with the bundle's record, or null when the load failed.
using LoadAssetCompleteHandler = std::function<void(const AssetBundleInfoPtr&)>;

class AssetBundleLoader : public std::enable_shared_from_this<AssetBundleLoader> {
public:
    static engine::PerContext<int> idCounter;

    AssetBundleLoader();
    virtual ~AssetBundleLoader() = default;
    AssetBundleLoader(const AssetBundleLoader&) = delete;
    AssetBundleLoader& operator=(const AssetBundleLoader&) = delete;

    std::vector<LoadAssetCompleteHandler> onComplete;
    std::string bundleName;
    AssetBundleDataPtr bundleData;
    AssetBundleInfoPtr bundleInfo;
    LoadState state = LoadState::State_None;
    std::vector<std::shared_ptr<AssetBundleLoader>> depLoaders;
    int id = 0;

    // The owning manager (null once it is gone).
    std::shared_ptr<AssetBundleManager> bundleManager() const { return bundleManager_.lock(); }
    void SetBundleManager(const std::shared_ptr<AssetBundleManager>& m) { bundleManager_ = m; }

    int prority() const { return _prority; }
    // A different value is stored and raised onto the dependencies.
    void SetPrority(int value);

    // Negative when this loader leaves the request queue before other: higher priority
    // first, equal priorities by creation order.
    virtual int CompareTo(const AssetBundleLoader& other) const;
    virtual void Start();
    virtual void LoadBundle() {}
    virtual bool isComplete() const { return state == LoadState::State_Error || state == LoadState::State_Complete; }
    // Hands the record to the handlers taken out of onComplete, then reports to the
    // manager. A handler that throws is logged; the others still run and the manager
    // still hears of the completion, so the batch ends.
    virtual void Complete();
    virtual void Error();
    void FireEvent();
    void RefreshPrority();

protected:
    int _prority = 0;
    std::weak_ptr<AssetBundleManager> bundleManager_;
    bool depLoadersMade_ = false;
};

class MissAssetBundleLoader : public AssetBundleLoader {
public:
    void Start() override;
};

}  // namespace Tarvo::ABSystem
