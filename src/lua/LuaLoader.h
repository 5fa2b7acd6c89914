#pragma once
// The game's script loader: scripts are enciphered files under the data directory's
// "lua" folder (the search path) or enciphered text assets "Assets/Lua/<name>.bytes" of
// the script bundle. A file wins over the bundle. Both are deciphered with the payload
// cipher's AES form; plain (unenciphered) content passes through unchanged.
#include <map>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/core/Object.h"
#include "script/ScriptLoader.h"

namespace LuaFramework {

class LuaLoader : public script::ScriptLoader {
public:
    // Bundle mode follows AppConst::LuaBundleMode (off).
    LuaLoader();

    // The script bundle "lua/lua.kestra", read when no file is found.
    engine::Ref<engine::AssetBundle> m_lua_AssetBundle;
    // Named script bundles of bundle mode, by short lower-case name ("lua", "lua_logic").
    std::map<std::string, engine::Ref<engine::AssetBundle>> zipMap;
    void AddBundle(const std::string& name, const engine::Ref<engine::AssetBundle>& bundle);

    // The bundle asset a script name is kept under: "Main.lua" -> "Assets/Lua/Main.bytes".
    static std::string AssetName(const std::string& name);
    // Deciphers a script's bytes (empty stays empty); bytes that do not decipher raise
    // engine::CryptographicException naming `source` and the cipher settings.
    static std::vector<std::uint8_t> Decipher(const std::vector<std::uint8_t>& bytes, const std::string& source);

    std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) override;

private:
    std::optional<std::vector<std::uint8_t>> ReadFromBundle(const engine::Ref<engine::AssetBundle>& bundle,
                                                            const std::string& name) const;
};

}  // namespace LuaFramework
