/*
 * Loads one bundle as a small state machine. Start sets the dependencies going, the last of them
 * to finish puts this loader in the manager's queue, and LoadBundle then chooses between the
 * cached file and the package. Reading runs as a routine over several frames, the bytes are
 * deciphered in memory, and the routine ends in Complete or Error. Complete registers a record
 * with the manager and ties it to the dependencies' records; when that record is unloaded the
 * state goes back to none and the same loader can be started again.
 */
#include "bundles/MobileAssetBundleLoader.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bundles/AssetBundleManager.h"
#include "crypto/Encryp.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/WebRequest.h"
#include "shell/core/Places.h"

namespace Tarvo::ABSystem {

namespace fs = std::filesystem;

namespace {
int CurrentMillisecond()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // The remainder keeps the value between 0 and 999, the position within the current second, so
    // two of these cannot simply be subtracted to get a duration.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
}

// The kept resource list loses the line of a file that is gone from the data directory:
// with the line the next update would take the file for current and never fetch it again.
void ForgetListedFile(const std::string& relative)
{
    const std::string list = LuaFramework::Places::DataDirectory() + "files.txt";
    std::string text;
    try {
        text = engine::ReadWholeTextFile(list);
    } catch (const engine::FileReadException&) {
        return;  // no kept list: nothing claims the file
    }
    std::string kept;
    bool dropped = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // The newline belongs to its line, and a last line without one runs to the end of the
        // text, so kept lines are copied byte for byte.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        // For "AssetBundles/a.ab" the line "AssetBundles/a.ab|x" is dropped; a line without "|" is
        // kept even if its text is the same.
        if (line.substr(0, line.find('|')) == relative && line.find('|') != std::string_view::npos)
            dropped = true;
        else
            kept.append(line);
        start = end;
    }
    if (!dropped) return;
    try {
        engine::WriteFileAtomically(list, kept);
        engine::Log::Warning("files.txt no longer lists " + relative + ": the next update fetches it again");
    } catch (const std::exception& e) {
        engine::Log::Error("Could not take " + relative + " off files.txt: " + e.what());
    }
}

// A cached copy that gives no bundle (cut short on disk, or left by another password)
// would fail every later load too; without it the next load reads the package again.
void DropBrokenCachedCopy(const std::string& path)
{
    std::error_code ec;
    // False when the file was already gone or could not be removed; the resource list is then left
    // alone.
    if (!fs::remove(path, ec)) return;
    engine::Log::Warning("removed the cached copy " + path + ", which gives no bundle");
    const std::string dataDir = LuaFramework::Places::DataDirectory();
    // The list names files relative to the data directory: with "/d/" as that directory,
    // "/d/AssetBundles/a.ab" is looked up as "AssetBundles/a.ab". A path outside it has no line to
    // lose.
    if (path.rfind(dataDir, 0) == 0) ForgetListedFile(path.substr(dataDir.size()));
}
}  // namespace

void MobileAssetBundleLoader::Start()
{
    // A loader that has failed reports the failure again to later requesters without another read.
    if (_hasError) {
        state = LoadState::State_Error;
        Error();
        return;
    }
    switch (state) {
        case LoadState::State_Complete:
            // The record exists already, so this just serves the handlers added since.
            Complete();
            break;
        case LoadState::State_Error:
            Error();
            break;
        case LoadState::State_None:
            state = LoadState::State_Loading;
            LoadDepends();
            break;
        case LoadState::State_Loading:
            // Already under way: the new handler sits in onComplete and is served when the running
            // load ends.
            break;
    }
}

void MobileAssetBundleLoader::LoadDepends()
{
    auto manager = bundleManager();
    // The dependency loaders are made once and kept, so a reload after an unload goes through the
    // same ones.
    if (!depLoadersMade_) {
        depLoadersMade_ = true;
        depLoaders.clear();
        if (bundleData && manager)
            for (auto& name : bundleData->dependencies) depLoaders.push_back(manager->CreateLoader(name));
        RefreshPrority();
    }
    _currentLoadingDepCount = 0;
    // Weak, so that a callback waiting in a dependency does not keep this loader alive.
    std::weak_ptr<AssetBundleLoader> weak = shared_from_this();
    // Counted before any is started: a dependency that finishes at once must not let
    // this loader queue itself while others are still to start.
    std::vector<std::shared_ptr<AssetBundleLoader>> pending;
    for (auto& dep : depLoaders)
        if (dep && !dep->isComplete()) pending.push_back(dep);
    _currentLoadingDepCount = static_cast<int>(pending.size());
    for (auto& dep : pending) {
        // Added before Start, because a dependency can finish inside that call. The record passed
        // in is not looked at, so a dependency that fails counts as done and does not hold this
        // bundle back.
        dep->onComplete.push_back([weak](const AssetBundleInfoPtr&) {
            if (auto self = std::static_pointer_cast<MobileAssetBundleLoader>(weak.lock())) self->OnDepDone();
        });
        dep->Start();
    }
    // With nothing to wait for no callback will come, so the loader has to enqueue itself here.
    if (pending.empty() && manager) manager->Enqueue(shared_from_this());
}

