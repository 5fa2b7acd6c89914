/*
 * Takes bundle requests from asset path to loaded record and back out of memory. Init finds a
 * dependency description and then replays the loads that came in early; Load turns a path into a
 * loader and parks it. Update starts the parked loaders, which come back through Enqueue when they
 * are ready to read, and CheckQueue gives them read slots. LoadComplete takes a loader off the
 * batch and notices when the batch is over. The flag _isCurrentLoading joins the two halves: Load
 * sets it, the end of the batch clears it, and the periodic sweep stays away while it is set.
 */
#include "bundles/AssetBundleManager.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "bundles/HashUtil.h"
#include "bundles/MobileAssetBundleLoader.h"
#include "bundles/ObjectPool.h"
#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/WebRequest.h"
#include "shell/core/Places.h"

namespace Tarvo::ABSystem {

namespace fs = std::filesystem;

namespace {
// Kept in the current engine context and weak, so this slot does not keep a destroyed manager
// alive; Instance then locks it to null.
std::weak_ptr<AssetBundleManager>& TheInstance()
{
    return engine::Context::Current().Get<std::weak_ptr<AssetBundleManager>>();
}

// Shared by all the passes of one UnloadUnusedBundle call, so a single sweep has a bounded cost;
// what is left over waits for a later call.
constexpr int kMaxUnloadPerSweep = 30;

// A whole file, or nothing when there is none; a file that is there and does not read is
// reported and counts as none.
std::optional<std::string> ReadWhole(const std::string& path)
{
    try {
        return engine::ReadWholeTextFile(path);
    } catch (const engine::FileReadException& e) {
        // A missing file is an ordinary case here, such as a cache that has not been written yet,
        // so it stays out of the error log.
        if (e.failure() != engine::FileReadFailure::Missing) engine::Log::Error(e.what());
        return std::nullopt;
    }
}

// The installed package's version code as the bootstrap recorded it in "version.bin";
// empty where it records none (desktop builds write the file empty).
std::string RecordedVersion()
{
    // A missing version file counts like an empty one; LoadDepInfo then does not rely on the copy
    // cached from a package.
    std::string text = ReadWhole(LuaFramework::Places::PersistentRoot() + "version.bin").value_or("");
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // For " 12\r\n" first is 1 and the last kept position is 2, so the length is 2 - 1 + 1 = 2 and
    // the result is "12".
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}
}  // namespace

const AssetBundleManager::Version AssetBundleManager::version{};
engine::PerContext<bool> AssetBundleManager::enableLog{true};

std::string AssetBundleManager::Version::ToString() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::shared_ptr<AssetBundleManager> AssetBundleManager::Instance() { return TheInstance().lock(); }

// LoadDepInfo and the loaders reach their paths through this pointer, so a different resolver has
// to be put in place before Init.
AssetBundleManager::AssetBundleManager() : pathResolver(std::make_shared<AssetBundlePathResolver>()) {}

AssetBundleManager::~AssetBundleManager() = default;

std::shared_ptr<AssetBundleManager> AssetBundleManager::Self()
{
    // Needs a shared_ptr that already owns the manager, so it cannot be called from the
    // constructor; OnAttached is where the registration happens.
    return std::static_pointer_cast<AssetBundleManager>(shared_from_this());
}

void AssetBundleManager::OnAttached()
{
    TheInstance() = Self();
    // The repeating invoke below names its target by this string, so the two must match.
    DefineMethod("CheckUnusedBundle", [this] { CheckUnusedBundle(); });
    InvokeRepeating("CheckUnusedBundle", 0.0f, 3.0f);
}

void AssetBundleManager::Awake() {}

void AssetBundleManager::Update()
{
    if (!_isCurrentLoading) return;
    // New loaders come first: one without pending dependencies enqueues itself during Start and
    // can then get a read slot in the same frame.
    CheckNewLoaders();
    CheckQueue();
}

void AssetBundleManager::OnDestroy() { RemoveAll(); }

// --- initialisation ---

void AssetBundleManager::Init(std::function<void()> callback)
{
    _initCallback = callback;
    // Stored before the state is looked at, because the Finish case runs the list straight away.
    // An Init made while the file is being read just adds its callback, and the read in progress
    // serves both.
    m_initList.push_back(std::move(callback));
    switch (InitState) {
        case EnumInitState::Finish:
            FinishInit();
            break;
        case EnumInitState::None:
            // Set before the routine starts, so that another Init does not begin a second read.
            InitState = EnumInitState::Loading;
            StartRoutine(LoadDepInfo());
            break;
        case EnumInitState::Loading:
            break;
    }
}

// During the first pass the callbacks run while InitState is still Loading, so a Load made inside
// one is parked in _waitingLoads and replayed at the end of this method.
void AssetBundleManager::FinishInit()
{
    // Callbacks added while the list runs (a callback calling Init) run in the same pass.
    while (!m_initList.empty()) {
        // The list is moved out before it is walked: a callback that calls Init appends to
        // m_initList, which would invalidate the iterators of a loop running over it.
        auto list = std::exchange(m_initList, {});
        for (auto& cb : list) {
            if (!cb) continue;
            // A callback that throws must not keep the following callbacks, the Finish state or
            // the waiting loads from their turn.
            try {
                cb();
            } catch (const std::exception& e) {
                engine::Log::Error(e.what());
            }
        }
    }
    InitState = EnumInitState::Finish;
    _initCallback = nullptr;
    // Finish has to be set by now, or Load would park these requests again. The original path,
    // priority and handler are passed on; the early caller got null and learns the result through
    // its handler.
    for (auto& w : std::exchange(_waitingLoads, {})) Load(w.path, w.prority, std::move(w.handler));
}

// The cached copy would otherwise describe for ever the package that first wrote it: an
// upgraded package or a hot update brings bundles it does not know. So the copy keeps
// beside it where it came from, "package <version code>" or "update <version code>", and
// is read only while that is still the newest description.
engine::Routine AssetBundleManager::LoadDepInfo()
{
    const std::string depFile = pathResolver->BundleCacheDir() + "/" + pathResolver->DependFileName();
    const std::string sourceFile = depFile + ".source";
    const std::string version = RecordedVersion();
    auto cacheAs = [&](const std::string& bytes, const std::string& source) {
        // Nothing is written when both files already hold the same content, which spares a disk
        // write at each start with an unchanged update.
        if (ReadWhole(depFile) == bytes && ReadWhole(sourceFile) == source) return;
        try {
            // The copy first: a source that names a copy not yet written would keep it stale.
            engine::WriteFileAtomically(depFile, bytes);
            engine::WriteFileAtomically(sourceFile, source);
        } catch (const std::exception& e) {
            // Failing to cache is not fatal: the description is already in memory, and the next
            // start just has to find it again.
            engine::Log::Error("Could not cache " + depFile + ": " + e.what());
        }
    };

    // A hot update installs its dep.all in the data directory, beside the bundles it
    // brings; an upgrade wipes both with the data directory.
    const std::string updated = pathResolver->GetBundleSourceFile(pathResolver->DependFileName(), false);
    if (auto update = ReadWhole(updated)) {
        // Only a description read to its end with at least one record wins here. Otherwise the
        // records that were read stay in _depInfoReader until one of the reads below replaces
        // them.
        if (ReadDescription(*update)) {
            cacheAs(*update, "update " + version);
            FinishInit();
            co_return;
        }
        engine::Log::Warning("The updated " + updated + " does not read; it is passed over");
    }
    auto cached = ReadWhole(depFile);
    // With version "12" a source of "package 12" lets the copy be used without opening the
    // package, while "package 11" or "update 12" sends the read on to the package. An empty
    // version cannot vouch for the copy, so the package is asked then too.
    if (cached && !version.empty() && ReadWhole(sourceFile) == "package " + version) {
        ReadDescription(*cached);
        FinishInit();
        co_return;
    }

    auto request = engine::WebRequest::Get(pathResolver->GetBundleSourceFile(pathResolver->DependFileName(), true));
    co_await *request;
    if (request->ok()) {
        const auto& bytes = request->bytes();
        std::string text(bytes.begin(), bytes.end());
        // A description that broke off is used for this run but not cached, so the next start does
        // not take it for a whole one.
        if (ReadDescription(text)) cacheAs(text, "package " + version);
    } else if (cached) {
        // With nothing from the package, a copy of unproven age is still better than no
        // description, since without one no path can be matched to a bundle.
        engine::Log::Warning("The package has no " + pathResolver->DependFileName() + "; the copy cached at " +
                             depFile + " is read");
        ReadDescription(*cached);
    } else {
        engine::Log::Error(depFile + " not exist!");
    }
    // Reached even when no description was found. The waiting requests must still be released;
    // they then get miss loaders instead of waiting for good.
    FinishInit();
}

bool AssetBundleManager::ReadDescription(const std::string& bytes)
{
    std::istringstream stream(bytes);
    return ReadDescription(stream);
}

void AssetBundleManager::Init(std::istream& stream, std::function<void()> callback)
{
    ReadDescription(stream);
    if (callback) callback();
}

bool AssetBundleManager::ReadDescription(std::istream& stream)
{
    auto reader = MakeDependencyFileReader(DetectDependencyFileForm(stream));
    // Without a reader for the form, the description held so far stays in place.
    if (!reader) return false;
    bool whole = true;
    try {
        reader->Read(stream);
    } catch (const std::exception& e) {
        // The records read before the fault stay usable.
        engine::Log::Error(std::string("Reading the dependency file failed: ") + e.what());
        whole = false;
    }
    // A file that parses but holds no record counts as a failure, so LoadDepInfo moves on to its
    // next source.
    whole = whole && reader->size() > 0;
    _depInfoReader = std::move(reader);
    return whole;
}

const std::string* AssetBundleManager::GetAssetBundleFullName(const std::string& shortName) const
{
    return _depInfoReader ? _depInfoReader->GetFullName(shortName) : nullptr;
}

// --- requests ---

std::string AssetBundleManager::ConvertToABName(const std::string& assetPath)
{
    return HashUtil::ConvertToABName(assetPath);
}

std::shared_ptr<AssetBundleLoader> AssetBundleManager::Load(const std::string& path, LoadAssetCompleteHandler handler)
{
    return Load(path, 0, std::move(handler));
}

std::shared_ptr<AssetBundleLoader> AssetBundleManager::Load(const std::string& path, int prority,
                                                            LoadAssetCompleteHandler handler)
{
    if (InitState != EnumInitState::Finish) {
        // Which bundle holds the path is known only once dep.all has been read; the batch
        // starts when the request is made.
        _waitingLoads.push_back({path, prority, std::move(handler)});
        return nullptr;
    }
    std::string lookup = ConvertToABName(engine::ToLowerInvariant(path));
    AssetBundleDataPtr description = _depInfoReader ? _depInfoReader->GetAssetBundleDataByAssetPath(lookup) : nullptr;
    // Without a description the name is empty; CreateLoader then tries the path itself and falls
    // back to a miss loader, so the handler still has a loader to hang on.
    auto loader = CreateLoader(description ? description->fullName : std::string(), path);
    // A loader from the cache may carry the priority of an earlier request; the latest request
    // decides.
    if (prority != loader->prority()) loader->SetPrority(prority);
    // Handlers are added to the list, not replaced, since several requesters can share one cached
    // loader.
    loader->onComplete.push_back(std::move(handler));
    _isCurrentLoading = true;
    // Two requests for the same bundle before the next frame leave one entry here and two handlers
    // on the loader. The second set keeps the loader until the batch ends, when LoadComplete
    // refreshes its record.
    _nonCompleteLoaderSet.Add(loader);
    _thisTimeLoaderSet.Add(loader);
    return loader;
}

std::shared_ptr<AssetBundleLoader> AssetBundleManager::CreateLoader()
{
    return std::make_shared<MobileAssetBundleLoader>();
}

std::shared_ptr<AssetBundleLoader> AssetBundleManager::CreateLoader(const std::string& abFileName,
                                                                    const std::string& oriName)
{
    // One loader per bundle name: a dependency shared by two bundles is found here the second
    // time, so both wait for the same load and link to the same record.
    if (!abFileName.empty())
        if (auto it = _loaderCache.find(abFileName); it != _loaderCache.end()) return it->second;
    AssetBundleDataPtr description;
    if (_depInfoReader) {
        description = _depInfoReader->GetAssetBundleInfo(abFileName);
        if (!description && !oriName.empty())
            description =
                _depInfoReader->GetAssetBundleDataByAssetPath(ConvertToABName(engine::ToLowerInvariant(oriName)));
    }
    if (description) {
        const std::string& name = abFileName.empty() ? description->fullName : abFileName;
        // The name may have come from the path lookup just now, so the cache is asked again before
        // a second loader is made for the same bundle.
        if (auto it = _loaderCache.find(name); it != _loaderCache.end()) return it->second;
        auto loader = CreateLoader();
        loader->bundleData = description;
        // Has to be set before Start, because the loader reaches the resolver, the queue and the
        // record table through its manager.
        loader->SetBundleManager(Self());
        loader->bundleName = name;
        _loaderCache[name] = loader;
        return loader;
    }
    // Not put in the cache: there is no bundle name to file it under, so each failed lookup gets a
    // fresh one.
    auto miss = std::make_shared<MissAssetBundleLoader>();
    miss->SetBundleManager(Self());
    return miss;
}

// --- per-frame passes ---

void AssetBundleManager::CheckNewLoaders()
{
    if (_nonCompleteLoaderSet.empty()) return;
    using LoaderList = ListPool<std::shared_ptr<AssetBundleLoader>>;
    auto list = LoaderList::Get();
    *list = std::move(_nonCompleteLoaderSet.items);
    // Emptied before anything starts, members included. A loader that finishes at once can run a
    // handler that calls Load, and that request has to land in a clean set for the next frame.
    _nonCompleteLoaderSet.Clear();
    // The whole batch is queued before the first Start; otherwise a loader finishing at once could
    // leave the queue empty and end the batch while others had not begun.
    for (auto& l : *list)
        if (std::find(_currentLoadQueue.begin(), _currentLoadQueue.end(), l) == _currentLoadQueue.end())
            _currentLoadQueue.push_back(l);
    _progress = AssetBundleLoadProgress{};
    // Counts the loaders left from earlier frames too: 2 unfinished and 3 new ones give a total of
    // 5.
    _progress.total = static_cast<int>(_currentLoadQueue.size());
    for (auto& l : *list) l->Start();
    LoaderList::Release(list);
}

void AssetBundleManager::CheckQueue()
{
    if (_requestRemain <= 0) return;
    // Enqueue just appends, so the order of service is made here, with the loader that CompareTo
    // puts lowest going first.
    if (!_requestQueue.empty())
        std::sort(_requestQueue.begin(), _requestQueue.end(),
                  [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
    // With 100 free slots and 130 waiting loaders, none of them complete, 100 start now and 30
    // stay queued for later frames.
    while (_requestRemain > 0 && !_requestQueue.empty()) {
        auto loader = _requestQueue.front();
        _requestQueue.pop_front();
        LoadBundle(loader);
    }
}

void AssetBundleManager::LoadBundle(const std::shared_ptr<AssetBundleLoader>& loader)
{
    // A loader that finished while it was queued takes no slot.
    if (loader->isComplete()) return;
    --_requestRemain;
    loader->LoadBundle();
}

void AssetBundleManager::Enqueue(const std::shared_ptr<AssetBundleLoader>& loader)
{
    if (_requestRemain < 0) _requestRemain = 0;
    // Nothing is read yet; the loader waits for the next CheckQueue pass.
    _requestQueue.push_back(loader);
}

// --- completion ---

void AssetBundleManager::LoadComplete(AssetBundleLoader& loader)
{
    ++_requestRemain;
    auto it = std::find_if(_currentLoadQueue.begin(), _currentLoadQueue.end(),
                           [&](const auto& l) { return l.get() == &loader; });
    // A loader made just as a dependency was not put in this queue, so there may be nothing to
    // erase.
    if (it != _currentLoadQueue.end()) _currentLoadQueue.erase(it);
    if (onProgress) {
        _progress.loader = loader.shared_from_this();
        // With a total of 5 and 3 loaders still queued this gives 2; the finished loader was
        // erased above and so counts as complete.
        _progress.complete = _progress.total - static_cast<int>(_currentLoadQueue.size());
        try {
            onProgress(_progress);
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
        }
    }
    // Both must be empty: a handler may have requested more bundles, and those sit in the new set
    // until the next frame.
    if (_currentLoadQueue.empty() && _nonCompleteLoaderSet.empty()) {
        _isCurrentLoading = false;
        // The sweep was held off during the batch, so records loaded early in it get a fresh
        // lifetime before unloading may resume.
        for (auto& l : _thisTimeLoaderSet.items)
            if (l->bundleInfo && l->bundleInfo->isReady()) l->bundleInfo->ResetLifeTime();
        _thisTimeLoaderSet.Clear();
    }
}

void AssetBundleManager::LoadError(AssetBundleLoader& loader)
{
    engine::Log::Warning("Cant load AB : " + loader.bundleName);
    // A failure leaves the batch the same way as a success; a failed loader left in the queue
    // would keep the batch open and the sweep blocked.
    LoadComplete(loader);
}

AssetBundleInfoPtr AssetBundleManager::CreateBundleInfo(AssetBundleLoader& loader, AssetBundleInfoPtr record,
                                                        const engine::Ref<engine::AssetBundle>& bundle)
{
    if (!record) record = std::make_shared<AssetBundleInfo>();
    std::string name = engine::ToLowerInvariant(loader.bundleName);
    record->bundle = bundle;
    record->bundleName = name;
    record->data = loader.bundleData;
    // The table and the ordered list must name the same records. If the name is taken, the new
    // record takes over the old one's place in both.
    auto [it, added] = _loadedAssetBundle.try_emplace(name, record);
    if (added) {
        _loadedOrder.push_back(record);
    } else {
        // Has to run before the table entry is overwritten, since it->second is the old record
        // being searched for.
        std::replace(_loadedOrder.begin(), _loadedOrder.end(), it->second, record);
        it->second = record;
    }
    return record;
}

void AssetBundleManager::RemoveBundleInfo(const AssetBundleInfoPtr& record)
{
    // The argument may refer to an element of a list that changes during the removal, so a
    // reference of its own keeps the record alive to the end.
    auto keep = record;
    const std::string name = record->bundleName;
    if (!record->isDisposed()) record->Dispose();
    // Compares the record as well as the name: a newer record under the same name must stay
    // loaded.
    if (auto it = _loadedAssetBundle.find(name); it != _loadedAssetBundle.end() && it->second == keep) {
        _loadedAssetBundle.erase(it);
        std::erase(_loadedOrder, keep);
    }
}

// --- lookups and unloading ---

AssetBundleInfoPtr AssetBundleManager::GetBundleInfo(const std::string& key) const
{
    // Record names are stored in lower case and the hash is lower-case hexadecimal, so a plain
    // comparison is enough.
    std::string name = HashUtil::Get(engine::ToLowerInvariant(key)) + ".ab";
    for (auto& record : _loadedOrder)
        if (record->bundleName == name) return record;
    return nullptr;
}

void AssetBundleManager::RemoveBundle(const std::string& key)
{
    if (auto record = GetBundleInfo(key)) RemoveBundleInfo(record);
}

void AssetBundleManager::UnloadUnusedBundle(bool force)
{
    if (_isCurrentLoading && !force) return;
    // The snapshot holds the records themselves: a pass asks each one directly, and a
    // record taken out of the table is struck from the snapshot in place.
    using RecordList = ListPool<AssetBundleInfoPtr>;
    auto keys = RecordList::Get();
    keys->assign(_loadedOrder.begin(), _loadedOrder.end());
    int removed = 0;
    for (;;) {
        bool any = false;
        for (std::size_t i = 0; i < keys->size() && removed < kMaxUnloadPerSweep && !_isCurrentLoading; ++i) {
            auto& record = (*keys)[i];
            // A null entry was already removed in an earlier pass of this sweep.
            if (!record || record->isDisposed() || !record->isUnused()) continue;
            RemoveBundleInfo(record);
            record = nullptr;
            ++removed;
            any = true;
        }
        // Disposing a record can leave its dependencies unused: look again.
        if (any && removed < kMaxUnloadPerSweep && !_isCurrentLoading) continue;
        break;
    }
    RecordList::Release(keys);
}

void AssetBundleManager::RemoveAll()
{
    // Comes first, so that no loading routine goes on and registers a record while the tables are
    // being emptied.
    StopAllRoutines();
    _waitingLoads.clear();
    _currentLoadQueue.clear();
    _requestQueue.clear();
    // Moved out before disposal, so the loop runs over a list that nothing called from Dispose can
    // change.
    auto order = std::exchange(_loadedOrder, {});
    _loadedAssetBundle.clear();
    for (auto& record : order)
        if (!record->isDisposed()) record->Dispose();
    _loaderCache.clear();
}

// Returned by value, so a caller can unload records while walking the result.
std::vector<AssetBundleInfoPtr> AssetBundleManager::LoadedRecords() const { return _loadedOrder; }

AssetBundleInfoPtr AssetBundleManager::GetLoadedRecord(const std::string& lowerCasedName) const
{
    auto it = _loadedAssetBundle.find(lowerCasedName);
    return it == _loadedAssetBundle.end() ? nullptr : it->second;
}

}  // namespace Tarvo::ABSystem
