/*
 * Stores a tree of entities with their components and field values as a flat list of nodes,
 * converts it to and from bytes, and builds live entities from it. References inside the values
 * are node and component positions or asset names, so they survive serialisation and are resolved
 * only when objects exist. Decode ends with Validate and Build starts with it, because later steps
 * index by these positions without checks. Build makes all objects and components first and sets
 * fields in a second pass, beneath an inactive holder kept per Context.
 */
#include "engine/assets/Template.h"

#include "engine/core/Behaviour.h"
#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/World.h"
#include "engine/io/BinaryIO.h"

namespace engine {

namespace {

// These numbers are written into payloads as the tag before each value, so existing ones must keep
// their value and a new kind belongs at the end. Counting starts at 1, which leaves 0 an unknown
// kind that GetValue refuses.
enum ValueKind : std::uint8_t {
    kBool = 1,
    kInt,
    kFloat,
    kDouble,
    kString,
    kVector2,
    kVector3,
    kVector4,
    kQuaternion,
    kColor,
    kRef,
    kFloatList,
    kStringList,
    kRefList,
    kIntList,
    kVector3List,
    kRecordList,
};

// Writes the kind and then only the members that kind uses, so a reference to nothing takes one
// byte. GetRef compares the kind with the literals 0 to 3, so the enum's numbering has to stay
// None, Node, Component, Asset.
void PutRef(ByteWriter& w, const TemplateRef& r)
{
    w.U8(static_cast<std::uint8_t>(r.kind));
    switch (r.kind) {
        case TemplateRef::Kind::None:
            break;
        case TemplateRef::Kind::Node:
            w.I32(r.node);
            break;
        case TemplateRef::Kind::Component:
            w.I32(r.node);
            w.I32(r.component);
            break;
        case TemplateRef::Kind::Asset:
            w.String(r.asset);
            break;
    }
}

// Members the kind does not use keep their defaults. Positions are taken as read, negative ones
// included; CheckRef judges them once all nodes are known.
TemplateRef GetRef(ByteReader& r)
{
    TemplateRef ref;
    std::uint8_t kind = r.U8();
    switch (kind) {
        case 0:
            break;
        case 1:
            ref.kind = TemplateRef::Kind::Node;
            ref.node = r.I32();
            break;
        case 2:
            ref.kind = TemplateRef::Kind::Component;
            ref.node = r.I32();
            ref.component = r.I32();
            break;
        case 3:
            ref.kind = TemplateRef::Kind::Asset;
            ref.asset = r.String();
            break;
        default:
            r.Fail("unknown reference kind " + std::to_string(kind));
    }
    return ref;
}

// Picks the branch at compile time from the type the variant holds, writes the tag, then the
// content. Lists put their element count before the elements. GetValue has to mirror each layout,
// so a change here needs the same change there.
void PutValue(ByteWriter& w, const TemplateValue& v)
{
    std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, bool>) {
                w.U8(kBool);
                w.U8(x ? 1 : 0);
            } else if constexpr (std::is_same_v<X, int>) {
                w.U8(kInt);
                w.I32(x);
            } else if constexpr (std::is_same_v<X, float>) {
                w.U8(kFloat);
                w.F32(x);
            } else if constexpr (std::is_same_v<X, double>) {
                w.U8(kDouble);
                w.F64(x);
            } else if constexpr (std::is_same_v<X, std::string>) {
                w.U8(kString);
                w.String(x);
            } else if constexpr (std::is_same_v<X, Vector2>) {
                w.U8(kVector2);
                w.Vec2(x);
            } else if constexpr (std::is_same_v<X, Vector3>) {
                w.U8(kVector3);
                w.Vec3(x);
            } else if constexpr (std::is_same_v<X, Vector4>) {
                w.U8(kVector4);
                w.Vec4(x);
            } else if constexpr (std::is_same_v<X, Quaternion>) {
                w.U8(kQuaternion);
                w.Quat(x);
            } else if constexpr (std::is_same_v<X, Color>) {
                w.U8(kColor);
                w.Col(x);
            } else if constexpr (std::is_same_v<X, TemplateRef>) {
                w.U8(kRef);
                PutRef(w, x);
            } else if constexpr (std::is_same_v<X, std::vector<float>>) {
                w.U8(kFloatList);
                w.U32(static_cast<std::uint32_t>(x.size()));
                for (float f : x) w.F32(f);
            } else if constexpr (std::is_same_v<X, std::vector<std::string>>) {
                w.U8(kStringList);
                w.U32(static_cast<std::uint32_t>(x.size()));
                for (auto& s : x) w.String(s);
            } else if constexpr (std::is_same_v<X, std::vector<int>>) {
                w.U8(kIntList);
                w.U32(static_cast<std::uint32_t>(x.size()));
                for (int i : x) w.I32(i);
            } else if constexpr (std::is_same_v<X, std::vector<Vector3>>) {
                w.U8(kVector3List);
                w.U32(static_cast<std::uint32_t>(x.size()));
                for (auto& p : x) w.Vec3(p);
            } else if constexpr (std::is_same_v<X, std::vector<TemplateRecord>>) {
                w.U8(kRecordList);
                w.U32(static_cast<std::uint32_t>(x.size()));
                for (auto& record : x) {
                    w.U32(static_cast<std::uint32_t>(record.fields.size()));
                    // Each field is a name followed by a complete tagged value, so records can
                    // hold further lists of records through this recursion.
                    for (auto& [field, value] : record.fields) {
                        w.String(field);
                        PutValue(w, value);
                    }
                }
            } else {
                // The last branch takes whatever type the others leave, which is the list of
                // references. A new type in the variant needs its own branch above this one.
                w.U8(kRefList);
                w.U32(static_cast<std::uint32_t>(x.size()));
                for (auto& r : x) PutRef(w, r);
            }
        },
        v);
}

