#include "bootstrap/GameManager.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "bootstrap/LuaUpdateInfo.h"
#include "bootstrap/ThreadManager.h"
#include "bundles/ResourceManager.h"
#include "crypto/Base64.h"
#include "crypto/Ed25519.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Config.h"
#include "engine/io/WebRequest.h"
#include "lua/LuaManager.h"
#include "net/HttpClient.h"
#include "platform/SDKBridge.h"
#include "shell/core/AppConst.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"
#include "shell/core/ScriptHost.h"
#include "shell/services/NetworkManager.h"

namespace LuaFramework {

namespace fs = std::filesystem;

engine::PerContext<bool> GameManager::initialize{false};

namespace {

bool WritesVersionCode()
{
    auto p = engine::Application::platform();
    return p == engine::Platform::Android || p == engine::Platform::iPhone;
}

// A kept list that does not read (cut short on disk, or not a file) counts as no list:
// every served file is fetched again and the served list replaces it, instead of the start
// stopping here. No list at all (its copy from the package failed) is not worth a warning.
LuaUpdateInfo ReadKeptList(const std::string& path)
{
    try {
        return LuaUpdateInfo(engine::ReadWholeTextFile(path));
    } catch (const engine::Exception& e) {
        auto* read = dynamic_cast<const engine::FileReadException*>(&e);
        if (!read || read->failure() != engine::FileReadFailure::Missing)
            engine::Log::Warning("the kept resource list does not read, every file is fetched again: " +
                                 std::string(e.what()));
        return LuaUpdateInfo(std::string());
    }
}

// The cached version's text; a file that does not read has none, so it counts as damaged.
std::string ReadVersionText(const std::string& path)
{
    try {
        return engine::ReadWholeTextFile(path);
    } catch (const engine::FileReadException& e) {
        engine::Log::Warning(e.what());
        return {};
    }
}

// A 32-bit decimal integer with optional white space around it, or nullopt.
std::optional<long long> ParseDecimal(const std::string& text)
{
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t\r\n"));
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    if (t.empty()) return std::nullopt;
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size() || t.size() > 11) return std::nullopt;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    long long v = std::stoll(t);
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return v;
}

// The data directory keeps what an earlier package put there while the version codes
// match; a package rebuilt under the same code is then not what the game reads, and
// nothing else would say so.
void WarnOfReplacedPackage(const std::string& versionFile)
{
    std::error_code ec;
    const std::string package = engine::Application::dataPath();
    const auto packageTime = fs::last_write_time(package, ec);
    if (ec) return;
    const auto keptTime = fs::last_write_time(versionFile, ec);
    if (ec || packageTime <= keptTime) return;
    engine::Log::Warning("The package " + package + " is newer than the data kept in " + Places::DataDirectory() +
                         " and has the same version code, so the kept copies (scripts, scene files, bundles) are " +
                         "read instead of its own; raise the setting version_code to have them replaced, or " +
                         "start on an empty data root");
}

void DeleteDataDirectory()
{
    std::error_code ec;
    if (fs::exists(Places::DataDirectory(), ec)) fs::remove_all(Places::DataDirectory(), ec);
}

// The cache-busting stamp: year, minute, day, 12-hour hour, minute, second.
std::string Stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_min, local.tm_mday,
                  hour12, local.tm_min, local.tm_sec);
    return buf;
}

