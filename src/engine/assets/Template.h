#pragma once
// Templates: scene-object hierarchies kept in bundles. A template lists its objects in
// order, each after its parent, with their components given by registered type name and
// field values (engine/TypeRegistry.h). Decoding builds the hierarchy under an inactive
// holder that survives scene loads, so a template's behaviours never wake; copies made
// with Entity::Instantiate are ordinary scene objects.
//
// Field values are those of engine::FieldValue, with object references given as a node,
// a component of a node, or an asset by name (looked up in the template's own bundle
// first, then in the other loaded bundles).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/math/Color.h"
#include "engine/core/Entity.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace engine {

struct TemplateRef {
    enum class Kind : std::uint8_t { None = 0, Node = 1, Component = 2, Asset = 3 };
    Kind kind = Kind::None;
    std::int32_t node = -1;
    std::int32_t component = -1;  // position among the node's listed components
    std::string asset;

    static TemplateRef ToNode(int n) { return {Kind::Node, n, -1, {}}; }
    static TemplateRef ToComponent(int n, int c) { return {Kind::Component, n, c, {}}; }
    static TemplateRef ToAsset(std::string name) { return {Kind::Asset, -1, -1, std::move(name)}; }
    bool operator==(const TemplateRef&) const = default;
};

struct TemplateRecord;
// A list of records holds the values of a serialisable class that a component keeps in a
// list; each record names its fields (a record may hold further lists of records).
using TemplateValue = std::variant<bool, int, float, double, std::string, Vector2, Vector3, Vector4, Quaternion, Color,
                                   TemplateRef, std::vector<float>, std::vector<std::string>, std::vector<TemplateRef>,
                                   std::vector<int>, std::vector<Vector3>, std::vector<TemplateRecord>>;

struct TemplateRecord {
    std::vector<std::pair<std::string, TemplateValue>> fields;
};
// How deep lists of records may nest in a template: deeper than any class does, and shallow
// enough that reading a hostile stream cannot run out of stack.
constexpr int kMaxTemplateRecordDepth = 16;

struct TemplateComponent {
    std::string type;
    bool enabled = true;
    std::vector<std::pair<std::string, TemplateValue>> fields;
};

struct TemplateNode {
    std::string name = "Entity";
    std::int32_t parent = -1;  // -1 for the root (the first node), else an earlier node
    std::string tag;
    std::int32_t layer = 0;
    bool active = true;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale{1, 1, 1};
    std::vector<TemplateComponent> components;
};

struct TemplateDesc {
    std::vector<TemplateNode> nodes;

    // Throws FormatException for bytes that are not a template, or whose nodes or
    // references do not fit together.
    std::vector<unsigned char> Encode() const;
    static TemplateDesc Decode(std::span<const unsigned char> payload, const std::string& name);
    // Checks what Decode checks (parents, reference targets); throws FormatException.
    void Validate(const std::string& name) const;

    // Builds the hierarchy under the template holder and returns its root, named `name`.
    // A component type the registry does not know, a field it does not have, or a value
    // of the wrong type is skipped with a warning; an asset reference that findAsset
    // cannot resolve becomes null.
    Ref<Entity> Build(const std::string& name, const std::function<Ref<Object>(const std::string&)>& findAsset) const;
};

}  // namespace engine
