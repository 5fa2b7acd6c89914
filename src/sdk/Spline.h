#pragma once
// Stand-in for the spline package: a spline component (points with in and out tangents,
// open or closed) and its JSON export.
//
// The JSON collection of serialized splines:
//   {"splines": [
//      {"name": "Road", "closed": false,
//       "points": [{"position": {"x": 0, "y": 0, "z": 0},
//                   "tangentIn": {"x": -1, "y": 0, "z": 0},
//                   "tangentOut": {"x": 1, "y": 0, "z": 0}}, ...]}, ...]}
// "name" (default "Spline"), "closed" (default false) and the tangents (default zero) may
// be left out; "position" may not. Positions are in the coordinate space the importer is
// told (world or the spline's own); tangents are directions in that space.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

namespace sdk {

enum class SplineSpace : int { World = 0, Local = 1 };

struct SplinePoint {
    engine::Vector3 position;
    engine::Vector3 tangentIn;
    engine::Vector3 tangentOut;
};

class Spline : public engine::Behaviour {
public:
    bool closed = false;
    // In the spline's local space.
    std::vector<SplinePoint> points;

    int pointCount() const { return static_cast<int>(points.size()); }
    engine::Vector3 GetPointPosition(int index, SplineSpace space) const;

    // Writes one serialized spline into this one. Throws engine::ArgumentException for a
    // spline that is not an object or a point without a position.
    void Deserialize(const nlohmann::json& serialized, SplineSpace space);

    // The serialized splines of a collection, in order. Throws engine::ArgumentException
    // for text that is not such a collection.
    static std::vector<nlohmann::json> ParseCollection(const std::string& text);
};

}  // namespace sdk