std::string TrimText(const std::string& s)
{
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

// A listed path must name a file inside the data directory: no absolute path, no ".." step,
// no backslash or drive colon (separators elsewhere), and no step that names no file ("."
// or an empty one, as in "lua//a", or a path ending in "/").
bool SafeRelativePath(const std::string& path)
{
    std::string p = TrimText(path);
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos || p.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = p.find('/', start);
        const std::string step = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step.empty() || step == "." || step == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Whether the hot-update service offers an update: its answer's data is a non-zero number.
bool UpdateOffered()
{
    AppConst::HotData request(std::to_string(static_cast<int>(AppConst::siteId)),
                              static_cast<int>(engine::Application::platform()));
    // A failed check is no update, and the start goes on with the resources it has; but
    // the one who set up the servers wants to know where the game looked.
    const std::string address = AppConst::HotUrl();
    std::string answer;
    try {
        answer = HttpClient::PostWithoutCookies(address, request.ToJson());
    } catch (const WebException& e) {
        engine::Log::Warning("The update check at " + address + " failed: " + e.what() +
                             "; the game starts without an update (the settings web_ip and hot_update_port "
                             "name the service)");
        return false;
    }
    std::string data;
    try {
        data = AppConst::HotReq::FromJson(answer).data;
    } catch (const engine::Exception&) {
        // An answer that is not the JSON object counts as an answer without data.
        engine::Log::Warning(
            "The update check at " + address +
            " answered with no {\"code\", \"data\", \"msg\"} object; the game starts without an update");
    }
    if (data.empty()) return false;
    engine::Log::Info("热更 = " + engine::ForLog(data));
    auto flag = ParseDecimal(data);
    return flag && *flag != 0;
}

// The list's lines at line feeds, empty parts kept (a trailing one too).
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

enum class ListedFile { Kept, Fetch, Refused };

// Whether a served line names a file to fetch: new, or of a newer version with another
// digest than the kept one. A line refused is logged; the caller fails the update.
ListedFile CheckListedFile(const LuaUpdateInfo& local, const LuaUpdateInfo::Line& remote)
{
    const auto* entry = local.GetInfo(remote.path);
    bool download = !entry;
    try {
        // A served version that does not read (a list cut short) fails the update like a
        // failed download: the kept list stays.
        AppConst::ResVersion served(remote.version);
        if (entry) download = AppConst::IsNewVersion(entry->version, remote.version) && remote.md5 != entry->md5;
    } catch (const engine::Exception& e) {
        engine::Log::Error("the served list gives no version for " + engine::ForLog(remote.path) + ": " + e.what());
        return ListedFile::Refused;
    }
    if (!download) return ListedFile::Kept;
    if (!SafeRelativePath(remote.path)) {
        // Outside input naming a place outside the data directory: refused like a failed
        // download, and nothing is written.
        engine::Log::Error("refused a listed path that names no file inside the data directory: " +
                           engine::ForLog(remote.path));
        return ListedFile::Refused;
    }
    return ListedFile::Fetch;
}

// The public key that signs the served lists, from the setting "update_public_key" (Base64
// of the 32 bytes); none when the setting is absent or empty. A key that does not read
// refuses every list rather than taking unsigned ones.
std::optional<ByteArray> ListKey(bool& unreadable)
{
    unreadable = false;
    auto& config = engine::Config::Instance();
    if (!config.Has("update_public_key")) return std::nullopt;
    std::string text;
    try {
        text = config.GetString("update_public_key");
        if (text.empty()) return std::nullopt;
        ByteArray key = Base64Decode(text);
        if (key.size() == Ed25519::kPublicKeyBytes) return key;
    } catch (const engine::Exception&) {
    }
    unreadable = true;
    return std::nullopt;
}
}  // namespace

int GameManager::InstalledVersionCode()
{
    if (engine::Application::platform() == engine::Platform::Android) return SDKBridge::BundleVersion();
    return static_cast<int>(engine::Config::Instance().GetInt("version_code"));
}

void GameManager::Awake()
{
    engine::Entity::KeepAcrossScenes(entity());
    engine::Log::Info("BundleVersion = " + std::to_string(InstalledVersionCode()));
    StartRoutine(Places::DevelopmentFolder.get().empty() ? CheckVersion() : StartDevelopment());
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
}

void GameManager::OnDestroy()
{
    if (auto net = NetManager()) net->Unload();
    if (auto lua = LuaManager()) lua->Close();
    engine::Log::Info("~GameManager was destroyed");
}

void GameManager::sendMessage(const std::string& key, const std::string& body, float process)
{
    if (func) func(key, body, process);
}

void GameManager::BuildVersionInfo(const std::string& newFilePath)
{
    std::string content = WritesVersionCode() ? std::to_string(InstalledVersionCode()) + "\n" : std::string();
    std::error_code ec;
    fs::remove(newFilePath, ec);
    engine::WriteFileAtomically(newFilePath, content);
}

engine::Routine GameManager::CheckVersion()
{
    const std::string path = Places::PersistentRoot() + "version.bin";
    if (fs::exists(path)) {
        sendMessage("zip_file", "检测版本信息(不消耗任何流量):>version.bin", 0);
        auto cached = ParseDecimal(ReadVersionText(path));
        if (!cached) {
            engine::Log::Info("缓存文件损坏");
            DeleteDataDirectory();
            BuildVersionInfo(path);
        } else {
            int installed = InstalledVersionCode();
            engine::Log::Info("缓存区资源版本号：" + std::to_string(*cached) + "\t安装包资源版本号" +
                              std::to_string(installed));
            if (installed > *cached) {
                engine::Log::Info("删除原来资源文件夹");
                DeleteDataDirectory();
                BuildVersionInfo(path);
            } else {
                WarnOfReplacedPackage(path);
            }
        }
        co_await engine::EndOfFrame{};
    } else {
        engine::Log::Info("缓存区没有版本号信息");
        engine::Log::Info(path);
        BuildVersionInfo(path);
    }
    CheckExtractResource();
}

engine::Routine GameManager::StartDevelopment()
{
    // The folder is the game: nothing to compare, copy or fetch before the scripts start.
    engine::Log::Info("A development run of " + Places::DevelopmentFolder.get() +
                      ": no version check, extraction or hot update");
    OnResourceInited();
    co_return;
}

void GameManager::CheckExtractResource()
{
    const std::string data = Places::DataDirectory();
    if (fs::is_directory(data) && fs::is_directory(data + "lua/") && fs::exists(data + "files.txt"))
        StartRoutine(OnUpdateResource());
    else
        StartRoutine(OnExtractResource());
}

engine::Routine GameManager::OnExtractResource()
{
    const std::string data = Places::DataDirectory();
    DeleteDataDirectory();
    fs::create_directories(data);
    const bool mobile = WritesVersionCode();
    for (const char* name : {"files.txt", "object.bin", "taskBuild.bin"}) {
        const std::string source = Places::PackageContent() + name;
        const std::string target = data + name;
        std::error_code ec;
        fs::remove(target, ec);
        sendMessage("zip_file", std::string("正在加载文件(不消耗任何流量):>") + name, 0);
        if (mobile) {
            auto request = engine::WebRequest::Get(source);
            co_await *request;
            // A copy that fails is not reported: the missing file shows when it is read.
            if (request->ok()) engine::WriteFileAtomically(target, std::span(request->bytes()));
            co_await engine::NextFrame{};
            co_await engine::EndOfFrame{};
        } else {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            co_await engine::EndOfFrame{};
        }
    }
    StartRoutine(OnUpdateResource());
}

engine::Routine GameManager::OnUpdateResource()
{
    if (!UpdateOffered()) {
        OnResourceInited();
        co_return;
    }
    const std::string stamp = Stamp();
    const std::string dataDir = Places::DataDirectory();
    const std::string listUrl = AppConst::WebUrl() + "files.txt?v=" + stamp;
    engine::Log::Warning("LoadUpdate---->>>" + listUrl);
    LuaUpdateInfo local = ReadKeptList(dataDir + "files.txt");
    auto list = engine::WebRequest::Get(listUrl);
    co_await *list;
    if (!list->ok()) {
        OnUpdateFailed("");
        co_return;
    }
    bool keyUnreadable = false;
    const auto key = ListKey(keyUnreadable);
    if (keyUnreadable) {
        engine::Log::Error(
            "the setting 'update_public_key' is not the Base64 of an Ed25519 public key: "
            "no list is taken");
        OnUpdateFailed("files.txt");
        co_return;
    }
    if (key) {
        // Signed lists only: the list names every file by its digest, so with it signed
        // nothing the server or the way to it changes is installed.
        auto signature = engine::WebRequest::Get(AppConst::WebUrl() + "files.txt.sig?v=" + stamp);
        co_await *signature;
        if (!signature->ok()) {
            engine::Log::Error("the served list comes without its signature files.txt.sig: " + signature->error());
            OnUpdateFailed("files.txt.sig");
            co_return;
        }
        if (!Ed25519::Verify(list->bytes(), signature->bytes(), *key)) {
            engine::Log::Error("the served list's signature is not the update key's: the list is refused");
            OnUpdateFailed("files.txt");
            co_return;
        }
    }
    co_await ApplyServedList(list->bytes(), std::move(local), stamp);
}

engine::Routine GameManager::ApplyServedList(std::vector<unsigned char> list, LuaUpdateInfo local, std::string stamp)
{
    const std::string dataDir = Places::DataDirectory();
    std::error_code made;
    fs::create_directories(dataDir, made);  // a failure shows as the first file's
    const std::vector<std::string> lines = SplitLines(std::string(list.begin(), list.end()));
    std::string failed;
    bool failing = false;
    for (std::size_t i = 0; i < lines.size() && !failing; ++i) {
        if (lines[i].empty()) continue;
        auto remote = LuaUpdateInfo::SplitLine(lines[i]);
        if (!remote) continue;
        const ListedFile verdict = CheckListedFile(local, *remote);
        if (verdict == ListedFile::Kept) continue;
        std::string localFile;
        if (verdict == ListedFile::Fetch) {
            try {
                localFile = StartListedDownload(dataDir, *remote, stamp, i, lines.size());
            } catch (const std::exception& e) {
                // A place the file cannot go (a path through a file, a folder that cannot
                // be made): a failed download like any other.
                engine::Log::Error("Could not start the download of " + engine::ForLog(remote->path) + ": " + e.what());
            }
        }
        if (localFile.empty()) {
            failing = true;
            failed = remote->path;
            continue;
        }
        while (!IsDownOK(localFile)) {
            if (IsDownFailed(localFile)) {
                failing = true;
                failed = remote->path;
                break;
            }
            co_await engine::EndOfFrame{};
        }
    }
    if (!failing) {
        try {
            engine::WriteFileAtomically(dataDir + "files.txt", std::span<const unsigned char>(list));
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("Could not keep the served list: ") + e.what());
            failing = true;
            failed = "files.txt";
        }
    }
    if (failing) {
        OnUpdateFailed(failed);
        co_return;
    }
    co_await engine::EndOfFrame{};
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string());
    OnResourceInited();
}