void MobileAssetBundleLoader::OnDepDone()
{
    // With three pending dependencies the count goes 2, 1, 0, and just the last one enqueues the
    // loader.
    if (--_currentLoadingDepCount == 0)
        if (auto manager = bundleManager()) manager->Enqueue(shared_from_this());
}

void MobileAssetBundleLoader::LoadBundle()
{
    auto manager = bundleManager();
    if (!manager) return;
    _assetBundleCachedFile = manager->pathResolver->GetBundleSourceFile(bundleName, false);
    _assetBundleSourceFile = manager->pathResolver->GetBundleSourceFile(bundleName, true);
    std::error_code ec;
    // The copy in the data directory goes before the package; that is also where LoadFromPackage
    // stores what it reads.
    if (fs::exists(_assetBundleCachedFile, ec))
        manager->StartRoutine(LoadFromCachedFile());
    else
        manager->StartRoutine(LoadFromPackage());
}

engine::Ref<engine::AssetBundle> MobileAssetBundleLoader::LoadDeciphered(const std::vector<unsigned char>& bytes,
                                                                         const std::string& source) const
{
    // Null stands for failure in each branch here, and the exceptions are caught, so the calling
    // routine still gets to its end and the requesters get an answer.
    if (bytes.empty()) return nullptr;
    try {
        auto plain = Encryp::AESDecrypt(std::span<const unsigned char>(bytes), Encryp::key());
        return engine::AssetBundle::LoadFromMemory(std::span<const unsigned char>(plain.data(), plain.size()));
    } catch (const engine::CryptographicException& e) {
        engine::Log::Error("The bundle " + bundleName + ": " + Encryp::DecipherFailure(source, e.what()));
        return nullptr;
    } catch (const std::exception& e) {
        engine::Log::Error("The bundle " + bundleName + " could not be deciphered: " + e.what());
        return nullptr;
    }
}

engine::Routine MobileAssetBundleLoader::LoadFromCachedFile()
{
    // The routine holds its own loader across the waits, since the manager may drop it from its
    // cache in the meantime.
    auto keep = shared_from_this();
    if (state == LoadState::State_Error) co_return;
    const std::string path = _assetBundleCachedFile;
    std::vector<unsigned char> bytes;
    {
        // Opened at the end, so that tellg gives the file's size.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        std::uint64_t length = 0;
        if (!file) {
            engine::Log::Error("Could not open " + path);
        } else {
            length = static_cast<std::uint64_t>(file.tellg());
            file.seekg(0);
            // A file of 2,147,483,648 bytes or more is refused and goes on as an empty read.
            if (length >= (1ull << 31)) {
                engine::Log::Error("The bundle " + path + " could not be read: " +
                                   std::string("Arithmetic operation resulted in an overflow."));
                length = 0;
            }
        }
        bytes.assign(static_cast<std::size_t>(length), 0);
        std::vector<unsigned char> chunk(std::min<std::uint64_t>(kChunkSize, length));
        std::uint64_t pos = 0;
        while (pos < length) {
            auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), length - pos));
            file.read(reinterpret_cast<char*>(chunk.data()), want);
            auto got = static_cast<std::size_t>(file.gcount());
            // A read that yields nothing has to end the loop, since pos would no longer advance.
            if (got == 0) break;
            std::copy(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got),
                      bytes.begin() + static_cast<std::ptrdiff_t>(pos));
            std::fill(chunk.begin(), chunk.end(), 0);
            pos += got;
            // One chunk per frame keeps a large bundle from stalling the game: two and a half
            // chunks take three frames.
            co_await engine::NextFrame{};
            // The loader may have been put in the error state during the wait.
            if (state == LoadState::State_Error) co_return;
        }
    }
    engine::Log::Info("_assetBundleCachedFile = " + path);
    if (bytes.empty()) {
        DropBrokenCachedCopy(path);
        // Complete, unlike Error, leaves _hasError unset, so after the record is unloaded a new
        // Start can read the bundle again.
        Complete();
        co_return;
    }
    _bundle = LoadDeciphered(bytes, path);
    if (!_bundle) DropBrokenCachedCopy(path);
    co_await engine::NextFrame{};
    Complete();
}