// Reads the tag and then the content it announces. `depth` counts the record lists around this
// value: it is 0 for a component's field and grows by one for each level of records.
TemplateValue GetValue(ByteReader& r, int depth = 0)
{
    std::uint8_t kind = r.U8();
    switch (kind) {
        case kBool: {
            std::uint8_t b = r.U8();
            // Stricter than the flags of nodes and components, where Decode takes any nonzero byte
            // as true.
            if (b > 1) r.Fail("a truth value is neither 0 nor 1");
            return b == 1;
        }
        case kInt:
            return static_cast<int>(r.I32());
        case kFloat:
            return r.F32();
        case kDouble:
            return r.F64();
        case kString:
            return r.String();
        case kVector2:
            return r.Vec2();
        case kVector3:
            return r.Vec3();
        case kVector4:
            return r.Vec4();
        case kQuaternion:
            return r.Quat();
        case kColor:
            return r.Col();
        case kRef:
            return GetRef(r);
        case kFloatList: {
            std::vector<float> v(r.Count(4, "numbers"));
            for (auto& f : v) f = r.F32();
            return v;
        }
        case kStringList: {
            std::vector<std::string> v(r.Count(4, "texts"));
            for (auto& s : v) s = r.String();
            return v;
        }
        case kRefList: {
            // A reference can be as short as its kind byte, hence the 1.
            std::vector<TemplateRef> v(r.Count(1, "references"));
            for (auto& x : v) x = GetRef(r);
            return v;
        }
        case kIntList: {
            std::vector<int> v(r.Count(4, "integers"));
            for (auto& i : v) i = static_cast<int>(r.I32());
            return v;
        }
        case kVector3List: {
            // Three floats of four bytes make the 12.
            std::vector<Vector3> v(r.Count(12, "vectors"));
            for (auto& p : v) p = r.Vec3();
            return v;
        }
        case kRecordList: {
            // Bounds the recursion, since the nesting comes from the payload. With a limit of 2,
            // lists at depths 0 and 1 would be read and one at depth 2 refused.
            if (depth >= kMaxTemplateRecordDepth)
                r.Fail("records nested deeper than " + std::to_string(kMaxTemplateRecordDepth));
            std::vector<TemplateRecord> v(r.Count(4, "records"));
            for (auto& record : v) {
                record.fields.resize(r.Count(6, "record fields"));
                for (auto& [field, value] : record.fields) {
                    field = r.String();
                    value = GetValue(r, depth + 1);
                }
            }
            return v;
        }
        default:
            r.Fail("unknown value kind " + std::to_string(kind));
    }
}

