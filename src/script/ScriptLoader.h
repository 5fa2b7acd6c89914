#pragma once
// The runtime's script loader: finds the source of a module or file name on its search
// paths. Exactly one loader is current at a time; the state asks the current one for
// every `require`, `dofile` and DoFile. Subclasses change where bytes come from and what
// is done to them (deciphering, bundles).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace script {

class ScriptLoader {
public:
    // Becomes the current loader.
    ScriptLoader();
    virtual ~ScriptLoader();
    ScriptLoader(const ScriptLoader&) = delete;
    ScriptLoader& operator=(const ScriptLoader&) = delete;

    // The current loader: the last one made that still exists, else a plain one.
    static ScriptLoader& Current();

    // Bundle mode: scripts come from named bundles instead of files.
    bool beZip = false;

    // Patterns with "?" standing for the name, e.g. "/data/lua/?.lua". A pattern already
    // present is not added twice.
    void AddSearchPath(const std::string& pattern, bool front = false);
    bool RemoveSearchPath(const std::string& pattern);
    const std::vector<std::string>& searchPaths() const { return searchPaths_; }

    // The existing file the name resolves to on the search paths, or "" when none. A name
    // ending in ".lua" loses that ending first. Names that climb out of the search
    // folders ("..", absolute paths, backslashes) resolve to nothing.
    std::string FindFile(const std::string& name) const;

    // The source of a script, or nothing when the loader has none of that name.
    virtual std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name);

    // A whole file, or nothing when it cannot be read.
    static std::optional<std::vector<std::uint8_t>> ReadBytes(const std::string& path);
    // Whether a script name stays inside the folder it is looked up in.
    static bool IsSafeName(const std::string& name);

private:
    std::vector<std::string> searchPaths_;
};

}  // namespace script
