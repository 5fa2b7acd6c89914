#pragma once
#include <string>

#include "engine/core/Context.h"

namespace LuaFramework {

// Where the game's files live.
class Places {
public:
    // The persistent data path + "/" ("version.bin" lives here); on the macOS editor the
    // project folder (the application data path up to, not including, its last "/").
    static std::string PersistentRoot();
    // The persistent data path + "/luaframework/": the extracted, downloaded and cached
    // files; on the macOS editor the project folder + "luaframework/".
    static std::string DataDirectory();
    // Where the installed package's streaming assets are read from: "jar:file://<apk>!/assets/"
    // on Android, "file://<data>/Raw/" on iPhone, "<data>/StreamingAssets/" elsewhere.
    static std::string PackageContent();

    // A development run plays the scripts of a folder ("<folder>/lua/", plain or
    // enciphered) with no installed package: no version check, extraction or hot update,
    // and no script bundle. Empty (the default) in a run of the game; ends with "/" when set.
    static engine::PerContext<std::string> DevelopmentFolder;
};

}  // namespace LuaFramework
