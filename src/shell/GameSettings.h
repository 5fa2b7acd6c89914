#pragma once
#include <string>

namespace LuaFramework {

// The settings the installation decides (see docs/settings.md), with defaults that let a
// game run on one machine without a settings file.
class GameSettings {
public:
    // Registers the defaults with the engine's settings (idempotent).
    static void RegisterDefaults();
    // Reads the settings file (when a path is given) over the defaults and applies the
    // engine facts it carries: platform and screen size. Throws on a bad file or an
    // unknown platform name.
    static void Load(const std::string& path);
};

}  // namespace LuaFramework
