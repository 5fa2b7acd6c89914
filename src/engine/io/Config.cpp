/*
 * Keeps settings in two JSON objects, registered defaults and explicitly set values, and looks a
 * key up in the values first. Files and Set fill the values, while AddDefaults fills the other
 * side. The typed getters build on Get and add a check of the JSON type. One mutex guards both
 * objects, and lookups return copies, so a result stays valid when settings change later.
 */
#include "engine/io/Config.h"

#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Json.h"

namespace engine {

Config& Config::Instance() { return engine::Context::Current().Get<Config>(); }

void Config::AddDefaults(const nlohmann::json& d)
{
    std::lock_guard lock(mutex_);
    if (!d.is_object()) return;
    // The first default registered for a key wins; later ones are ignored.
    for (auto it = d.begin(); it != d.end(); ++it)
        if (!defaults_.contains(it.key())) defaults_[it.key()] = it.value();
}

void Config::LoadFile(const std::string& path)
{
    std::string text;
    try {
        text = ReadWholeTextFile(path);
    } catch (const FileReadException& e) {
        // Uses the cause alone, as the exception's full text would name the path a second time.
        throw IOException("Could not read the settings file '" + path + "': " + e.cause());
    }
    LoadText(text, path);
}

void Config::LoadText(std::string_view text, const std::string& path)
{
    const std::string what = "The settings file '" + path + "' is not a JSON object";
    nlohmann::json j;
    try {
        j = ParseJson(text, true);
    } catch (const nlohmann::json::parse_error& e) {
        throw FormatException(what + ": " + JsonFaultText(text, e));
    } catch (const FormatException& e) {
        throw FormatException(what + ": " + e.what());
    }
    // Valid JSON such as [1, 2] ends here. Parsing and this check come before the lock and the
    // merge, so a bad file changes no setting.
    if (!j.is_object()) throw FormatException(what);
    std::lock_guard lock(mutex_);
    // Merges by top-level key: a nested object replaces the earlier one whole, and keys absent
    // from the text keep their values.
    for (auto it = j.begin(); it != j.end(); ++it) values_[it.key()] = it.value();
}

void Config::Set(const std::string& key, nlohmann::json value)
{
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

std::vector<std::string> Config::KnownKeys() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (auto it = defaults_.begin(); it != defaults_.end(); ++it) keys.push_back(it.key());
    return keys;
}

// With defaults a and b and values b and c, this returns c. The answer depends on the defaults
// registered so far, so ask after they have been added.
std::vector<std::string> Config::UnknownKeys() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        if (!defaults_.contains(it.key())) keys.push_back(it.key());
    return keys;
}

bool Config::Has(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key) || defaults_.contains(key);
}

nlohmann::json Config::Get(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    // The const operator[] needs an existing key, hence the contains test. A stored null counts as
    // present and hides the default.
    if (values_.contains(key)) return values_[key];
    if (defaults_.contains(key)) return defaults_[key];
    throw ArgumentException("The setting '" + key + "' is missing");
}

namespace {
// Takes no lock itself because Get does; the check and the conversion work on the copy.
template <class T, class Check>
T Typed(const Config& c, const std::string& key, Check ok, const char* kind)
{
    nlohmann::json v = c.Get(key);
    if (!ok(v)) throw ArgumentException("The setting '" + key + "' must be " + kind);
    return v.get<T>();
}
}  // namespace

std::string Config::GetString(const std::string& key) const
{
    return Typed<std::string>(
        *this, key, [](const nlohmann::json& v) { return v.is_string(); }, "a text");
}

long long Config::GetInt(const std::string& key) const
{
    // 3.0 is refused here, as JSON numbers with a fraction part parse as floating point; GetDouble
    // takes both 3 and 3.0.
    return Typed<long long>(
        *this, key, [](const nlohmann::json& v) { return v.is_number_integer(); }, "an integer");
}

double Config::GetDouble(const std::string& key) const
{
    return Typed<double>(
        *this, key, [](const nlohmann::json& v) { return v.is_number(); }, "a number");
}

bool Config::GetBool(const std::string& key) const
{
    return Typed<bool>(
        *this, key, [](const nlohmann::json& v) { return v.is_boolean(); }, "true or false");
}

}  // namespace engine
