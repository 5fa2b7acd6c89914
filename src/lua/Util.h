#pragma once
// Small services the shell uses itself (paths, the script call by name) and that the
// scripts call: conversions, random numbers, time, scene-tree lookups, hashes, logging,
// memory clean-up, network state and spline import.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Transform.h"
#include "script/Any.h"

namespace sdk {
class Spline;
}

namespace LuaFramework {

// The engine's asynchronous scene load as scripts see it.
struct SceneLoadOperation {
    std::string sceneName;
    bool isDone() const;
};

class Util {
public:
    // Conversions as the scripts' host language does them: numbers and numeric texts
    // (integers round half to even; texts must be whole numbers), booleans, null as 0.
    // Raise FormatException / OverflowException / InvalidCastException.
    static std::int32_t Int(const script::Any& o);
    // Converted to a 32-bit float, then rounded to 2 decimals (half to even).
    static float Float(const script::Any& o);
    static std::int64_t Long(const script::Any& o);
    // min <= r < max (min when max <= min).
    static int Random(int min, int max);
    // min <= r <= max.
    static float Random(float min, float max);
    static float LerpAngle(float a, float b, float t);
    static std::string Uid(const std::string& uid);
    static std::int64_t GetTime();

    // The descendant at a relative path ("a/b"), or null.
    static engine::Ref<engine::Entity> Child(const engine::Ref<engine::Entity>& go, const std::string& subnode);
    static engine::Ref<engine::Entity> Child(const engine::Ref<engine::Transform>& go, const std::string& subnode);
    // The object at subnode relative to go's parent, or null; go without a parent raises
    // NullReferenceException.
    static engine::Ref<engine::Entity> Peer(const engine::Ref<engine::Entity>& go, const std::string& subnode);
    static engine::Ref<engine::Entity> Peer(const engine::Ref<engine::Transform>& go, const std::string& subnode);
    static void ClearChild(const engine::Ref<engine::Transform>& go);
    template <class T>
    static engine::Ref<T> Get(const engine::Ref<engine::Entity>& go, const std::string& subnode)
    {
        auto child = Child(go, subnode);
        return child ? child->GetComponent<T>() : nullptr;
    }
    template <class T>
    static engine::Ref<T> Add(const engine::Ref<engine::Entity>& go)
    {
        return go ? go->AddComponent<T>() : nullptr;
    }

    static std::string md5(const std::string& source);
    // Raises "md5file() fail, error:" + the cause.
    static std::string md5file(const std::string& file);
    // Raises IOException when the file cannot be read.
    static std::string GetFileText(const std::string& path);

    static std::string DataPath();
    static std::string persistentDataPath();
    static std::string AppContentPath();
    static std::string Path();
    static std::string GetRelativePath();

    static bool NetAvailable();
    static bool IsWifi();
    static bool CheckEnvironment() { return true; }
    static int CheckRuntimeFile();

    static void Log(const std::string& str);
    static void LogWarning(const std::string& str);
    static void LogError(const std::string& str);
    static void ClearMemory();
    static std::shared_ptr<SceneLoadOperation> LoadLevelAsync(const std::string& levelName);

    // The script call by name: "module.func"(args...) through the Lua manager; null and
    // nothing called when no Lua manager is registered.
    static script::Any CallMethod(const std::string& module, const std::string& func,
                                  const std::vector<script::Any>& args);

    // Splines from a JSON collection of serialized splines (see sdk/Spline.h); the last
    // one made, or null for an empty text or an empty collection.
    static engine::Ref<sdk::Spline> importSpline(const engine::Ref<engine::Transform>& parent,
                                                 const std::string& ser_Text, int coordinateSpace);
};

}  // namespace LuaFramework
