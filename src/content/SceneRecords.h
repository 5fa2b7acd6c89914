#pragma once
// The record classes of the scene data files ("object.bin", "taskBuild.bin", "road.bin"),
// as the export tool serialises them: each class's members in the order the files give
// them, under the same names. Records are plain values; the streamed run-time objects are
// made from them elsewhere. A string member may be null (std::nullopt), which the files
// keep apart from the empty string: a null m_ResPath means "no template". The streamed
// objects' texts are SceneTexts, shared between the records and the objects made of them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/SceneText.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"

class TestSceneObject;

class Vector3Serializable {
public:
    float x = 0;
    float y = 0;
    float z = 0;

    Vector3Serializable() = default;
    Vector3Serializable(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    explicit Vector3Serializable(engine::Vector3 v) : x(v.x), y(v.y), z(v.z) {}
    engine::Vector3 Vector() const { return {x, y, z}; }
    bool operator==(const Vector3Serializable&) const = default;
};

// One streamed object of "object.bin" or "taskBuild.bin".
class SceneObjectSerializable {
public:
    Vector3Serializable center;  // centre of the world-space box the streaming tree tests
    Vector3Serializable size;    // full size of that box
    SceneText m_ResPath;
    Vector3Serializable m_Position;
    Vector3Serializable m_Rotation;  // Euler angles in degrees
    Vector3Serializable m_Size;      // local scale
    SceneText m_sharedMaterialPath;
    SceneText m_tag;
    SceneText m_name;
    std::int32_t m_value = 0;

    SceneObjectSerializable() = default;
    // The export direction: the object's box, placement, paths, tag, name and value; its
    // guide board, instance and template are not kept.
    explicit SceneObjectSerializable(const TestSceneObject& obj);
    // A new run-time object (without template) for this record.
    std::shared_ptr<TestSceneObject> SceneObject() const;

    bool operator==(const SceneObjectSerializable&) const = default;
};

// The root record of "object.bin" and "taskBuild.bin".
class QuadTreeData {
public:
    std::vector<SceneObjectSerializable> loadObjects;
    Vector3Serializable center;
    Vector3Serializable size;  // full edge lengths, not half-extents

    engine::Bounds bounds() const { return engine::Bounds(center.Vector(), size.Vector()); }
    // New run-time objects, one per record in order; every call makes new ones.
    std::vector<std::shared_ptr<TestSceneObject>> GetLoadObjects() const;
    bool operator==(const QuadTreeData&) const = default;
};

// Kept by the scripts in the data component; never read from a file.
class BuildInfo {
public:
    Vector3Serializable pos;
    std::optional<std::string> tag;
};

// The place names of a guide board; set on a run-time object by the scripts.
class GuideBoardData {
public:
    std::vector<std::optional<std::string>> names;
};

namespace LuaFramework {

template <class T>
class SerializableArray {
public:
    std::vector<T> Array;
};

}  // namespace LuaFramework

// One placement of an instanced model in "road.bin".
class TransformSerializable {
public:
    Vector3Serializable position;
    Vector3Serializable eulerAngles;  // degrees: about z, then x, then y
    Vector3Serializable scale;

    bool operator==(const TransformSerializable&) const = default;
};

// One kind of instanced model in "road.bin" (the file's root is a list of them).
class InstantiateDataSerializable {
public:
    std::vector<TransformSerializable> m_transforms;
    std::optional<std::string> m_model_path;
    std::optional<std::string> m_mat_path;
    Vector3Serializable center;  // the batch's box, kept for the tools
    Vector3Serializable size;

    bool operator==(const InstantiateDataSerializable&) const = default;
};
