#include "shell/GameSettings.h"

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/io/Config.h"
#include "net/HttpClient.h"
#include "sdk/AndroidPlugin.h"
#include "sdk/ads/AdOutcome.h"

namespace LuaFramework {

namespace {

const nlohmann::json& Defaults()
{
    static const nlohmann::json defaults = {
        {"platform", "Android"},
        {"web_ip", "127.0.0.1"},
        {"hot_update_port", 8018},
        {"file_port", 8080},
        {"game_port", 8019},
        {"web_scheme", "http"},
        {"tls_ca_file", ""},        // empty: the system's certificate store
        {"update_public_key", ""},  // empty: the served list is taken unsigned
        {"encryp_key", "TruckDemoKey2026"},
        {"aes_key", "VHJ1Y2tDb3JlSVYyMDI2IQ=="},      // the cipher's IV, despite the name
        {"aes_key_vec", "VHJ1Y2tDb3JlU2FsdDIwMg=="},  // the key derivation's salt
        {"version_code", 1},
        {"device_id", "demo-device-0001"},
        {"mac_address", "02:00:00:00:00:01"},
        {"analytics_app_id", "0123456789abcdef0123456789abcdef"},
        {"analytics_channel", "demo"},
        {"screenshot_dir", "screenshots"},
        {"screen_width", 1280},
        {"screen_height", 720},
    };
    return defaults;
}

// What a run without the file would use, for the error about a file that cannot be used.
// The cipher settings are named without their values.
std::string DefaultsNote()
{
    std::string note = "; without a settings file these defaults apply:";
    for (auto it = Defaults().begin(); it != Defaults().end(); ++it) {
        note += " " + it.key();
        if (it.key().find("key") == std::string::npos)
            note += "=" + it.value().dump();
        else
            note += " (a built-in value)";
    }
    return note;
}

}  // namespace

void GameSettings::RegisterDefaults()
{
    auto& config = engine::Config::Instance();
    config.AddDefaults(Defaults());
    // The settings the subsystems read, so that every key a file may give is known.
    config.AddDefaults({{"download_connect_timeout_ms", 10000}, {"download_stall_timeout_ms", 30000}});
    HttpClient::RegisterSettings();
    sdk::AdOutcome::RegisterDefaults();
    sdk::AndroidPlugin::Install();
}

void GameSettings::Load(const std::string& path)
{
    RegisterDefaults();
    auto& config = engine::Config::Instance();
    if (!path.empty()) {
        // A missing or malformed file stops the run; its error says which defaults a run
        // without it would use.
        try {
            config.LoadFile(path);
        } catch (const engine::IOException& e) {
            throw engine::IOException(e.what() + DefaultsNote());
        } catch (const engine::FormatException& e) {
            throw engine::FormatException(e.what() + DefaultsNote());
        }
    }
    // A key nothing reads is most likely a typing error, and its value would be lost.
    const std::vector<std::string> known = config.KnownKeys();
    const std::vector<std::string_view> candidates(known.begin(), known.end());
    for (const auto& key : config.UnknownKeys()) {
        const std::string near(engine::NearestName(key, candidates));
        engine::Log::Warning("The settings file '" + path + "' has the key '" + key + "', which no setting reads" +
                             (near.empty() ? std::string("; it is ignored") : "; did you mean '" + near + "'?"));
    }
    for (const char* key : {"hot_update_port", "file_port", "game_port"}) {
        const long long port = config.GetInt(key);
        if (port < 1 || port > 65535)
            throw engine::ArgumentException(std::string("The setting '") + key + "' must be a port, 1 to 65535");
    }
    engine::Platform platform;
    std::string name = config.GetString("platform");
    if (!engine::Application::ParsePlatform(name, platform))
        throw engine::ArgumentException("The setting 'platform' names no known platform");
    engine::Application::SetPlatform(platform);
    engine::Screen::SetResolution(static_cast<int>(config.GetInt("screen_width")),
                                  static_cast<int>(config.GetInt("screen_height")));
}

}  // namespace LuaFramework
