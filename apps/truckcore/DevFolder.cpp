/*
 * Runs a game straight from the folder it is written in, by packing content into a private data
 * root and watching the folder for edits. The constructor settles both paths, and Prepare claims
 * the root, fills it and records a first scan. Each later Poll compares a new scan with the last
 * one and sends changed scripts to ReloadScript and other changes to ReloadContent. Prepare has to
 * come before Poll, as otherwise each file would look new.
 */
#include "DevFolder.h"

#include <functional>
#include <sstream>

#include "ContentBuild.h"
#include "ExitCodes.h"
#include "LuaChunk.h"
#include "bundles/AssetBundleManager.h"
#include "bundles/ResourceManager.h"
#include "crypto/Encryp.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"

namespace truckcore {

namespace fs = std::filesystem;

namespace {

// Left in a data root that a development run made; only such a root is ever cleared.
constexpr const char* kMark = ".truckcore-development";
// Each of these is optional; CopySceneFiles passes over the ones the folder lacks.
constexpr const char* kSceneFiles[] = {"object.bin", "taskBuild.bin", "road.bin"};

// Makes a path absolute and normal with one closing slash, so that names can be appended and two
// spellings compared as strings: "/a/b/../c" becomes "/a/c/".
std::string Slashed(const fs::path& p)
{
    std::string s = fs::absolute(p).lexically_normal().string();
    return s.empty() || s.back() == '/' ? s : s + "/";
}

std::size_t Digest(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

}  // namespace

DevelopmentFolder::DevelopmentFolder(const std::string& folder, const std::string& dataRoot) : folder_(Slashed(folder))
{
    std::error_code ec;
    if (!fs::is_directory(folder_ + "lua", ec))
        throw CommandFailure(kExitBadInput, "'" + folder + "' is not a development folder: its scripts go in " +
                                                folder_ + "lua/ (lua/Main.lua, lua/Logic/Game.lua)");
    dataRoot_ = fs::absolute(dataRoot.empty() ? fs::path(folder_) / ".truckcore" : fs::path(dataRoot))
                    .lexically_normal()
                    .string();
    // Normalising keeps a closing slash, so a root given as "data/" would otherwise end in one.
    if (!dataRoot_.empty() && dataRoot_.back() == '/') dataRoot_.pop_back();
}

// The ownership check precedes every deletion, so a refused root is not touched. A missing or
// empty folder is accepted, as is one carrying the mark.
void DevelopmentFolder::Prepare()
{
    std::error_code ec;
    const fs::path root(dataRoot_);
    if (fs::exists(root, ec) && !fs::is_empty(root, ec) && !fs::exists(root / kMark, ec))
        throw CommandFailure(kExitBadInput, "the data root " + dataRoot_ +
                                                " holds data this development run did not make; it is left as it is. "
                                                "Give --data-root a new folder (or leave it out: " +
                                                folder_ + ".truckcore)");
    // What an earlier development run wrote; the stored settings stay.
    fs::remove_all(root / "luaframework", ec);
    fs::remove_all(root / "AssetBundles", ec);
    fs::create_directories(root);
    // The mark is written before anything is packed, so a run that breaks off later still leaves a
    // root the next one recognises.
    engine::WriteFileAtomically((root / kMark).string(), folder_ + "\n");
    LuaFramework::Places::DevelopmentFolder = folder_;
    fs::create_directories(LuaFramework::Places::DataDirectory());
    Pack();
    CopySceneFiles();
    // Taken last, as the baseline for Poll: what was just packed and copied is not reported as a
    // change.
    seen_ = Scan();
}

// Does nothing without a content.json. Errors are thrown to the caller: during Prepare they end
// the start, whereas ReloadContent catches and logs them.
void DevelopmentFolder::Pack()
{
    const std::string description = folder_ + "content.json";
    if (!fs::exists(description)) return;
    const std::string dataDir = LuaFramework::Places::DataDirectory();
    auto result = pipeline::ContentPacker::Pack(description, GamePackOptions(dataDir, Encryp::key()));
    for (const auto& file : result.files) packed_[file] = Digest(engine::ReadWholeTextFile(dataDir + file));
    engine::Log::Info("content.json packed into " + dataDir + ": " + std::to_string(result.files.size()) +
                      " file(s), " + std::to_string(result.records.size()) + " bundle(s) in dep.all");
}

// Copies whichever scene files exist. One that has been removed from the folder keeps its earlier
// copy in the data directory.
void DevelopmentFolder::CopySceneFiles() const
{
    const std::string dataDir = LuaFramework::Places::DataDirectory();
    for (const char* name : kSceneFiles) {
        if (!fs::exists(folder_ + name)) continue;
        auto bytes = engine::ReadWholeFile(folder_ + name);
        engine::WriteFileAtomically(dataDir + name, std::span<const unsigned char>(bytes));
    }
}

std::map<std::string, DevelopmentFolder::Stamp> DevelopmentFolder::Scan() const
{
    std::map<std::string, Stamp> out;
    std::error_code ec;
    const fs::path root(folder_);
    // The query calls in the body share `ec`, but increment() sets it anew before the condition is
    // tested, so trouble with a single entry does not end the walk.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        // Hidden entries (an editor's, the default data root) and a data root inside the
        // folder are no part of the game.
        if (p.filename().string().front() == '.' || Slashed(p) == Slashed(dataRoot_)) {
            // Skipping a directory also has to stop the descent into it. Otherwise the files
            // packed into a data root inside the folder would show up as edits.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        // Either a new time or a new size makes the stamp differ. The key is relative, such as
        // "lua/Logic/Game.lua", which is the form Poll takes apart.
        out[p.lexically_relative(root).string()] = {it->last_write_time(ec), it->file_size(ec)};
    }
    return out;
}

// Only files in the current scan are looked at, so a deletion triggers nothing by itself; a file
// that comes back later counts as new.
void DevelopmentFolder::Poll()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return;
    nextLook_ = now + std::chrono::milliseconds(200);
    auto current = Scan();
    bool content = false;
    for (const auto& [path, stamp] : current) {
        auto before = seen_.find(path);
        if (before != seen_.end() && before->second == stamp) continue;
        // "lua/" and ".lua" take 8 characters, so a longer path has a module name between them.
        // "lua/Logic/Game.lua" has 18, and the 10 from position 4 are "Logic/Game". Anything else,
        // including other files under lua/, counts as content.
        if (path.rfind("lua/", 0) == 0 && path.size() > 8 && path.compare(path.size() - 4, 4, ".lua") == 0)
            ReloadScript(path.substr(4, path.size() - 8));
        else
            content = true;
    }
    // Updated before the content is reloaded, so a content.json that fails to pack is tried again
    // only after another edit, not on each look.
    seen_ = std::move(current);
    if (content) ReloadContent();
}

// Runs a Lua chunk that looks the module up under both spellings, "Logic/Game" and "Logic.Game".
// The loaded keys are all cleared before the first is required again, so neither require finds the
// other's old entry. The chunk returns "required" or "run", or an empty text when the module was
// not loaded and is not one of the two start files; the log message is chosen by that.
// Game.OnReload is called only if something was reloaded.
void DevelopmentFolder::ReloadScript(const std::string& module) const
{
    // Modules in package.loaded are required anew; the two files the start runs run again.
    const std::string code = "local name = " + LuaQuoted(module) + R"(
local keys = {}
for _, key in ipairs({name, (name:gsub("/", "."))}) do
    if package.loaded[key] ~= nil then keys[#keys + 1] = key end
end
local how = ""
if #keys > 0 then
    for _, key in ipairs(keys) do package.loaded[key] = nil end
    for _, key in ipairs(keys) do require(key) end
    how = "required"
elseif name == "Main" or name == "Logic/Game" then
    dofile(name == "Main" and "Main.lua" or name)
    how = "run"
end
if how ~= "" and type(Game) == "table" and type(Game.OnReload) == "function" then Game.OnReload(name) end
return how)";
    auto result = RunLuaChunk(code, "reload " + module);
    if (!result.ok)
        engine::Log::Error("Reloading the script " + module +
                           " failed; the game goes on with the one it had: " + result.text);
    else if (result.text.empty())
        engine::Log::Info("The script " + module + " changed; it is read when it is first required");
    else
        engine::Log::Info("Reloaded the script " + module + " (" + result.text + " again)");
}

void DevelopmentFolder::ReloadContent()
{
    CopySceneFiles();
    if (!fs::exists(folder_ + "content.json")) return;
    // A copy, because Pack overwrites packed_ and the comparison below needs the state before it.
    const auto before = packed_;
    try {
        Pack();
    } catch (const std::exception& e) {
        engine::Log::Error("content.json does not pack; the game goes on with the content it had: " +
                           std::string(e.what()));
        // Leaves before the managers are touched, so the running bundles stay as they are.
        return;
    }
    auto bundles = Tarvo::ABSystem::AssetBundleManager::Instance();
    auto resources = LuaFramework::AppFacade::Instance().GetManager<LuaFramework::ResourceManager>(
        LuaFramework::ManagerName::Resource);
    const std::string depFile = "AssetBundles/dep.all";
    // A file that the earlier pack did not have counts as changed.
    auto changed = [&](const std::string& file) {
        auto it = before.find(file);
        return it == before.end() || it->second != packed_[file];
    };
    // dep.all holds every bundle's hash, so a bundle that changed changes it too: the
    // bundle system starts over, and records the scripts hold are let go.
    if (changed(depFile) && bundles) {
        // Read back from the data directory, where Pack has just written it.
        std::istringstream description(engine::ReadWholeTextFile(LuaFramework::Places::DataDirectory() + depFile));
        bundles->RemoveAll();
        bundles->Init(description, nullptr);
        engine::Log::Info("The bundles' description changed: every bundle loads anew");
    }
    for (const auto& [file, digest] : packed_) {
        // dep.all was dealt with above and is not a bundle itself.
        if (!changed(file) || file == depFile) continue;
        // The suffix has 7 characters, so the length test asks for at least one more before it.
        // Only these files are reloaded through the resource manager; for the others this loop
        // just logs the rebuild.
        const bool plain = file.size() > 7 && file.compare(file.size() - 7, 7, ".kestra") == 0;
        if (plain && resources) resources->Reload(file);
        engine::Log::Info((plain || file.rfind("AssetBundles/", 0) == 0 ? "Rebuilt the bundle " : "Rebuilt ") + file +
                          "; its next load reads it");
    }
}

}  // namespace truckcore
