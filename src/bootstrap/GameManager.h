#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bootstrap/LuaUpdateInfo.h"
#include "engine/core/Context.h"
#include "engine/core/Routine.h"
#include "shell/core/Base.h"
#include "shell/core/Records.h"

namespace LuaFramework {

// The last manager added at start-up: prepares the writable copy of the resources
// (version check, extraction from the package, hot update) and then hands over to the
// scripts.
class GameManager : public Manager {
public:
    // The scripts' progress function: (key, text, progress).
    using ProgressFunction = std::function<void(const std::string&, const std::string&, float)>;

    // False until the scripts' game entry has been called.
    static engine::PerContext<bool> initialize;

    void Awake() override;
    void OnDestroy() override;

    // The installed package's version code: the Android plugin's answer on Android, the
    // setting "version_code" elsewhere.
    static int InstalledVersionCode();

    void setFunction(ProgressFunction f) { func = std::move(f); }
    // Writes "version.bin" at the path: the version code and a line end on Android and
    // iPhone, empty elsewhere.
    static void BuildVersionInfo(const std::string& newFilePath);
    engine::Routine CheckVersion();
    // The start of a development run (Places::DevelopmentFolder): straight to the scripts.
    engine::Routine StartDevelopment();
    void CheckExtractResource();
    engine::Routine OnExtractResource();
    engine::Routine OnUpdateResource();
    virtual void OnResourceInited();

    // With an md5, the worker installs the file only when its bytes have that digest.
    virtual void BeginDownload(const std::string& url, const std::string& file, const std::string& md5 = {});
    // Called by the download worker on its own thread.
    void OnThreadCompleted(const NotiData& data);
    bool IsDownOK(const std::string& file);
    virtual void OnUpdateFailed(const std::string& file);

protected:
    // The update's second half, once the served list is in (and its signature checked):
    // fetches what it names that the kept list lacks, then keeps the list and hands over
    // to the scripts, or ends with the failure text.
    engine::Routine ApplyServedList(std::vector<unsigned char> list, LuaUpdateInfo local, std::string stamp);
    void sendMessage(const std::string& key, const std::string& body, float process);
    void OnInitialize();
    bool IsDownFailed(const std::string& file);

    // Local paths of finished downloads, filled by the worker thread.
    std::vector<std::string> downloadFiles;
    // Downloads the worker gave up on; the routine stops waiting for them.
    std::set<std::string> failedFiles;
    std::mutex downloadFilesLock;
    ProgressFunction func;

private:
    // Announces a listed file and hands it to the download worker; its local path.
    std::string StartListedDownload(const std::string& dataDir, const LuaUpdateInfo::Line& listed,
                                    const std::string& stamp, std::size_t line, std::size_t lines);
};

}  // namespace LuaFramework