engine::Routine MobileAssetBundleLoader::LoadFromPackage()
{
    auto keep = shared_from_this();
    if (state == LoadState::State_Error) co_return;
    engine::Log::Info("安装包加载 = " + _assetBundleSourceFile);
    auto request = engine::WebRequest::Get(_assetBundleSourceFile);
    engine::Log::Info("write = " + _assetBundleCachedFile);
    engine::Log::Info("write = " + std::to_string(request->receivedBytes()) +
                      " time = " + std::to_string(CurrentMillisecond()));
    co_await *request;
    if (!request->ok()) {
        Error();
        co_return;
    }
    const auto& bytes = request->bytes();
    try {
        fs::path cached(_assetBundleCachedFile);
        // The file write needs its directory, which may not exist before the first bundle is
        // cached.
        if (cached.has_parent_path()) fs::create_directories(cached.parent_path());
        // Kept enciphered, as it came; the next load of the bundle reads this copy.
        engine::WriteFileAtomically(_assetBundleCachedFile, std::span<const unsigned char>(bytes));
    } catch (const std::exception& e) {
        // The load goes on from the bytes in memory; without the copy, the next load reads the
        // package again.
        engine::Log::Error("Could not cache " + _assetBundleCachedFile + ": " + e.what());
    }
    _bundle = LoadDeciphered(bytes, _assetBundleSourceFile);
    Complete();
}

engine::Routine MobileAssetBundleLoader::LoadPlainFromPackage()
{
    auto keep = shared_from_this();
    if (state == LoadState::State_Error) co_return;
    if (auto manager = bundleManager())
        _assetBundleSourceFile = manager->pathResolver->GetBundleSourceFile(bundleName, false);
    auto request = engine::AssetBundle::LoadFromFileAsync(_assetBundleSourceFile);
    co_await *request;
    _bundle = request->assetBundle();
    Complete();
}

engine::Routine AndroidAssetBundleLoader::LoadFromPackage() { return LoadPlainFromPackage(); }

engine::Routine IOSAssetBundleLoader::LoadFromPackage() { return LoadPlainFromPackage(); }

void MobileAssetBundleLoader::Complete()
{
    // Handlers run before this returns and may release the last outside reference to the loader.
    auto keep = shared_from_this();
    // Null on the first completion and after an unload. On a repeated Start the record is there
    // already and must not be made twice.
    if (!bundleInfo) {
        state = LoadState::State_Complete;
        if (auto manager = bundleManager()) {
            bundleInfo = manager->CreateBundleInfo(*this, nullptr, _bundle);
            bundleInfo->SetIsReady(true);
            // The loader owns the record, so a strong reference back from the record's callback
            // would be a cycle that keeps both alive.
            std::weak_ptr<AssetBundleLoader> weak = shared_from_this();
            bundleInfo->SetLoaderReset([weak] {
                if (auto self = std::static_pointer_cast<MobileAssetBundleLoader>(weak.lock()))
                    self->OnBundleUnloaded();
            });
            // The dependencies finished before this bundle was read, so their records can be
            // linked now; the link is what lets the sweep see that they are in use.
            for (auto& dep : depLoaders)
                if (dep) bundleInfo->AddDependency(dep->bundleInfo);
        }
        // From here the record holds the bundle; a reference left in the loader would outlast the
        // unloading of the record.
        _bundle = nullptr;
    }
    AssetBundleLoader::Complete();
}

void MobileAssetBundleLoader::OnBundleUnloaded()
{
    // Back to none, so the next Start goes through the dependencies and the read again instead of
    // handing out the unloaded record.
    state = LoadState::State_None;
    bundleInfo = nullptr;
    // The next request should not inherit the priority of an earlier one.
    SetPrority(0);
}

void MobileAssetBundleLoader::Error()
{
    state = LoadState::State_Error;
    // The state stops a routine that is waiting for its next frame, while this flag makes later
    // calls of Start fail at once.
    _hasError = true;
    bundleInfo = nullptr;
    AssetBundleLoader::Error();
}

}  // namespace Tarvo::ABSystem
