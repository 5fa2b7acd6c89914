#pragma once
// The record of one loaded bundle. It hands out the bundle's assets and keeps count of
// who still needs the bundle: explicit retains plus one per dependant record, the users
// registered by weak reference, and a minimum life after the bundle became ready. The
// bundle manager's sweep disposes a record once all three let go (isUnused).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bundles/AssetBundleData.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Entity.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace engine {
class AudioClip;
class Sprite;
}  // namespace engine

namespace Tarvo::ABSystem {

class AssetBundleInfo;
using AssetBundleInfoPtr = std::shared_ptr<AssetBundleInfo>;
using OnUnloadedHandler = std::function<void(const AssetBundleInfoPtr&)>;

class AssetBundleInfo : public std::enable_shared_from_this<AssetBundleInfo> {
public:
    AssetBundleInfo();
    virtual ~AssetBundleInfo();
    AssetBundleInfo(const AssetBundleInfo&) = delete;
    AssetBundleInfo& operator=(const AssetBundleInfo&) = delete;

    // Called at the end of Dispose, for scripts and components; the loader's own reset
    // does not depend on it (SetLoaderReset).
    OnUnloadedHandler onUnloaded;
    engine::Ref<engine::AssetBundle> bundle;
    std::string bundleName;
    AssetBundleDataPtr data;
    float minLifeTime = 5.0f;

    bool isReady() const { return _isReady; }
    void SetIsReady(bool ready) { _isReady = ready; }
    int refCount() const { return refCount_; }
    float readyTime() const { return _readyTime; }
    bool isDisposed() const { return disposed_; }

    // Counting and users. Retain(owner) throws engine::ArgumentException "Please set the
    // user!" for an empty or destroyed owner. Every operation below throws
    // engine::InvalidOperationException once the record has been disposed.
    void Retain();
    void Release();
    void Retain(const engine::Ref<engine::Object>& owner);
    void Release(const engine::Ref<engine::Object>& owner);
    void AddDependency(const AssetBundleInfoPtr& target);
    void ResetLifeTime();
    // Drops the references whose users are gone; the number left.
    int UpdateReference();
    bool isUnused();
    // The records this one depends on, and the names of those that depend on it.
    const std::unordered_set<AssetBundleInfoPtr>& deps() const;
    const std::vector<std::string>& depChildren() const;
    std::size_t referenceCount() const;

    // Taking assets out.
    virtual engine::Ref<engine::Object> mainObject();
    engine::Ref<engine::Object> Require(const engine::Ref<engine::Object>& user);
    engine::Ref<engine::Object> Require(const engine::Ref<engine::Component>& component, bool bind);
    template <class T>
    engine::Ref<T> Require(const engine::Ref<engine::Object>& user)
    {
        auto typed = mainObject().As<T>();
        if (!typed) return nullptr;
        Retain(user);
        return typed;
    }
    template <class T>
    engine::Ref<T> LoadAsset(const engine::Ref<engine::Object>& user, const std::string& name)
    {
        if (!bundle) return nullptr;
        auto asset = bundle->LoadAsset<T>(name);
        if (asset) Retain(user);
        return asset;
    }
    virtual engine::Ref<engine::Entity> Instantiate();
    virtual engine::Ref<engine::Entity> Instantiate(bool enable);
    virtual engine::Ref<engine::Entity> Instantiate(engine::Vector3 position, engine::Quaternion rotation, bool enable);
    virtual engine::Ref<engine::AudioClip> LoadAudioClip(const engine::Ref<engine::Object>& user);
    virtual engine::Ref<engine::Sprite> LoadAssetSingleSprite(const engine::Ref<engine::Object>& user);
    virtual engine::Ref<engine::Sprite> LoadAssetSprite(const engine::Ref<engine::Object>& user,
                                                        const std::string& name);

    // End of life.
    void UnloadBundle();
    // Unloads the bundle and lets go of the dependencies, then runs the loader's reset and
    // onUnloaded (a handler that throws is logged).
    virtual void Dispose();
    // What Dispose runs first, before onUnloaded and whatever a script put there: the
    // loader that made the record readies itself to load the bundle again.
    void SetLoaderReset(std::function<void()> reset) { loaderReset_ = std::move(reset); }

private:
    void CheckAlive() const;
    engine::Ref<engine::Entity> Copy(bool enable, const engine::Vector3* position, const engine::Quaternion* rotation);
    std::string FirstAssetName() const;

    float _readyTime = 0;
    bool _isReady = false;
    engine::Ref<engine::Object> _mainObject;
    bool assetObjectsLoaded_ = false;
    std::vector<engine::Ref<engine::Object>> AssetObjects;
    int refCount_ = 0;
    std::shared_ptr<std::unordered_set<AssetBundleInfoPtr>> deps_;
    std::shared_ptr<std::vector<std::string>> depChildren_;
    std::shared_ptr<std::vector<engine::WeakRef<engine::Object>>> references_;
    bool disposed_ = false;
    std::function<void()> loaderReset_;
};

}  // namespace Tarvo::ABSystem