// Positions count from 0, so with 3 nodes 0 to 2 pass and 3 or -1 throw. Asset names are not
// looked up here; a missing asset shows only in Build.
void CheckRef(const TemplateDesc& d, const TemplateRef& r, const std::string& name)
{
    if (r.kind == TemplateRef::Kind::None || r.kind == TemplateRef::Kind::Asset) return;
    if (r.node < 0 || static_cast<std::size_t>(r.node) >= d.nodes.size())
        throw FormatException("Template '" + name + "': a reference names node " + std::to_string(r.node) + " of " +
                              std::to_string(d.nodes.size()));
    // Relies on the node test above, because it uses r.node as an index. The component position
    // counts within that node's own list.
    if (r.kind == TemplateRef::Kind::Component &&
        (r.component < 0 ||
         static_cast<std::size_t>(r.component) >= d.nodes[static_cast<std::size_t>(r.node)].components.size()))
        throw FormatException("Template '" + name + "': a reference names component " + std::to_string(r.component) +
                              " of node " + std::to_string(r.node));
}

// Every reference of a value, records' fields included.
void CheckRefs(const TemplateDesc& d, const TemplateValue& value, const std::string& name)
{
    // Values of other types contain no references and pass through without a check.
    if (auto* r = std::get_if<TemplateRef>(&value)) {
        CheckRef(d, *r, name);
    } else if (auto* list = std::get_if<std::vector<TemplateRef>>(&value)) {
        for (auto& x : *list) CheckRef(d, x, name);
    } else if (auto* records = std::get_if<std::vector<TemplateRecord>>(&value)) {
        for (auto& record : *records)
            for (auto& [field, v] : record.fields) CheckRefs(d, v, name);
    }
}

// A template's value as the type registry sets it, its references resolved.
template <class Resolve>
FieldValue ToFieldValue(const TemplateValue& value, const Resolve& resolve)
{
    // The lambda names its return type because std::visit needs the same type from every branch.
    // Values without references are passed on unchanged, and records are converted field by field
    // in their order.
    return std::visit(
        [&](const auto& x) -> FieldValue {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, TemplateRef>) {
                return resolve(x);
            } else if constexpr (std::is_same_v<X, std::vector<TemplateRef>>) {
                std::vector<Ref<Object>> out;
                out.reserve(x.size());
                for (auto& r : x) out.push_back(resolve(r));
                return out;
            } else if constexpr (std::is_same_v<X, std::vector<TemplateRecord>>) {
                std::vector<FieldRecord> out(x.size());
                for (std::size_t i = 0; i < x.size(); ++i)
                    for (auto& [field, v] : x[i].fields) out[i].fields.emplace_back(field, ToFieldValue(v, resolve));
                return out;
            } else {
                return x;
            }
        },
        value);
}

// The template holder: inactive, so nothing below it wakes, and kept across scene loads.
struct TemplateHolder {
    Ref<Entity> entity;
};
Ref<Entity> Holder()
{
    // A reference into the Context's state, so the assignment below stores the holder for later
    // calls.
    Ref<Entity>& holder = Context::Current().Get<TemplateHolder>().entity;
    if (!holder) {
        holder = Entity::Create("[Templates]");
        holder->SetActive(false);
        Entity::KeepAcrossScenes(holder);
    }
    return holder;
}

}  // namespace