std::string GameManager::StartListedDownload(const std::string& dataDir, const LuaUpdateInfo::Line& listed,
                                             const std::string& stamp, std::size_t line, std::size_t lines)
{
    const std::string localFile = TrimText(dataDir + listed.path);
    const std::string address = AppConst::WebUrl() + listed.path + "?v=" + stamp;
    const std::string text = "加载>>" + listed.path + "?v=" + stamp;
    sendMessage("update_file", text, 0);
    AppFacade::Instance().SendMessageCommand(
        NotiConst::UPDATE_MESSAGE, ZipData{text, static_cast<float>(line), static_cast<std::int32_t>(lines), false});
    fs::create_directories(fs::path(localFile).parent_path());
    BeginDownload(address, localFile, listed.md5);
    return localFile;
}

void GameManager::OnResourceInited()
{
    if (auto res = ResManager()) res->Initialize();
    OnInitialize();
}

void GameManager::OnInitialize()
{
    auto lua = LuaManager();
    if (!lua) {
        engine::Log::Error("no LuaManager to start the scripts");
        return;
    }
    engine::WeakRef<LuaFramework::LuaManager> weakLua(lua);
    engine::WeakRef<LuaFramework::ResourceManager> weakRes(ResManager());
    // A development folder without content has no bundles to describe: the bundle
    // manager is left out rather than reporting a dep.all that was never meant to be.
    const bool bundles =
        Places::DevelopmentFolder.get().empty() || fs::exists(Places::DataDirectory() + "AssetBundles/dep.all");
    if (!bundles) engine::Log::Info("No content in " + Places::DevelopmentFolder.get() + ": no bundle manager");
    lua->InitStart([weakLua, weakRes, bundles] {
        auto started = weakLua.Lock();
        if (!started) return;
        if (auto res = weakRes.Lock(); res && bundles) res->InitializeABManager(nullptr);
        started->DoFile("Logic/Game");
        ScriptHost::Call("Game", "OnInitOK");
        initialize = true;
    });
}

