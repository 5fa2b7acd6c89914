#pragma once
// Stored key/value settings that survive restarts (music and sound switches, ...).
// They live in "stored-settings.json" under the persistent data path; Save() writes the
// file atomically, and the player saves once more when it stops.
#include <string>

namespace engine {

class StoredSettings {
public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static void SetFloat(const std::string& key, float value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();
    // Path of the backing file (under the persistent data path).
    static std::string FilePath();
    // Forgets the loaded values so the next read loads the file again.
    static void Reload();
};

}  // namespace engine
