/*
 * Keeps settings as one JSON object in memory, read from disk the first time a value is needed and
 * written back only by Save. The typed getters go through Read and the setters through Write; both
 * lock the state's mutex and then call Values, which does the loading. Reload loses changes made
 * since the last Save, because the next access replaces the object.
 */
#include "engine/io/StoredSettings.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Json.h"

namespace engine {

namespace {
struct PrefsState {
    std::mutex mutex;
    bool loaded = false;
    nlohmann::json values = nlohmann::json::object();
};
PrefsState& State() { return engine::Context::Current().Get<PrefsState>(); }

// The caller must hold the mutex. Setting loaded before the read means that a missing or damaged
// file is handled once; later calls return the empty object without going to the disk again.
nlohmann::json& Values(PrefsState& s)
{
    if (s.loaded) return s.values;
    s.loaded = true;
    s.values = nlohmann::json::object();
    std::string path = StoredSettings::FilePath();
    std::string text;
    try {
        text = ReadWholeTextFile(path);
    } catch (const FileReadException& e) {
        if (e.failure() == FileReadFailure::Missing) return s.values;
        // Anything else at the path that does not read is set aside like a damaged file.
    }
    nlohmann::json j;
    try {
        j = ParseJson(text);
    } catch (const FormatException&) {
        j = nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // An unreadable file leaves text empty, which does not parse, so it ends up here like broken
    // JSON. A valid text such as [1] does too, because it is not an object.
    if (j.is_discarded() || !j.is_object()) {
        // Keep the damaged file for inspection rather than overwriting it on the next save.
        std::error_code ec;
        std::filesystem::rename(path, path + ".damaged", ec);
        Log::Warning("StoredSettings: the stored settings were damaged and have been reset");
        return s.values;
    }
    s.values = std::move(j);
    return s.values;
}

// A value of another type counts as absent: after SetInt stores 3, GetFloat on that key returns
// its default.
template <class T>
T Read(const std::string& key, T def, bool (nlohmann::json::*is)() const noexcept)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    auto& v = Values(s);
    auto it = v.find(key);
    if (it == v.end() || !((*it).*is)()) return def;
    return it->get<T>();
}

void Write(const std::string& key, nlohmann::json value)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    Values(s)[key] = std::move(value);
}
}  // namespace

std::string StoredSettings::FilePath() { return Application::persistentDataPath() + "/stored-settings.json"; }

int StoredSettings::GetInt(const std::string& key, int d)
{
    return Read<int>(key, d, &nlohmann::json::is_number_integer);
}
void StoredSettings::SetInt(const std::string& key, int v) { Write(key, v); }
float StoredSettings::GetFloat(const std::string& key, float d)
{
    return Read<float>(key, d, &nlohmann::json::is_number_float);
}
void StoredSettings::SetFloat(const std::string& key, float v) { Write(key, static_cast<double>(v)); }
std::string StoredSettings::GetString(const std::string& key, const std::string& d)
{
    return Read<std::string>(key, d, &nlohmann::json::is_string);
}
void StoredSettings::SetString(const std::string& key, const std::string& v) { Write(key, v); }

bool StoredSettings::HasKey(const std::string& key)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return Values(s).contains(key);
}

void StoredSettings::DeleteKey(const std::string& key)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    Values(s).erase(key);
}

void StoredSettings::DeleteAll()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Marked as loaded so that the old file is not read back in, and the next Save writes an empty
    // object over it.
    s.loaded = true;
    s.values = nlohmann::json::object();
}

void StoredSettings::Save()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) return;  // nothing read or changed
    WriteFileAtomically(FilePath(), s.values.dump(1, '\t'));
}

void StoredSettings::Reload()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
}

}  // namespace engine
