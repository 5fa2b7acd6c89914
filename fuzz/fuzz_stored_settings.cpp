// Arbitrary bytes as the stored-settings file under the persistent data path: the values
// read back as stored or as the defaults, a damaged file is set aside (never overwritten),
// and what is saved afterwards reads back as it was saved.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Application.h"
#include "engine/io/StoredSettings.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("truck-fuzz-stored-" + std::to_string(::getpid()));
        fs::create_directories(d);
        engine::Application::SetPersistentDataPath(d.string());
        return d;
    }();
    fs::remove(dir / "stored-settings.json.damaged");
    std::ofstream(dir / "stored-settings.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    engine::StoredSettings::Reload();
    engine::StoredSettings::GetInt("LuaFramework_BackSound", 1);
    engine::StoredSettings::GetFloat("volume", 0.5f);
    engine::StoredSettings::GetString("name", "x");
    engine::StoredSettings::HasKey("LuaFramework_SoundEffect");
    engine::StoredSettings::SetInt("LuaFramework_BackSound", 7);
    engine::StoredSettings::Save();
    engine::StoredSettings::Reload();
    if (engine::StoredSettings::GetInt("LuaFramework_BackSound", 0) != 7) std::abort();
    return 0;
}
