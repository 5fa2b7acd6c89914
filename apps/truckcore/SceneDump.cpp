/*
 * Walks the live scene and copies it into an ordered JSON tree, and parses the request that names
 * the output file and frame. DumpScene starts at the world's roots; Object writes an entity, its
 * components and then its children by calling itself, so the output nests as the transforms do.
 * Component reads its fields through the type registry, and the Of overloads turn each value into
 * JSON, going back through themselves for records and lists.
 */
#include "SceneDump.h"

#include <charconv>
#include <stdexcept>
#include <type_traits>

#include "engine/core/Behaviour.h"
#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/World.h"

namespace truckcore {

namespace {

using Json = nlohmann::ordered_json;

Json Of(engine::Vector2 v) { return {v.x, v.y}; }
Json Of(engine::Vector3 v) { return {v.x, v.y, v.z}; }
Json Of(engine::Vector4 v) { return {v.x, v.y, v.z, v.w}; }
Json Of(engine::Quaternion q) { return {q.x, q.y, q.z, q.w}; }
Json Of(engine::Color c) { return {c.r, c.g, c.b, c.a}; }

// A reference: what it points at, by kind and name (null when it points nowhere).
Json Of(const engine::Ref<engine::Object>& r)
{
    if (!r) return nullptr;
    // Pairs that start with a string make a JSON object, where the bare numbers above make arrays.
    // The target is named but not entered, so two components that refer to each other cannot loop.
    return Json{{"ref", r->TypeName()}, {"name", r->name()}};
}

// Declared ahead because records hold values and values can hold records.
Json Of(const engine::FieldValue& value);

Json Of(const engine::FieldRecord& record)
{
    Json out = Json::object();
    for (const auto& [name, v] : record.fields) out[name] = Of(v);
    return out;
}

Json Of(const engine::FieldValue& value)
{
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                          std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
                return Json(v);
            } else if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<int>> ||
                                 std::is_same_v<T, std::vector<std::string>>) {
                return Json(v);
            } else if constexpr (std::is_same_v<T, std::vector<engine::Ref<engine::Object>>> ||
                                 std::is_same_v<T, std::vector<engine::Vector3>> ||
                                 std::is_same_v<T, std::vector<engine::FieldRecord>>) {
                // The JSON library has no conversion of its own for these element types, so each
                // item goes through its Of overload.
                Json list = Json::array();
                for (const auto& item : v) list.push_back(Of(item));
                return list;
            } else {
                // Single vectors, colours, references and records end here. A type added to the
                // variant needs its own Of overload: without one, the call could convert back to
                // FieldValue and recurse without end.
                return Of(v);
            }
        },
        value);
}

Json Component(const engine::Component& c)
{
    Json out;
    out["type"] = c.TypeName();
    if (auto* b = dynamic_cast<const engine::Behaviour*>(&c)) out["enabled"] = b->enabled();
    Json fields = Json::object();
    // A type the registry doesn't know still gets an empty "fields" object, so the key is present
    // either way.
    if (const auto* type = engine::TypeRegistry::Instance().Of(c))
        for (const auto& field : type->fields) fields[field.name] = Of(field.get(c));
    out["fields"] = std::move(fields);
    return out;
}

Json Object(const engine::Entity& e)
{
    const auto& t = *e.transform();
    Json out;
    out["name"] = e.name();
    out["tag"] = e.tag();
    out["layer"] = e.layer();
    out["active"] = e.active();
    out["position"] = Of(t.position());
    out["rotation"] = Of(t.rotation());
    out["eulerAngles"] = Of(t.eulerAngles());
    out["scale"] = Of(t.worldScale());
    out["localPosition"] = Of(t.localPosition());
    Json components = Json::array();
    // The transform is left out because its pose is already written above.
    for (const auto& c : e.components())
        if (c && !c->IsDestroyed() && c.get() != &t) components.push_back(Component(*c));
    out["components"] = std::move(components);
    Json children = Json::array();
    // Skipping a destroyed child drops its whole subtree; an inactive one is still written, with
    // "active" false.
    for (int i = 0; i < t.childCount(); ++i)
        if (auto child = t.GetChild(i)->entity(); child && !child->IsDestroyed()) children.push_back(Object(*child));
    out["children"] = std::move(children);
    return out;
}

}  // namespace

nlohmann::ordered_json DumpScene()
{
    auto& world = engine::World::Instance();
    Json out;
    out["frame"] = engine::Time::frameCount();
    out["scene"] = world.activeScene();
    Json roots = Json::array();
    for (const auto& root : world.RootObjects())
        if (root) roots.push_back(Object(*root));
    out["objects"] = std::move(roots);
    return out;
}

SceneDumpRequest SceneDumpRequest::Parse(const std::string& text)
{
    const auto at = text.rfind('@');
    SceneDumpRequest r;
    if (at == std::string::npos || at == 0) throw std::invalid_argument("give FILE@FRAME, e.g. scene.json@120");
    r.file = text.substr(0, at);
    const std::string frame = text.substr(at + 1);
    auto [p, ec] = std::from_chars(frame.data(), frame.data() + frame.size(), r.frame);
    // The number must use up all the text: "12x" stops at the x and is refused, as are an empty
    // frame, 0 and a value too large for long.
    if (ec != std::errc() || p != frame.data() + frame.size() || r.frame < 1)
        throw std::invalid_argument("'" + frame + "' is not a frame (1 or more)");
    return r;
}

}  // namespace truckcore
