#include "bundles/AssetBundleManager.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "bundles/HashUtil.h"
#include "bundles/MobileAssetBundleLoader.h"
#include "bundles/ObjectPool.h"
#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/WebRequest.h"

namespace Tarvo::ABSystem {

namespace fs = std::filesystem;

namespace {
std::weak_ptr<AssetBundleManager>& TheInstance()
{
    return engine::Context::Current().Get<std::weak_ptr<AssetBundleManager>>();
}

std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

constexpr int kMaxUnloadPerSweep = 30;
}  // namespace

const AssetBundleManager::Version AssetBundleManager::version{};
engine::PerContext<bool> AssetBundleManager::enableLog{true};

std::string AssetBundleManager::Version::ToString() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::shared_ptr<AssetBundleManager> AssetBundleManager::Instance() { return TheInstance().lock(); }

AssetBundleManager::AssetBundleManager() : pathResolver(std::make_shared<AssetBundlePathResolver>()) {}

AssetBundleManager::~AssetBundleManager() = default;

std::shared_ptr<AssetBundleManager> AssetBundleManager::Self()
{
    return std::static_pointer_cast<AssetBundleManager>(shared_from_this());
}

void AssetBundleManager::OnAttached()
{
    TheInstance() = Self();
    DefineMethod("CheckUnusedBundle", [this] { CheckUnusedBundle(); });
    InvokeRepeating("CheckUnusedBundle", 0.0f, 3.0f);
}

void AssetBundleManager::Awake() {}

void AssetBundleManager::Update()
{
    if (!_isCurrentLoading) return;
    CheckNewLoaders();
    CheckQueue();
}

void AssetBundleManager::OnDestroy() { RemoveAll(); }

// --- initialisation ---

void AssetBundleManager::Init(std::function<void()> callback)
{
    _initCallback = callback;
    m_initList.push_back(std::move(callback));
    switch (InitState) {
        case EnumInitState::Finish:
            FinishInit();
            break;
        case EnumInitState::None:
            InitState = EnumInitState::Loading;
            StartRoutine(LoadDepInfo());
            break;
        case EnumInitState::Loading:
            break;
    }
}

void AssetBundleManager::FinishInit()
{
    // Callbacks added while the list runs (a callback calling Init) run in the same pass.
    while (!m_initList.empty()) {
        auto list = std::exchange(m_initList, {});
        for (auto& cb : list) {
            if (!cb) continue;
            try {
                cb();
            } catch (const std::exception& e) {
                engine::Log::Error(e.what());
            }
        }
    }
    InitState = EnumInitState::Finish;
    _initCallback = nullptr;
}

engine::Routine AssetBundleManager::LoadDepInfo()
{
    const std::string depFile = pathResolver->BundleCacheDir() + "/" + pathResolver->DependFileName();
    std::error_code ec;
    if (fs::exists(depFile, ec)) {
        try {
            std::istringstream file(engine::ReadWholeTextFile(depFile));
            Init(file, nullptr);
        } catch (const engine::FileReadException& e) {
            engine::Log::Error(e.what());
        }
    } else {
        auto request = engine::WebRequest::Get(pathResolver->GetBundleSourceFile(pathResolver->DependFileName(), true));
        co_await *request;
        if (!request->ok()) {
            engine::Log::Error(depFile + " not exist!");
        } else {
            const auto& bytes = request->bytes();
            std::istringstream memory(std::string(bytes.begin(), bytes.end()));
            Init(memory, nullptr);
            try {
                engine::WriteFileAtomically(depFile, std::span<const unsigned char>(bytes));
            } catch (const std::exception& e) {
                engine::Log::Error("Could not cache " + depFile + ": " + e.what());
            }
        }
    }
    FinishInit();
}

void AssetBundleManager::Init(std::istream& stream, std::function<void()> callback)
{
    if (auto reader = MakeDependencyFileReader(DetectDependencyFileForm(stream))) {
        try {
            reader->Read(stream);
        } catch (const std::exception& e) {
            // The records read before the fault stay usable.
            engine::Log::Error(std::string("Reading the dependency file failed: ") + e.what());
        }
        _depInfoReader = std::move(reader);
    }
    if (callback) callback();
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
    std::string lookup = ConvertToABName(Lower(path));
    AssetBundleDataPtr description = _depInfoReader ? _depInfoReader->GetAssetBundleDataByAssetPath(lookup) : nullptr;
    auto loader = CreateLoader(description ? description->fullName : std::string(), path);
    if (prority != loader->prority()) loader->SetPrority(prority);
    loader->onComplete.push_back(std::move(handler));
    _isCurrentLoading = true;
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
    if (!abFileName.empty())
        if (auto it = _loaderCache.find(abFileName); it != _loaderCache.end()) return it->second;
    AssetBundleDataPtr description;
    if (_depInfoReader) {
        description = _depInfoReader->GetAssetBundleInfo(abFileName);
        if (!description && !oriName.empty())
            description = _depInfoReader->GetAssetBundleDataByAssetPath(ConvertToABName(Lower(oriName)));
    }
    if (description) {
        const std::string& name = abFileName.empty() ? description->fullName : abFileName;
        if (auto it = _loaderCache.find(name); it != _loaderCache.end()) return it->second;
        auto loader = CreateLoader();
        loader->bundleData = description;
        loader->SetBundleManager(Self());
        loader->bundleName = name;
        _loaderCache[name] = loader;
        return loader;
    }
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
    _nonCompleteLoaderSet.Clear();
    for (auto& l : *list)
        if (std::find(_currentLoadQueue.begin(), _currentLoadQueue.end(), l) == _currentLoadQueue.end())
            _currentLoadQueue.push_back(l);
    _progress = AssetBundleLoadProgress{};
    _progress.total = static_cast<int>(_currentLoadQueue.size());
    for (auto& l : *list) l->Start();
    LoaderList::Release(list);
}

void AssetBundleManager::CheckQueue()
{
    if (_requestRemain <= 0) return;
    if (!_requestQueue.empty())
        std::sort(_requestQueue.begin(), _requestQueue.end(),
                  [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
    while (_requestRemain > 0 && !_requestQueue.empty()) {
        auto loader = _requestQueue.front();
        _requestQueue.pop_front();
        LoadBundle(loader);
    }
}

void AssetBundleManager::LoadBundle(const std::shared_ptr<AssetBundleLoader>& loader)
{
    if (loader->isComplete()) return;
    --_requestRemain;
    loader->LoadBundle();
}

void AssetBundleManager::Enqueue(const std::shared_ptr<AssetBundleLoader>& loader)
{
    if (_requestRemain < 0) _requestRemain = 0;
    _requestQueue.push_back(loader);
}

// --- completion ---

void AssetBundleManager::LoadComplete(AssetBundleLoader& loader)
{
    ++_requestRemain;
    auto it = std::find_if(_currentLoadQueue.begin(), _currentLoadQueue.end(),
                           [&](const auto& l) { return l.get() == &loader; });
    if (it != _currentLoadQueue.end()) _currentLoadQueue.erase(it);
    if (onProgress) {
        _progress.loader = loader.shared_from_this();
        _progress.complete = _progress.total - static_cast<int>(_currentLoadQueue.size());
        try {
            onProgress(_progress);
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
        }
    }
    if (_currentLoadQueue.empty() && _nonCompleteLoaderSet.empty()) {
        _isCurrentLoading = false;
        for (auto& l : _thisTimeLoaderSet.items)
            if (l->bundleInfo && l->bundleInfo->isReady()) l->bundleInfo->ResetLifeTime();
        _thisTimeLoaderSet.Clear();
    }
}

void AssetBundleManager::LoadError(AssetBundleLoader& loader)
{
    engine::Log::Warning("Cant load AB : " + loader.bundleName);
    LoadComplete(loader);
}

AssetBundleInfoPtr AssetBundleManager::CreateBundleInfo(AssetBundleLoader& loader, AssetBundleInfoPtr record,
                                                        const engine::Ref<engine::AssetBundle>& bundle)
{
    if (!record) record = std::make_shared<AssetBundleInfo>();
    std::string name = Lower(loader.bundleName);
    record->bundle = bundle;
    record->bundleName = name;
    record->data = loader.bundleData;
    auto [it, added] = _loadedAssetBundle.try_emplace(name, record);
    if (added) {
        _loadedOrder.push_back(record);
    } else {
        std::replace(_loadedOrder.begin(), _loadedOrder.end(), it->second, record);
        it->second = record;
    }
    return record;
}

void AssetBundleManager::RemoveBundleInfo(const AssetBundleInfoPtr& record)
{
    auto keep = record;
    const std::string name = record->bundleName;
    if (!record->isDisposed()) record->Dispose();
    if (auto it = _loadedAssetBundle.find(name); it != _loadedAssetBundle.end() && it->second == keep) {
        _loadedAssetBundle.erase(it);
        std::erase(_loadedOrder, keep);
    }
}

// --- lookups and unloading ---

AssetBundleInfoPtr AssetBundleManager::GetBundleInfo(const std::string& key) const
{
    std::string name = HashUtil::Get(Lower(key)) + ".ab";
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
    StopAllRoutines();
    _currentLoadQueue.clear();
    _requestQueue.clear();
    auto order = std::exchange(_loadedOrder, {});
    _loadedAssetBundle.clear();
    for (auto& record : order)
        if (!record->isDisposed()) record->Dispose();
    _loaderCache.clear();
}

std::vector<AssetBundleInfoPtr> AssetBundleManager::LoadedRecords() const { return _loadedOrder; }

AssetBundleInfoPtr AssetBundleManager::GetLoadedRecord(const std::string& lowerCasedName) const
{
    auto it = _loadedAssetBundle.find(lowerCasedName);
    return it == _loadedAssetBundle.end() ? nullptr : it->second;
}

}  // namespace Tarvo::ABSystem