// Writes the nodes in list order, each with its components and their fields inside it. Decode
// reads the same sequence, so both must change together. Nothing is validated here: a description
// with a bad parent or reference is encoded as it is and refused when decoded.
std::vector<unsigned char> TemplateDesc::Encode() const
{
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(nodes.size()));
    for (auto& n : nodes) {
        w.String(n.name);
        w.I32(n.parent);
        w.String(n.tag);
        w.I32(n.layer);
        w.U8(n.active ? 1 : 0);
        w.Vec3(n.position);
        w.Quat(n.rotation);
        w.Vec3(n.scale);
        w.U32(static_cast<std::uint32_t>(n.components.size()));
        for (auto& c : n.components) {
            w.String(c.type);
            w.U8(c.enabled ? 1 : 0);
            w.U32(static_cast<std::uint32_t>(c.fields.size()));
            for (auto& [field, value] : c.fields) {
                w.String(field);
                PutValue(w, value);
            }
        }
    }
    return w.Take();
}

// Makes sure there is at least one node, that parents come before their children, and that
// references stay within the lists. Build depends on all three.
void TemplateDesc::Validate(const std::string& name) const
{
    if (nodes.empty()) throw FormatException("Template '" + name + "' has no objects");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto p = nodes[i].parent;
        // The first node alone has parent -1; each other needs a parent at a smaller position.
        // Parents -1, 0, 1, 0 pass, while -1, 2, 0 fail at object 1, as 2 is not below 1. This
        // also rules out a second root and cycles.
        if (i == 0 ? p != -1 : (p < 0 || static_cast<std::size_t>(p) >= i))
            throw FormatException("Template '" + name + "': object " + std::to_string(i) +
                                  " does not come after its parent");
    }
    // References, unlike parents, may point to later nodes, so they are checked against the whole
    // list.
    for (auto& n : nodes)
        for (auto& c : n.components)
            for (auto& [field, value] : c.fields) CheckRefs(*this, value, name);
}

// Reads the whole payload before judging parents and references, which may depend on nodes that
// come later. Bytes left over after the last node are an error, too.
TemplateDesc TemplateDesc::Decode(std::span<const unsigned char> payload, const std::string& name)
{
    ByteReader r(payload, "Template '" + name + "'");
    TemplateDesc d;
    // A node takes at least 64 bytes: its lengths, numbers and transform.
    d.nodes.resize(r.Count(64, "objects"));
    for (auto& n : d.nodes) {
        n.name = r.String();
        n.parent = r.I32();
        n.tag = r.String();
        n.layer = r.I32();
        n.active = r.U8() != 0;
        n.position = r.Vec3();
        n.rotation = r.Quat();
        n.scale = r.Vec3();
        n.components.resize(r.Count(9, "components"));
        for (auto& c : n.components) {
            c.type = r.String();
            c.enabled = r.U8() != 0;
            std::uint32_t fields = r.Count(5, "fields");
            c.fields.reserve(fields);
            for (std::uint32_t i = 0; i < fields; ++i) {
                // Read in a statement of its own because C++ does not fix the order in which
                // arguments are evaluated; inside one call the value might be read before its
                // name.
                std::string field = r.String();
                c.fields.emplace_back(std::move(field), GetValue(r));
            }
        }
    }
    if (!r.AtEnd()) r.Fail("unexpected bytes after the objects");
    d.Validate(name);
    return d;
}

