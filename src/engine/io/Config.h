#pragma once
// The player's settings file: a JSON object of values left to the installation
// (server host, cipher keys, platform, device facts, ...). Values given in the file
// win over the defaults that the program registers. No value is ever logged.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Config {
public:
    static Config& Instance();

    // Adds defaults; keys already defaulted keep their earlier default.
    void AddDefaults(const nlohmann::json& defaults);
    // Reads a settings file. Throws IOException when it cannot be read and
    // FormatException when it is not a JSON object.
    void LoadFile(const std::string& path);
    // The same for the text of a settings file read from path.
    void LoadText(std::string_view text, const std::string& path);
    void Set(const std::string& key, nlohmann::json value);
    bool Has(const std::string& key) const;
    // The keys with a default: every setting some part of the program reads.
    std::vector<std::string> KnownKeys() const;
    // Keys given (by the file or Set) that have no default, in sorted order.
    std::vector<std::string> UnknownKeys() const;

    // Typed reads; a missing key or a value of another type throws ArgumentException
    // naming the key (never the value).
    std::string GetString(const std::string& key) const;
    long long GetInt(const std::string& key) const;
    double GetDouble(const std::string& key) const;
    bool GetBool(const std::string& key) const;
    nlohmann::json Get(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    nlohmann::json defaults_ = nlohmann::json::object();
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace engine
