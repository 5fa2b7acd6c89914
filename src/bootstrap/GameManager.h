#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "shell/Base.h"

namespace LuaFramework {

// The last manager added at start-up: prepares the writable copy of the resources and
// then hands over to the scripts.
class GameManager : public Manager {
public:
    // False until the scripts' game entry has been called.
    static bool initialize;

    void Awake() override;
    void OnDestroy() override;

    // The installed package's version code: the Android plugin's answer on Android, the
    // setting "version_code" elsewhere.
    static int InstalledVersionCode();

protected:
    // Local paths of finished downloads, filled by the worker thread.
    std::vector<std::string> downloadFiles;
    std::mutex downloadFilesLock;
};

}  // namespace LuaFramework