void GameManager::BeginDownload(const std::string& url, const std::string& file, const std::string& md5)
{
    auto thread = ThreadManager();
    if (!thread) {
        engine::Log::Error("no ThreadManager to download " + url);
        std::lock_guard lock(downloadFilesLock);
        failedFiles.insert(file);
        return;
    }
    ThreadEvent ev;
    ev.Key = NotiConst::UPDATE_DOWNLOAD;
    ev.evParams = {url, file};
    if (!md5.empty()) ev.evParams.emplace_back(md5);
    engine::WeakRef<GameManager> self(
        engine::Ref<GameManager>(std::static_pointer_cast<GameManager>(shared_from_this())));
    thread->AddEvent(std::move(ev), [self](const NotiData& n) {
        if (auto gm = self.Lock()) gm->OnThreadCompleted(n);
    });
}

void GameManager::OnThreadCompleted(const NotiData& data)
{
    const auto* path = data.evParam.As<std::string>();
    if (!path) return;
    std::lock_guard lock(downloadFilesLock);
    if (data.evName == NotiConst::UPDATE_DOWNLOAD)
        downloadFiles.push_back(*path);
    else if (data.evName == ThreadManager::DownloadFailed)
        failedFiles.insert(*path);
}

bool GameManager::IsDownOK(const std::string& file)
{
    std::lock_guard lock(downloadFilesLock);
    return std::find(downloadFiles.begin(), downloadFiles.end(), file) != downloadFiles.end();
}

bool GameManager::IsDownFailed(const std::string& file)
{
    std::lock_guard lock(downloadFilesLock);
    return failedFiles.count(file) != 0;
}

void GameManager::OnUpdateFailed(const std::string& file)
{
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("加载失败!>") + file);
}

}  // namespace LuaFramework
