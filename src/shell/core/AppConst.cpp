/*
 * Derives the server addresses from the settings, parses and prints dotted resource versions, and
 * converts the update exchange to and from JSON. Addresses are rebuilt from the settings at each
 * call, so a changed setting takes effect at the next one. Version text goes through SplitDots and
 * then ParseInt32, so a malformed number surfaces as an exception from the ResVersion constructor.
 */
#include "shell/core/AppConst.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/io/Config.h"
#include "engine/io/Json.h"

namespace LuaFramework {

engine::PerContext<std::string> AppConst::UserId;
engine::PerContext<std::int32_t> AppConst::SocketPort{0};
engine::PerContext<std::string> AppConst::SocketAddress;

namespace {
// A port setting; a program that registered no settings gets the servers' usual port.
std::int32_t PortSetting(const char* key, std::int32_t fallback)
{
    auto& config = engine::Config::Instance();
    // The fallback covers only an absent key. The range is not checked here; GameSettings::Load
    // enforces 1 to 65535.
    return config.Has(key) ? static_cast<std::int32_t>(config.GetInt(key)) : fallback;
}
}  // namespace

// Unlike the ports, this has no fallback, so "web_ip" should be registered first, as
// GameSettings::RegisterDefaults does.
std::string AppConst::WebIP() { return engine::Config::Instance().GetString("web_ip"); }
std::string AppConst::WebPort() { return std::to_string(PortSetting("file_port", 8080)); }
std::string AppConst::HotPort() { return std::to_string(PortSetting("hot_update_port", 8018)); }
std::int32_t AppConst::GamePort() { return PortSetting("game_port", 8019); }
std::string AppConst::WebScheme()
{
    auto& config = engine::Config::Instance();
    std::string scheme = config.Has("web_scheme") ? config.GetString("web_scheme") : "http";
    // The comparison is exact, so "HTTPS" or an empty value throws. The check runs whenever an
    // address is built, not when the settings are loaded.
    if (scheme != "http" && scheme != "https")
        throw engine::ArgumentException("The setting 'web_scheme' is neither \"http\" nor \"https\"");
    return scheme + "://";
}
// HotUrl and HttpURL share the hot update port, while WebUrl uses the file port. Only WebUrl ends
// in a slash, so a path appended to the others must bring its own.
std::string AppConst::HotUrl() { return WebScheme() + WebIP() + ":" + HotPort() + "/gameUpdate"; }
std::string AppConst::WebUrl() { return WebScheme() + WebIP() + ":" + WebPort() + "/truck/"; }
std::string AppConst::HttpURL() { return WebScheme() + WebIP() + ":" + HotPort(); }
std::string AppConst::FrameworkRoot() { return engine::Application::dataPath() + "/LuaFramework"; }

bool AppConst::IsNewVersion(const std::string& old_version, const std::string& new_version)
{
    return ResVersion(new_version) > ResVersion(old_version);
}

namespace {
// A decimal integer as the class library parses one: optional white space around an
// optional sign and digits.
std::int32_t ParseInt32(const std::string& text)
{
    // Trims both ends only; white space between the sign and the digits, or among the digits,
    // fails the digit check below.
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    std::string_view s(text.data() + b, e - b);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Reached for empty text, for blanks alone and for a lone sign.
    if (s.empty()) throw engine::FormatException("Input string was not in a correct format.");
    for (char c : s)
        if (c < '0' || c > '9') throw engine::FormatException("Input string was not in a correct format.");
    std::int64_t value = 0;
    for (char c : s) {
        value = value * 10 + (c - '0');
        // The limit is one above the maximum because the sign is applied later: "-2147483648" must
        // get through with 2147483648. Checking after each digit also keeps a long digit string
        // from overflowing the 64-bit value.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            throw engine::OverflowException("Value was either too large or too small for an Int32.");
    }
    if (negative) value = -value;
    // Catches the one value the loop lets through wrongly without a minus sign: 2147483648.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        throw engine::OverflowException("Value was either too large or too small for an Int32.");
    return static_cast<std::int32_t>(value);
}

std::vector<std::string> SplitDots(const std::string& text)
{
    // Starts with one part, so the result is never empty: "" gives one empty part, and "1.2."
    // gives "1", "2" and "".
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}
}  // namespace

AppConst::ResVersion::ResVersion(const std::string& _version)
{
    auto parts = SplitDots(_version);
    // Only three or four parts are read; with another count the fields keep their initial values
    // and nothing is thrown. An empty part still fails: "1.2.3." counts as four, and its last part
    // raises a FormatException.
    if (parts.size() == 4) {
        version = ParseInt32(parts[0]);
        module_version = ParseInt32(parts[1]);
        function_version = ParseInt32(parts[2]);
        res_version = ParseInt32(parts[3]);
    } else if (parts.size() == 3) {
        version = ParseInt32(parts[0]);
        module_version = ParseInt32(parts[1]);
        function_version = ParseInt32(parts[2]);
        res_version = function_version;
    }
}

bool AppConst::ResVersion::operator==(const ResVersion& o) const
{
    return version == o.version && module_version == o.module_version && function_version == o.function_version &&
           res_version == o.res_version;
}

bool AppConst::ResVersion::operator>(const ResVersion& o) const
{
    return version > o.version || module_version > o.module_version || function_version > o.function_version ||
           res_version > o.res_version;
}

std::string AppConst::ResVersion::ToString() const
{
    // Writes four parts whatever the input had, so the text parses back to an equal version.
    return std::to_string(version) + "." + std::to_string(module_version) + "." + std::to_string(function_version) +
           "." + std::to_string(res_version);
}

std::string AppConst::ResVersion::NextVersion() const
{
    // Wraps like the 32-bit field it stands for rather than overflowing.
    auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(res_version) + 1u);
    return std::to_string(version) + "." + std::to_string(module_version) + "." + std::to_string(function_version) +
           "." + std::to_string(next);
}

std::string AppConst::HotData::ToJson() const
{
    // The ordered type keeps insertion order, so "siteId" is written before "equipment"; the plain
    // json type would sort the keys.
    nlohmann::ordered_json j;
    j["siteId"] = siteId;
    j["equipment"] = equipment;
    return j.dump();
}

AppConst::HotReq AppConst::HotReq::FromJson(const std::string& json)
{
    nlohmann::json j;
    try {
        j = engine::ParseJson(json);
    } catch (const engine::FormatException&) {
        // Translated so that callers see the same exception type for broken text and for valid
        // JSON that is not an object, such as "[]".
        throw engine::ArgumentException("JSON parse error: Invalid value.");
    }
    if (j.is_discarded() || !j.is_object()) throw engine::ArgumentException("JSON parse error: Invalid value.");
    HotReq r;
    // A field that is missing or has another type keeps its default instead of failing: a "code"
    // given as the string "200" is ignored. Unknown keys are ignored too.
    if (auto it = j.find("code"); it != j.end() && it->is_number_integer()) r.code = it->get<std::int32_t>();
    if (auto it = j.find("data"); it != j.end() && it->is_string()) r.data = it->get<std::string>();
    if (auto it = j.find("msg"); it != j.end() && it->is_string()) r.msg = it->get<std::string>();
    return r;
}

}  // namespace LuaFramework
