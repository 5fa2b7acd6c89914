#pragma once
// `truckcore play --dump-scene FILE@FRAME`: the scene tree after a frame, as JSON. Each
// object: name, tag, layer, active, its world pose (position, rotation as a quaternion
// [x, y, z, w], Euler angles in degrees, scale) and local position, its components
// (type, enabled for behaviours, and every field the type registry describes, by the
// field's name), then its children.
#include <nlohmann/json.hpp>
#include <string>

namespace truckcore {

// The scene as it is now: {"frame", "scene", "objects": [...roots]}.
nlohmann::ordered_json DumpScene();

// "FILE@FRAME" split; std::invalid_argument when it is not of that form.
struct SceneDumpRequest {
    std::string file;
    long frame = 0;
    static SceneDumpRequest Parse(const std::string& text);
};

}  // namespace truckcore
