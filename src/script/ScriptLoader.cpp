/*
 * Keeps the slot for the current script loader and turns script names into bytes. Constructing a
 * loader puts it in the slot; Current falls back to a plain one when the slot is empty. Reading
 * checks the name, tries it in each search pattern in order and loads the first regular file
 * found.
 */
#include "script/ScriptLoader.h"

#include <sys/stat.h>

#include "engine/io/AtomicFile.h"

namespace script {

namespace {
ScriptLoader*& CurrentSlot()
{
    static ScriptLoader* current = nullptr;
    return current;
}
}  // namespace

ScriptLoader::ScriptLoader() { CurrentSlot() = this; }

ScriptLoader::~ScriptLoader()
{
    // A loader that has since been replaced leaves its successor in the slot.
    if (CurrentSlot() == this) CurrentSlot() = nullptr;
}

ScriptLoader& ScriptLoader::Current()
{
    if (ScriptLoader* l = CurrentSlot()) return *l;
    // A plain loader that outlives every state; making it would make it current, so it is
    // put back afterwards.
    static ScriptLoader* fallback = [] {
        auto* l = new ScriptLoader;
        CurrentSlot() = nullptr;
        return l;
    }();
    return *fallback;
}

// Order matters, since FindFile takes the first match. A pattern already present keeps its place,
// even when front is asked for.
void ScriptLoader::AddSearchPath(const std::string& pattern, bool front)
{
    for (auto& p : searchPaths_)
        if (p == pattern) return;
    if (front)
        searchPaths_.insert(searchPaths_.begin(), pattern);
    else
        searchPaths_.push_back(pattern);
}

bool ScriptLoader::RemoveSearchPath(const std::string& pattern)
{
    for (auto it = searchPaths_.begin(); it != searchPaths_.end(); ++it)
        if (*it == pattern) {
            searchPaths_.erase(it);
            return true;
        }
    return false;
}

// Looks at whole steps between slashes: "a/../b" is refused, "a..b" passes.
bool ScriptLoader::IsSafeName(const std::string& name)
{
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

std::string ScriptLoader::FindFile(const std::string& name) const
{
    std::string n = name;
    // With the pattern "/data/lua/?.lua", both "ui/main" and "ui/main.lua" give
    // "/data/lua/ui/main.lua".
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".lua") == 0) n.resize(n.size() - 4);
    if (!IsSafeName(n)) return "";
    for (auto& pattern : searchPaths_) {
        std::string path;
        for (char c : pattern) {
            if (c == '?')
                path += n;
            else
                path += c;
        }
        struct stat st {};
        // A directory or a missing file does not end the search; the next pattern is tried.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return "";
}

std::optional<std::vector<std::uint8_t>> ScriptLoader::ReadFile(const std::string& name)
{
    std::string path = FindFile(name);
    if (path.empty()) return std::nullopt;
    return ReadBytes(path);
}

std::optional<std::vector<std::uint8_t>> ScriptLoader::ReadBytes(const std::string& path)
{
    try {
        return engine::ReadWholeFile(path);
    } catch (const engine::FileReadException&) {
        // A file found but not readable looks to the caller like one that does not exist.
        return std::nullopt;
    }
}

}  // namespace script
