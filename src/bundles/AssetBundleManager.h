#pragma once
// The bundle manager: a component that loads bundles on request, each after its
// dependencies, with at most `_requestRemain` bundle reads at a time, hands every
// requester the bundle's record, and every 3 seconds unloads the bundles nobody uses.
//
// Work happens on the main thread only: requests are picked up by the next frame's pass
// (never inside Load), bundle files are read by routines on this component, and the
// sweep runs as a repeating invoke. It is initialised once with the dependency file
// "dep.all": a hot update's copy, the device cache or the installed package's.
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bundles/AssetBundleDataReader.h"
#include "bundles/AssetBundleInfo.h"
#include "bundles/AssetBundleLoader.h"
#include "bundles/AssetBundlePathResolver.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Context.h"
#include "engine/core/Routine.h"

namespace Tarvo::ABSystem {

enum class EnumInitState : std::int32_t { None = 0, Loading = 1, Finish = 2 };

struct AssetBundleLoadProgress {
    float percent = 0;  // not computed: stays 0
    int total = 0;
    int complete = 0;
    std::shared_ptr<AssetBundleLoader> loader;
};

using LoadProgressHandler = std::function<void(const AssetBundleLoadProgress&)>;
using LoaderCompleteHandler = std::function<void(const std::shared_ptr<AssetBundleLoader>&)>;

class AssetBundleManager : public engine::Behaviour {
public:
    struct Version {
        int major = 0, minor = 1, patch = 0;
        std::string ToString() const;
    };
    static const Version version;
    static constexpr const char* NAME = "AssetBundleManager";
    static constexpr int MAX_REQUEST = 100;
    // Gates the records' "Unload : ..." log line.
    static engine::PerContext<bool> enableLog;
    // The most recently created manager (null once it is gone).
    static std::shared_ptr<AssetBundleManager> Instance();

    AssetBundleManager();
    ~AssetBundleManager() override;

    LoadProgressHandler onProgress;
    std::shared_ptr<AssetBundlePathResolver> pathResolver;
    // Null until the dependency file has been read.
    AssetBundleDataReader* depInfoReader() const { return _depInfoReader.get(); }
    const std::shared_ptr<AssetBundleDataReader>& depInfoReaderHandle() const { return _depInfoReader; }
    bool isCurrentLoading() const { return _isCurrentLoading; }
    EnumInitState InitState = EnumInitState::None;

    // Runs callback once the dependency file has been read (at once when it has been).
    // The cached copy is read while it is the newest description: a hot update's dep.all
    // in the data directory comes first, and a copy cached from an earlier package (another
    // version code in "version.bin") is replaced by the installed package's.
    void Init(std::function<void()> callback);
    // Reads the dependency file from a stream (longer than 4 bytes and starting "ABD"),
    // then calls callback. A read that fails part-way keeps the records read so far and
    // logs the error.
    void Init(std::istream& stream, std::function<void()> callback);
    // Null when no record has the short name.
    const std::string* GetAssetBundleFullName(const std::string& shortName) const;

    // Requests a bundle by asset path; the handler gets its record (null on failure) from
    // a later frame's pass. An asset path the dependency file does not describe fails like
    // an undescribed dependency: a miss loader. A request made before initialisation has
    // finished waits for it and returns null (its loader is not known yet).
    std::shared_ptr<AssetBundleLoader> Load(const std::string& path, LoadAssetCompleteHandler handler);
    std::shared_ptr<AssetBundleLoader> Load(const std::string& path, int prority, LoadAssetCompleteHandler handler);
    static std::string ConvertToABName(const std::string& assetPath);

    // Abandons every load (no handler is called), disposes every record and forgets the
    // loaders.
    void RemoveAll();
    // The loaded record named SHA-1(lower-cased key) + ".ab"; null when there is none.
    AssetBundleInfoPtr GetBundleInfo(const std::string& key) const;
    void UnloadUnusedBundle(bool force);
    void CheckUnusedBundle() { UnloadUnusedBundle(false); }
    void RemoveBundle(const std::string& key);

    // Used by the loaders.
    std::shared_ptr<AssetBundleLoader> CreateLoader(const std::string& abFileName, const std::string& oriName = "");
    void Enqueue(const std::shared_ptr<AssetBundleLoader>& loader);
    void LoadComplete(AssetBundleLoader& loader);
    void LoadError(AssetBundleLoader& loader);
    AssetBundleInfoPtr CreateBundleInfo(AssetBundleLoader& loader, AssetBundleInfoPtr record,
                                        const engine::Ref<engine::AssetBundle>& bundle);

    // For inspection.
    int requestRemain() const { return _requestRemain; }
    std::size_t loadedCount() const { return _loadedAssetBundle.size(); }
    std::vector<AssetBundleInfoPtr> LoadedRecords() const;
    AssetBundleInfoPtr GetLoadedRecord(const std::string& lowerCasedName) const;
    std::size_t requestQueueSize() const { return _requestQueue.size(); }
    std::size_t currentLoadQueueSize() const { return _currentLoadQueue.size(); }
    std::size_t cachedLoaderCount() const { return _loaderCache.size(); }
    const AssetBundleLoadProgress& progress() const { return _progress; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "AssetBundleManager"; }

protected:
    // Makes the loader type the manager uses; a variant of the manager may return another.
    virtual std::shared_ptr<AssetBundleLoader> CreateLoader();
    void OnAttached() override;

private:
    engine::Routine LoadDepInfo();
    // Init(stream) that answers whether the stream gave a whole description (read to its
    // end, at least one record).
    bool ReadDescription(std::istream& stream);
    bool ReadDescription(const std::string& bytes);
    void FinishInit();
    void CheckNewLoaders();
    void CheckQueue();
    void LoadBundle(const std::shared_ptr<AssetBundleLoader>& loader);
    void RemoveBundleInfo(const AssetBundleInfoPtr& record);
    std::shared_ptr<AssetBundleManager> Self();

    int _requestRemain = MAX_REQUEST;
    std::deque<std::shared_ptr<AssetBundleLoader>> _requestQueue;
    std::vector<std::shared_ptr<AssetBundleLoader>> _currentLoadQueue;
    // Sets kept in insertion order, so a batch starts its loaders in the order they were
    // asked for.
    struct LoaderSet {
        std::vector<std::shared_ptr<AssetBundleLoader>> items;
        std::unordered_set<AssetBundleLoader*> members;
        void Add(const std::shared_ptr<AssetBundleLoader>& l)
        {
            if (members.insert(l.get()).second) items.push_back(l);
        }
        bool empty() const { return items.empty(); }
        std::size_t size() const { return items.size(); }
        void Clear()
        {
            items.clear();
            members.clear();
        }
    };
    LoaderSet _nonCompleteLoaderSet;
    LoaderSet _thisTimeLoaderSet;
    // Lower-cased bundle name -> record, iterated in insertion order.
    std::unordered_map<std::string, AssetBundleInfoPtr> _loadedAssetBundle;
    std::vector<AssetBundleInfoPtr> _loadedOrder;
    std::unordered_map<std::string, std::shared_ptr<AssetBundleLoader>> _loaderCache;
    bool _isCurrentLoading = false;
    AssetBundleLoadProgress _progress;
    std::shared_ptr<AssetBundleDataReader> _depInfoReader;
    std::function<void()> _initCallback;
    std::vector<std::function<void()>> m_initList;
    struct WaitingLoad {
        std::string path;
        int prority = 0;
        LoadAssetCompleteHandler handler;
    };
    std::vector<WaitingLoad> _waitingLoads;
};

}  // namespace Tarvo::ABSystem
