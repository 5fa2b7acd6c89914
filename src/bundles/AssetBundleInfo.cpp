/*
 * Tracks who still needs a loaded bundle, hands out its assets and tears the record down. Three
 * containers taken from pools hold the dependencies, the names of dependants and the weakly held
 * users; Dispose gives them back, and CheckAlive then makes the counting calls throw.
 * AddDependency and Dispose mirror each other on a target's count and name list. Asset getters
 * read the bundle or a cached main object, and isUnused weighs the users they register together
 * with the count and the age.
 */
#include "bundles/AssetBundleInfo.h"

#include <algorithm>

#include "bundles/AssetBundleManager.h"
#include "bundles/ObjectPool.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"

namespace Tarvo::ABSystem {

using engine::Ref;

namespace {
using InfoSetPool = HashSetPool<AssetBundleInfoPtr>;
using NamePool = ListPool<std::string>;
using ReferencePool = ListPool<engine::WeakRef<engine::Object>>;
}  // namespace

AssetBundleInfo::AssetBundleInfo()
    : deps_(InfoSetPool::Get()), depChildren_(NamePool::Get()), references_(ReferencePool::Get())
{
}

AssetBundleInfo::~AssetBundleInfo() = default;

void AssetBundleInfo::CheckAlive() const
{
    if (disposed_) throw engine::InvalidOperationException("The bundle record '" + bundleName + "' has been disposed");
}

void AssetBundleInfo::Retain()
{
    CheckAlive();
    ++refCount_;
}

void AssetBundleInfo::Release()
{
    CheckAlive();
    --refCount_;
}

void AssetBundleInfo::Retain(const Ref<engine::Object>& owner)
{
    CheckAlive();
    if (!owner) throw engine::ArgumentException("Please set the user!");
    // A user is listed once however often it asks, so a single Release(owner) drops it.
    for (auto& r : *references_)
        if (r.Lock() == owner) return;
    references_->emplace_back(owner);
}

void AssetBundleInfo::Release(const Ref<engine::Object>& owner)
{
    CheckAlive();
    auto& refs = *references_;
    // The owner.get() test keeps an empty owner from matching an entry whose user is already gone.
    for (auto it = refs.begin(); it != refs.end(); ++it)
        if (owner.get() && it->Lock().get() == owner.get()) {
            refs.erase(it);
            return;
        }
}

void AssetBundleInfo::AddDependency(const AssetBundleInfoPtr& target)
{
    CheckAlive();
    if (!target) return;
    // A repeated target stops here, so each dependency adds one to the target's count, matching
    // the one that Dispose takes off.
    if (!deps_->insert(target).second) return;
    ++target->refCount_;
    if (target->depChildren_) target->depChildren_->push_back(bundleName);
}

void AssetBundleInfo::ResetLifeTime()
{
    if (_isReady) _readyTime = engine::Time::time();
}

int AssetBundleInfo::UpdateReference()
{
    CheckAlive();
    auto& refs = *references_;
    std::erase_if(refs, [](const engine::WeakRef<engine::Object>& r) { return !r.IsAlive(); });
    return static_cast<int>(refs.size());
}

// The age test is strict: ready at 10 with a minLifeTime of 5, the result is still false at 15 and
// can be true at 15.5. Dead users are pruned here only when the ready and count tests have passed.
bool AssetBundleInfo::isUnused()
{
    return _isReady && refCount_ <= 0 && UpdateReference() == 0 && engine::Time::time() - _readyTime > minLifeTime;
}

const std::unordered_set<AssetBundleInfoPtr>& AssetBundleInfo::deps() const
{
    CheckAlive();
    return *deps_;
}

const std::vector<std::string>& AssetBundleInfo::depChildren() const
{
    CheckAlive();
    return *depChildren_;
}

std::size_t AssetBundleInfo::referenceCount() const
{
    CheckAlive();
    return references_->size();
}

std::string AssetBundleInfo::FirstAssetName() const
{
    if (!bundle) return {};
    auto names = bundle->GetAllAssetNames();
    return names.empty() ? std::string() : names.front();
}

Ref<engine::Object> AssetBundleInfo::mainObject()
{
    if (_mainObject || !_isReady) return _mainObject;
    if (!bundle) return _mainObject;
    std::string first = FirstAssetName();
    if (first.empty()) return _mainObject;
    _mainObject = bundle->LoadAsset(first);
    // A Root bundle is let go once its first asset has been requested; later calls get the cached
    // _mainObject, while LoadAsset and LoadAssetSprite return null because the bundle is gone.
    if (data && data->compositeType == AssetBundleExportType::Root) UnloadBundle();
    return _mainObject;
}

Ref<engine::Object> AssetBundleInfo::Require(const Ref<engine::Object>& user)
{
    Retain(user);
    return mainObject();
}

Ref<engine::Object> AssetBundleInfo::Require(const Ref<engine::Component>& component, bool bind)
{
    Ref<engine::Object> user = component;
    // With bind set, the entity is the registered user, so the record stays needed even if the
    // component alone goes away.
    if (bind && component && component->entity()) user = component->entity();
    Retain(user);
    return mainObject();
}

Ref<engine::Entity> AssetBundleInfo::Copy(bool enable, const engine::Vector3* position,
                                          const engine::Quaternion* rotation)
{
    auto original = mainObject().As<engine::Entity>();
    if (!original) return nullptr;
    // Set on the original before cloning, and the original keeps this state afterwards.
    original->SetActive(enable);
    auto copy = engine::Entity::Instantiate(original);
    copy->SetName(original->name());
    if (position) copy->transform()->SetPositionAndRotation(*position, *rotation);
    // The copy itself becomes a user, so the bundle counts as needed until the copy is gone.
    Retain(copy);
    return copy;
}

Ref<engine::Entity> AssetBundleInfo::Instantiate() { return Instantiate(true); }

Ref<engine::Entity> AssetBundleInfo::Instantiate(bool enable) { return Copy(enable, nullptr, nullptr); }

Ref<engine::Entity> AssetBundleInfo::Instantiate(engine::Vector3 position, engine::Quaternion rotation, bool enable)
{
    return Copy(enable, &position, &rotation);
}

Ref<engine::AudioClip> AssetBundleInfo::LoadAudioClip(const Ref<engine::Object>& user)
{
    if (!bundle) return nullptr;
    return bundle->LoadAsset<engine::AudioClip>(FirstAssetName());
}

Ref<engine::Sprite> AssetBundleInfo::LoadAssetSingleSprite(const Ref<engine::Object>& user)
{
    if (bundle) {
        _mainObject = bundle->LoadAsset<engine::Sprite>(FirstAssetName());
        Retain(user);
    }
    return _mainObject.As<engine::Sprite>();
}

Ref<engine::Sprite> AssetBundleInfo::LoadAssetSprite(const Ref<engine::Object>& user, const std::string& name)
{
    if (!bundle) return nullptr;
    // The flag, not the size of the list, marks the load as done, so a bundle without assets is
    // not read again.
    if (!assetObjectsLoaded_) {
        AssetObjects = bundle->LoadAllAssets();
        assetObjectsLoaded_ = true;
    }
    for (auto& asset : AssetObjects) {
        if (!asset || asset->name() != name) continue;
        Retain(user);
        return asset.As<engine::Sprite>();
    }
    return nullptr;
}

void AssetBundleInfo::UnloadBundle()
{
    if (bundle) {
        if (AssetBundleManager::enableLog)
            engine::Log::Info(
                "Unload : " +
                ExportTypeName(static_cast<std::int32_t>(data ? data->compositeType : AssetBundleExportType{})) +
                " >> " + (data ? data->debugName : std::string()));
        bundle->Unload(false);
    }
    bundle = nullptr;
}

void AssetBundleInfo::Dispose()
{
    CheckAlive();
    UnloadBundle();
    for (auto& d : *deps_) {
        if (d->depChildren_) {
            auto& children = *d->depChildren_;
            if (auto it = std::find(children.begin(), children.end(), bundleName); it != children.end())
                children.erase(it);
        }
        // Lowered directly rather than through Release(), which would throw if the dependency had
        // been disposed first; the null test on depChildren_ above covers the same case.
        --d->refCount_;
    }
    InfoSetPool::Release(deps_);
    NamePool::Release(depChildren_);
    ReferencePool::Release(references_);
    deps_.reset();
    depChildren_.reset();
    references_.reset();
    // Set before the callbacks below, so a loader reset or handler that calls Retain on this
    // record gets the exception instead of reaching the released containers.
    disposed_ = true;
    auto keep = weak_from_this().lock();  // the loader's reset may drop the last other holder
    if (auto reset = std::exchange(loaderReset_, nullptr)) reset();
    if (onUnloaded) {
        // Running a copy lets the handler reassign or clear onUnloaded while it executes.
        auto handler = onUnloaded;
        try {
            handler(keep);
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
        }
    }
}

}  // namespace Tarvo::ABSystem
