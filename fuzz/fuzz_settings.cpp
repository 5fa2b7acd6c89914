// Arbitrary bytes as the player's settings file: read over the defaults or refused with the
// engine's error, whatever the nesting; the settings the start reads then answer a value or
// the engine's error, and the platform names a platform or is refused.
#include <cstdint>
#include <string>

#include "engine/core/Errors.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool defaults = [] {
        LuaFramework::GameSettings::RegisterDefaults();
        return true;
    }();
    (void)defaults;
    engine::Config config;
    config.AddDefaults({{"web_ip", "127.0.0.1"}, {"platform", "Android"}, {"screen_width", 1280}});
    try {
        config.LoadText(std::string(reinterpret_cast<const char*>(data), size), "settings.json");
    } catch (const engine::Exception&) {
        return 0;
    }
    for (const char* key : {"web_ip", "platform", "web_scheme", "update_public_key"}) {
        try {
            config.GetString(key);
        } catch (const engine::Exception&) {
        }
    }
    for (const char* key : {"screen_width", "script_timeout_ms", "http_timeout_ms"}) {
        try {
            config.GetInt(key);
        } catch (const engine::Exception&) {
        }
    }
    return 0;
}