// Returns the root of the new tree, which stays a child of the inactive holder. Unregistered
// component types, unknown fields, missing assets and setters that throw are logged as warnings
// and the build goes on; an invalid description throws before anything is created.
Ref<Entity> TemplateDesc::Build(const std::string& name,
                                const std::function<Ref<Object>(const std::string&)>& findAsset) const
{
    // A description may also be filled in by code without passing through Decode, so it is checked
    // again here.
    Validate(name);
    auto& registry = TypeRegistry::Instance();
    std::vector<Ref<Entity>> objects;
    std::vector<std::vector<Ref<Component>>> components(nodes.size());
    {
        // Lives until the end of this block, so it covers creation, field values and active flags,
        // and ends just before the return.
        World::ActivationPause pause;
        auto holder = Holder();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const auto& n = nodes[i];
            auto go = Entity::Create(n.name);
            // Validate has put each parent at a smaller position, so its object already exists.
            // The root goes under the holder.
            auto parent = n.parent < 0 ? holder : objects[static_cast<std::size_t>(n.parent)];
            go->transform()->SetParent(parent->transform(), false);
            go->SetTag(n.tag);
            go->SetLayer(n.layer);
            // Set after SetParent, so the stored local values are the ones that remain.
            go->transform()->SetLocalPosition(n.position);
            go->transform()->SetLocalRotation(n.rotation);
            go->transform()->SetLocalScale(n.scale);
            for (auto& c : n.components) {
                std::shared_ptr<Component> made;
                if (c.type == "Transform") {
                    made = go->transform().shared();  // every object has one already
                } else if (auto* type = registry.Find(c.type); type && type->create) {
                    made = type->create();
                    // Only a Behaviour takes the enabled flag, and it takes it before being
                    // attached; for other components the stored flag has no effect.
                    if (auto b = std::dynamic_pointer_cast<Behaviour>(made)) b->SetEnabled(c.enabled);
                    go->Attach(made);
                } else {
                    Log::Warning("Template '" + name + "': the component type '" + c.type +
                                 "' is not registered and is left out");
                }
                // Added even when nothing was made, so that positions here match those in the
                // description. Without the empty place, a reference to component 2 would hit the
                // wrong one once component 1 was left out.
                components[i].emplace_back(made);
            }
            objects.push_back(go);
        }
        // Usable only after the loop above, when each node and component has its place. The
        // positions are not checked again, as Validate has done so. A reference to a component
        // that was left out yields the empty place.
        auto resolve = [&](const TemplateRef& r) -> Ref<Object> {
            switch (r.kind) {
                case TemplateRef::Kind::None:
                    return nullptr;
                case TemplateRef::Kind::Node:
                    return objects[static_cast<std::size_t>(r.node)];
                case TemplateRef::Kind::Component:
                    return components[static_cast<std::size_t>(r.node)][static_cast<std::size_t>(r.component)];
                case TemplateRef::Kind::Asset: {
                    // With no findAsset given, each asset counts as not loaded: it is logged and
                    // the field receives null.
                    Ref<Object> found = findAsset ? findAsset(r.asset) : nullptr;
                    if (!found) Log::Warning("Template '" + name + "': the asset '" + r.asset + "' is not loaded");
                    return found;
                }
            }
            return nullptr;
        };
        // A second pass, because a field may refer to a node or component that comes after its
        // own.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (std::size_t k = 0; k < nodes[i].components.size(); ++k) {
                auto& comp = components[i][k];
                if (!comp) continue;
                const auto& desc = nodes[i].components[k];
                // Looked up from the object itself and not the stored type name. If the registry
                // has no entry for it, each of its fields is reported as unknown and skipped.
                auto* type = registry.Of(*comp);
                for (auto& [field, value] : desc.fields) {
                    const FieldInfo* f = type ? type->FindField(field) : nullptr;
                    if (!f) {
                        Log::Warning("Template '" + name + "': " + desc.type + " has no field '" + field + "'");
                        continue;
                    }
                    FieldValue v = ToFieldValue(value, resolve);
                    // A setter that throws, for instance over a value of the wrong type, costs
                    // only its own field; the remaining ones are still set.
                    try {
                        f->set(*comp, v);
                    } catch (const std::exception& e) {
                        Log::Warning("Template '" + name + "': " + desc.type + "." + field + ": " + e.what());
                    }
                }
            }
        }
        // Applied last, when all components are attached and their fields set. Only inactive nodes
        // need a call.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i].active) objects[i]->SetActive(false);
    }
    // Node 0 is the root, and Validate has made sure that it exists.
    return objects.front();
}

}  // namespace engine
