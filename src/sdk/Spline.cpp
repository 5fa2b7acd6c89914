/*
 * Turns serialized JSON into spline components and answers position queries on them.
 * ParseCollection splits a collection's text into one JSON value per spline, and Deserialize then
 * fills a component from one such value. Points are stored in local space whatever space the input
 * uses, so world coordinates are converted on the way in and again on the way out. Malformed input
 * is reported as engine::ArgumentException.
 */
#include "sdk/Spline.h"

#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Transform.h"
#include "engine/io/Json.h"

namespace sdk {

namespace {
// Reads a vector whose components may be left out: {"x": 2} gives (2, 0, 0). A component that is
// present but not a number throws, and what names the offending part in the message.
engine::Vector3 ReadVector(const nlohmann::json& j, const char* what)
{
    if (!j.is_object()) throw engine::ArgumentException(std::string("The spline's ") + what + " is not a vector");
    auto num = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end()) return 0.0f;
        if (!it->is_number()) throw engine::ArgumentException(std::string("The spline's ") + what + " is not a vector");
        return it->get<float>();
    };
    return {num("x"), num("y"), num("z")};
}
}  // namespace

engine::Vector3 Spline::GetPointPosition(int index, SplineSpace space) const
{
    if (index < 0 || index >= pointCount())
        throw engine::ArgumentException("The spline has no point " + std::to_string(index));
    // The range check above has ruled out negative values, which the cast to an unsigned type
    // would turn into huge indexes. An empty spline has no valid index.
    engine::Vector3 p = points[static_cast<std::size_t>(index)].position;
    if (space == SplineSpace::World) return transform()->TransformPoint(p);
    return p;
}

// Replaces the closed flag and the points instead of merging with earlier ones. Values are applied
// as they are read, so an exception partway leaves those already applied in place.
void Spline::Deserialize(const nlohmann::json& serialized, SplineSpace space)
{
    if (!serialized.is_object()) throw engine::ArgumentException("A serialized spline is not an object");
    closed = false;
    if (auto c = serialized.find("closed"); c != serialized.end()) {
        if (!c->is_boolean()) throw engine::ArgumentException("The spline's \"closed\" is not true or false");
        closed = c->get<bool>();
    }
    if (auto name = serialized.find("name"); name != serialized.end() && name->is_string())
        entity()->SetName(name->get<std::string>());
    // Cleared before the list is looked up, so input without "points" gives an empty spline and
    // not the previous one's points.
    points.clear();
    auto list = serialized.find("points");
    if (list == serialized.end()) return;
    if (!list->is_array()) throw engine::ArgumentException("The spline's points are not a list");
    auto t = transform();
    for (auto& p : *list) {
        // This test must come before p["position"]: the list is const, and operator[] on a const
        // JSON object requires the key to exist.
        if (!p.is_object() || !p.contains("position"))
            throw engine::ArgumentException("A spline point has no position");
        SplinePoint sp;
        sp.position = ReadVector(p["position"], "position");
        if (p.contains("tangentIn")) sp.tangentIn = ReadVector(p["tangentIn"], "tangent");
        if (p.contains("tangentOut")) sp.tangentOut = ReadVector(p["tangentOut"], "tangent");
        if (space == SplineSpace::World) {
            // Positions are converted as points and tangents as vectors, because a tangent is a
            // direction and has no place of its own.
            sp.position = t->InverseTransformPoint(sp.position);
            sp.tangentIn = t->InverseTransformVector(sp.tangentIn);
            sp.tangentOut = t->InverseTransformVector(sp.tangentOut);
        }
        points.push_back(sp);
    }
}

std::vector<nlohmann::json> Spline::ParseCollection(const std::string& text)
{
    nlohmann::json j;
    try {
        j = engine::ParseJson(text);
    } catch (const engine::FormatException& e) {
        // Rethrown as the exception type used for the other faults in a collection, with the
        // parser's message kept at the end.
        throw engine::ArgumentException(std::string("The spline collection is not a JSON object: ") + e.what());
    }
    if (j.is_discarded() || !j.is_object())
        throw engine::ArgumentException("The spline collection is not a JSON object");
    std::vector<nlohmann::json> out;
    auto list = j.find("splines");
    if (list == j.end()) return out;
    if (!list->is_array()) throw engine::ArgumentException("The spline collection's \"splines\" is not a list");
    // The entries are copied unchecked. One that is not an object is refused later, when it is
    // passed to Deserialize.
    for (auto& s : *list) out.push_back(s);
    return out;
}

}  // namespace sdk
