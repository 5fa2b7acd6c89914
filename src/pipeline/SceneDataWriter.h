#pragma once
// The export side of the scene data files: builds the object graphs of "object.bin" /
// "taskBuild.bin" (root QuadTreeData) and "road.bin" (root list of
// InstantiateDataSerializable) from JSON scene descriptions, for the NRBF writer.
//
// A description names the members as the record classes do:
//   scene objects:    {"center": [x, y, z], "size": [x, y, z], "loadObjects": [
//                        {"center", "size", "m_ResPath", "m_Position", "m_Rotation", "m_Size",
//                         "m_sharedMaterialPath", "m_tag", "m_name", "m_value"}, ...]}
//   instanced models: [{"m_transforms": [{"position", "eulerAngles", "scale"}, ...],
//                       "m_model_path", "m_mat_path", "center", "size"}, ...]
// Vectors are arrays of three numbers; strings are strings or null. A member left out is
// null (strings), 0 (m_value), [1, 1, 1] (m_Size, scale) or [0, 0, 0] (other vectors);
// a member of another name is an error, so a misspelt one is not silently lost.
// Lists are recorded as the class library's generic list with the capacity it would
// have grown to by adding the elements one by one.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/nrbf/Graph.h"

namespace pipeline {

// The library record naming the module the record classes live in.
inline constexpr const char* kSceneRecordLibrary =
    "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// Both throw engine::ArgumentException naming the faulty place ("loadObjects[3].m_tag").
engine::nrbf::Graph SceneObjectGraph(const nlohmann::json& description);
engine::nrbf::Graph InstancedSceneryGraph(const nlohmann::json& description);

std::vector<std::uint8_t> WriteSceneObjectFile(const nlohmann::json& description);
std::vector<std::uint8_t> WriteInstancedSceneryFile(const nlohmann::json& description);

}  // namespace pipeline
