#pragma once
// `truckcore play --dev DIR`: a game played from a folder as it is being written, with no
// package, no packing by hand and no extraction:
//
//   DIR/lua/           the scripts, laid out as the data directory's lua/ folder
//                      (lua/Main.lua, lua/Logic/Game.lua, ...), plain or enciphered
//   DIR/content.json   optional: the bundles, packed at the start into the data directory
//   DIR/object.bin, DIR/taskBuild.bin, DIR/road.bin   optional scene data files
//
// The run keeps its data root to itself (by default DIR/.truckcore): it marks the folder
// when it makes it, refuses a data root it did not make, and rewrites only what it made.
// With --watch, a changed script is loaded again in the running game (required modules
// are required anew, "Main.lua" and "Logic/Game" run again, then "Game"."OnReload"(name)
// when the scripts define it), and a change to the content rebuilds it and reloads the
// bundles whose files changed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace truckcore {

class DevelopmentFolder {
public:
    // The folder and the data root (empty: DIR/.truckcore). Throws CommandFailure when the
    // folder holds no lua/ folder.
    DevelopmentFolder(const std::string& folder, const std::string& dataRoot);

    const std::string& dataRoot() const { return dataRoot_; }

    // Before the boot, with the log and the settings in place: claims the data root
    // (CommandFailure when another run's data is there), packs the content, copies the
    // scene data files, and points the game at the folder.
    void Prepare();
    // With --watch, between frames: picks up what changed since the last look (at most
    // every 200 ms of wall time).
    void Poll();

private:
    struct Stamp {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::map<std::string, Stamp> Scan() const;  // by path relative to the folder
    void Pack();
    void CopySceneFiles() const;
    void ReloadScript(const std::string& module) const;
    void ReloadContent();

    std::string folder_;    // absolute, ends with "/"
    std::string dataRoot_;  // absolute
    std::map<std::string, Stamp> seen_;
    // The packed files' bytes as last written, by path relative to the data directory.
    std::map<std::string, std::string> packed_;
    std::chrono::steady_clock::time_point nextLook_{};
};

}  // namespace truckcore
