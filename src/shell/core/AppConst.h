#pragma once
// The application's constants, its few run-time values, and the resource version.
#include <cstdint>
#include <string>

#include "engine/core/Context.h"

namespace LuaFramework {

enum class EnumHotSite : std::int32_t { SITE_PELANO = 1, SITE_TARVO = 2 };

class AppConst {
public:
    static constexpr bool DebugMode = false;
    static constexpr bool ExampleMode = true;
    static constexpr bool UpdateMode = true;
    static constexpr bool LuaByteMode = false;
    static constexpr bool LuaBundleMode = false;
    static constexpr int TimerInterval = 1;
    static constexpr int GameFrameRate = 30;
    static constexpr const char* AppName = "LuaFramework";
    static constexpr const char* LuaTempDir = "Lua/";
    static constexpr const char* AppPrefix = "LuaFramework_";
    static constexpr const char* ExtName = ".kestra";
    static constexpr const char* AssetDir = "StreamingAssets";
    static constexpr const char* LuaPrefix = ".bytes";
    static constexpr const char* LuaPackage = "lua/lua.kestra";
    static constexpr const char* ResourceVersion = "1.0.0.0";
    static constexpr EnumHotSite siteId = EnumHotSite::SITE_PELANO;

    // The servers' host comes from the setting "web_ip", their scheme from "web_scheme"
    // ("http" or "https") and their ports from "hot_update_port" (8018), "file_port" (8080)
    // and "game_port" (8019); the addresses are built from them with the fixed paths.
    static std::string WebIP();
    static std::string WebScheme();  // "http://" or "https://"
    static std::string WebPort();    // the file server's port as text
    static std::string HotPort();    // the hot-update service's port as text
    // The game server's port the scripts connect to (they set SocketPort from it).
    static std::int32_t GamePort();
    static std::string HotUrl();   // scheme + host + ":" + HotPort + "/gameUpdate"
    static std::string WebUrl();   // scheme + host + ":" + WebPort + "/truck/"
    static std::string HttpURL();  // scheme + host + ":" + HotPort
    // The engine's application data path + "/LuaFramework".
    static std::string FrameworkRoot();

    // Values the scripts set at run time (one each per engine context).
    static engine::PerContext<std::string> UserId;
    static engine::PerContext<std::int32_t> SocketPort;
    static engine::PerContext<std::string> SocketAddress;

    static bool IsNewVersion(int old_version, int new_version) { return new_version > old_version; }
    // Throws FormatException when either text has a part that is not a number.
    static bool IsNewVersion(const std::string& old_version, const std::string& new_version);

    // Four-part resource version "version.module.function.res".
    class ResVersion {
    public:
        std::int32_t version = 1;
        std::int32_t module_version = 0;
        std::int32_t function_version = 0;
        std::int32_t res_version = 0;

        ResVersion() = default;
        ResVersion(std::int32_t v, std::int32_t m, std::int32_t f, std::int32_t r)
            : version(v), module_version(m), function_version(f), res_version(r)
        {
        }
        // Four parts as given; three parts repeat the third as the fourth; any other
        // count gives 1.0.0.0.
        explicit ResVersion(const std::string& _version);

        bool operator==(const ResVersion& o) const;
        bool operator!=(const ResVersion& o) const { return !(*this == o); }
        // True when any field is greater than the same field of o, looking at the fields
        // in order. Not an ordering: 1.1.0.0 > 1.0.0.5 and 1.0.0.5 > 1.1.0.0.
        bool operator>(const ResVersion& o) const;
        bool operator<(const ResVersion& o) const { return !(*this > o) && !(*this == o); }

        std::string ToString() const;
        std::string NextVersion() const;
    };

    // Body of the hot-update request: {"siteId":"1","equipment":11}.
    struct HotData {
        std::string siteId;
        std::int32_t equipment = 0;
        HotData(std::string _siteId, std::int32_t _equip) : siteId(std::move(_siteId)), equipment(_equip) {}
        std::string ToJson() const;
    };

    // Answer of the hot-update service.
    struct HotReq {
        std::int32_t code = 0;
        std::string data;
        std::string msg;
        // Members that are missing or of another type keep their defaults; others are
        // ignored. Throws ArgumentException when the text is not a JSON object.
        static HotReq FromJson(const std::string& json);
    };
};

}  // namespace LuaFramework
