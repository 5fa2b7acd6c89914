#pragma once
// The scene object file the content benchmarks read: a road world's worth of objects, template
// and material paths drawn from a few hundred, one tag for most, a name of its own for each.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "pipeline/SceneDataWriter.h"

namespace bench {

inline std::vector<std::uint8_t> RoadsideObjectFile(int objects)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-5000.0f, 5000.0f), rot(0.0f, 360.0f), scale(0.5f, 2.0f);
    nlohmann::json scene = {
        {"center", {0, 0, 0}}, {"size", {10000, 200, 10000}}, {"loadObjects", nlohmann::json::array()}};
    auto& list = scene["loadObjects"];
    for (int i = 0; i < objects; ++i) {
        float x = pos(rng), z = pos(rng), s = scale(rng);
        int kind = static_cast<int>(rng() % 300);
        list.push_back({{"center", {x, 2.0f, z}},
                        {"size", {4.0f * s, 6.0f * s, 4.0f * s}},
                        {"m_ResPath", "Objects/Roadside/Prop_" + std::to_string(kind)},
                        {"m_Position", {x, 0.0f, z}},
                        {"m_Rotation", {0.0f, rot(rng), 0.0f}},
                        {"m_Size", {s, s, s}},
                        {"m_sharedMaterialPath", "Materials/Roadside_" + std::to_string(kind % 40)},
                        {"m_tag", i % 50 == 0 ? "Building" : "Roadside"},
                        {"m_name", "Prop_" + std::to_string(i)},
                        {"m_value", i}});
    }
    return pipeline::WriteSceneObjectFile(scene);
}

}  // namespace bench
