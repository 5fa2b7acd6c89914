/*
 * Finds a script by name and returns its deciphered bytes. ReadFile picks the source: the bundles
 * in zipMap in bundle mode, otherwise a file on the search path and then m_lua_AssetBundle. Both
 * ways end in Decipher. An empty optional means the script was not found or could not be read,
 * while bytes that do not decipher throw.
 */
#include "lua/LuaLoader.h"

#include "crypto/Encryp.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Errors.h"
#include "shell/core/AppConst.h"

namespace LuaFramework {

namespace {
// Removes one ending at most, matching case: "Main.lua" becomes "Main", and "Main" stays as it is.
std::string StripLua(std::string name)
{
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
    return name;
}
std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

LuaLoader::LuaLoader() { beZip = AppConst::LuaBundleMode; }

// A null bundle is ignored and leaves an earlier one in place; a second bundle of the same name
// replaces the first.
void LuaLoader::AddBundle(const std::string& name, const engine::Ref<engine::AssetBundle>& bundle)
{
    if (bundle) zipMap[Lower(name)] = bundle;
}

std::string LuaLoader::AssetName(const std::string& name) { return "Assets/Lua/" + StripLua(name) + ".bytes"; }

std::vector<std::uint8_t> LuaLoader::Decipher(const std::vector<std::uint8_t>& bytes, const std::string& source)
{
    // An empty script is a valid empty chunk; the cipher refuses empty input.
    if (bytes.empty()) return bytes;
    try {
        auto plain = Encryp::AESDecrypt(std::span<const std::uint8_t>(bytes), Encryp::key());
        return std::vector<std::uint8_t>(plain.begin(), plain.end());
    } catch (const engine::CryptographicException& e) {
        throw engine::CryptographicException(Encryp::DecipherFailure(source, e.what()));
    }
}

std::optional<std::vector<std::uint8_t>> LuaLoader::ReadFromBundle(const engine::Ref<engine::AssetBundle>& bundle,
                                                                   const std::string& name) const
{
    // The name is checked before it becomes part of an asset path; a refused name counts as not
    // found.
    if (!bundle || !IsSafeName(StripLua(name))) return std::nullopt;
    const engine::AssetEntry* entry = bundle->Find(AssetName(name));
    if (!entry || entry->type != engine::AssetType::Text) return std::nullopt;
    auto payload = bundle->Payload(*entry);
    return Decipher(std::vector<std::uint8_t>(payload.begin(), payload.end()),
                    AssetName(name) + " in the script bundle");
}

std::optional<std::vector<std::uint8_t>> LuaLoader::ReadFile(const std::string& name)
{
    if (beZip) {
        // Bundle mode: the folder names the bundle ("logic/game" lives in "lua_logic").
        std::string stripped = StripLua(name);
        auto slash = stripped.find('/');
        // Only the first folder counts: "View/ui/Panel.lua" gives "lua_view", and "Main.lua" gives
        // "lua".
        std::string key = slash == std::string::npos ? "lua" : "lua_" + Lower(stripped.substr(0, slash));
        auto it = zipMap.find(key);
        if (it != zipMap.end())
            if (auto bytes = ReadFromBundle(it->second, name)) return bytes;
        // A script its folder's bundle lacks is looked up in the main bundle under its full name.
        if (auto it2 = zipMap.find("lua"); it2 != zipMap.end()) return ReadFromBundle(it2->second, name);
        return std::nullopt;
    }
    std::string path = FindFile(name);
    if (!path.empty()) {
        auto bytes = ReadBytes(path);
        // A file that was found but cannot be read ends the search; the bundle is not tried.
        if (!bytes) return std::nullopt;
        return Decipher(*bytes, path);
    }
    return ReadFromBundle(m_lua_AssetBundle, name);
}

}  // namespace LuaFramework
