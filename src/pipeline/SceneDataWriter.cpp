/*
 * Turns JSON scene descriptions into object graphs and passes them to the NRBF writer. Each
 * builder first declares its record classes through SceneGraph, then walks the description,
 * creating the nested vectors, strings and lists of a record and storing them by member index. A
 * path string travels down with the JSON so that an error can name the exact element. The graph is
 * moved out once its root is set, and the two Write functions serialize the result.
 */
#include "pipeline/SceneDataWriter.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "engine/core/Errors.h"
#include "pipeline/NrbfWriter.h"

namespace pipeline {

using engine::nrbf::ArrayInfo;
using engine::nrbf::BinaryArrayType;
using engine::nrbf::ClassInfo;
using engine::nrbf::Graph;
using engine::nrbf::MemberType;
using engine::nrbf::PrimitiveType;
using engine::nrbf::Value;
using engine::nrbf::ValueKind;
using nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw engine::ArgumentException((where.empty() ? std::string("the description") : where) + ": " + what);
}

// Runs before a record's members are read, because Get treats a missing member as null: without
// this check a misspelt name would quietly become a default value.
void CheckMembers(const json& j, const std::string& where, std::initializer_list<std::string_view> known)
{
    if (!j.is_object()) Fail(where, "expected an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (std::string_view k : known) ok = ok || it.key() == k;
        if (!ok) Fail(where, "unknown member '" + it.key() + "'");
    }
}

// An empty where means the top level, so the member name stands alone: "" with "center" gives
// "center", while "loadObjects[3]" with "m_tag" gives "loadObjects[3].m_tag".
std::string Path(const std::string& where, std::string_view member)
{
    return where.empty() ? std::string(member) : where + "." + std::string(member);
}

// The graph of one scene data file under construction: the record classes and their
// metadata, declared once.
class SceneGraph {
public:
    SceneGraph()
    {
        // The library comes first because its id goes into every record class and member type
        // built afterwards, including the vector class on the next line, which VectorValue needs
        // for each object it creates.
        lib_ = g_.AddLibrary(kSceneRecordLibrary);
        vector_ = Class("Vector3Serializable", {"x", "y", "z"}, {Single(), Single(), Single()});
    }

    Graph Take() { return std::move(g_); }

    // Each call adds a class to the graph, so a builder calls it once per record and keeps the
    // returned id for NewClassObject. Names and types are parallel lists, and their order fixes
    // the indices that SetMember takes later.
    std::uint32_t Class(std::string name, std::vector<std::string> members, std::vector<MemberType> types)
    {
        ClassInfo c;
        c.name = std::move(name);
        c.libraryId = lib_;
        c.memberNames = std::move(members);
        c.memberTypes = std::move(types);
        return g_.AddClass(std::move(c));
    }

    // The class library's generic list over a record class.
    std::uint32_t ListClass(const std::string& element)
    {
        ClassInfo c;
        c.name = ListName(element);
        // The list belongs to the class library, so it is marked as a system class and carries no
        // library id of its own; only its _items array type refers to the record library.
        c.system = true;
        c.memberNames = {"_items", "_size", "_version"};
        c.memberTypes = {MemberType::Class(element + "[]", lib_), MemberType::Primitive(PrimitiveType::Int32),
                         MemberType::Primitive(PrimitiveType::Int32)};
        return g_.AddClass(std::move(c));
    }
    // Used both for the list's own class and for the member that holds it, so the two spellings
    // cannot drift apart. The element is qualified with its library inside the double brackets, as
    // the runtime writes generic type names.
    std::string ListName(const std::string& element) const
    {
        return "System.Collections.Generic.List`1[[" + element + ", " + kSceneRecordLibrary + "]]";
    }

    MemberType Vector() const { return MemberType::Class("Vector3Serializable", lib_); }
    MemberType Record(const std::string& name) const { return MemberType::Class(name, lib_); }
    static MemberType Single() { return MemberType::Primitive(PrimitiveType::Single); }
    static MemberType Int32() { return MemberType::Primitive(PrimitiveType::Int32); }
    static MemberType String() { return MemberType::String(); }

    // Null, which also stands for a missing member, gives all ones or all zeros depending on
    // `ones`. Each call creates a new object, so equal vectors are not shared between records.
    Value VectorValue(const json& j, const std::string& where, bool ones)
    {
        float v[3] = {ones ? 1.0f : 0.0f, ones ? 1.0f : 0.0f, ones ? 1.0f : 0.0f};
        if (!j.is_null()) {
            if (!j.is_array() || j.size() != 3) Fail(where, "expected an array of three numbers");
            for (std::size_t i = 0; i < 3; ++i) {
                if (!j[i].is_number()) Fail(where, "expected an array of three numbers");
                v[i] = j[i].get<float>();
                // Checked after the conversion to float, since a JSON number such as 1e39 is
                // finite as a double but becomes infinity as a Single.
                if (!std::isfinite(v[i])) Fail(where, "a number out of the Single range");
            }
        }
        std::uint32_t o = g_.NewClassObject(vector_);
        for (std::size_t i = 0; i < 3; ++i) g_.SetMember(o, i, Value::Single(v[i]));
        return Value::ObjectRef(o);
    }

    Value StringValue(const json& j, const std::string& where)
    {
        if (j.is_null()) return Value::Null();
        if (!j.is_string()) Fail(where, "expected a string or null");
        return g_.NewString(j.get_ref<const std::string&>());
    }

    Value IntValue(const json& j, const std::string& where)
    {
        if (j.is_null()) return Value::Int32(0);
        // Numbers written with a fraction are refused even when whole: 3.0 is a floating-point
        // value to the JSON library, 3 is an integer.
        if (!j.is_number_integer()) Fail(where, "expected an integer");
        auto v = j.get<std::int64_t>();
        // JSON integers above the int64 maximum are held unsigned and wrap when read as int64:
        // 18446744073709551615 would become -1 and pass the Int32 test below, so the unsigned
        // value is tested first.
        if (j.is_number_unsigned() &&
            j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            Fail(where, "out of the Int32 range");
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            Fail(where, "out of the Int32 range");
        return Value::Int32(static_cast<std::int32_t>(v));
    }

    // A list of records, each made by `element` from its description.
    template <class Element>
    Value ListValue(std::uint32_t listClass, const std::string& elementName, const json& j, const std::string& where,
                    Element element)
    {
        if (!j.is_null() && !j.is_array()) Fail(where, "expected an array");
        std::vector<Value> items;
        std::size_t n = j.is_array() ? j.size() : 0;
        for (std::size_t i = 0; i < n; ++i) items.push_back(element(j[i], where + "[" + std::to_string(i) + "]"));
        // Adding one by one grows the capacity to 4 and then doubles it; each add counts
        // as a change of the list.
        std::size_t capacity = n == 0 ? 0 : std::max<std::size_t>(4, std::bit_ceil(n));
        if (capacity > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            Fail(where, "too many elements");
        // The unused tail of the backing array is a single run of nulls: with 5 elements and
        // capacity 8, items holds 5 references and one run of 3, which together fill the declared
        // length.
        if (capacity > n) {
            items.push_back(Value::Nulls(static_cast<std::uint32_t>(capacity - n)));
        }
        ArrayInfo a;
        a.shape = BinaryArrayType::Single;
        a.lengths = {static_cast<std::int32_t>(capacity)};
        a.element = Record(elementName);
        std::uint32_t array = g_.NewArray(std::move(a), items);
        std::uint32_t list = g_.NewClassObject(listClass);
        // Index 0 is _items, 1 is _size and 2 is _version. The size is the element count, not the
        // capacity, and the version equals it because each add raises it by one. Both casts fit,
        // as n never exceeds the capacity checked above.
        g_.SetMember(list, 0, Value::ObjectRef(array));
        g_.SetMember(list, 1, Value::Int32(static_cast<std::int32_t>(n)));
        g_.SetMember(list, 2, Value::Int32(static_cast<std::int32_t>(n)));
        return Value::ObjectRef(list);
    }

    Graph& graph() { return g_; }

private:
    Graph g_;
    std::int32_t lib_ = 0;
    std::uint32_t vector_ = 0;
};

// A missing member and an explicit null look the same to the callers. The null is static because
// the function returns a reference, which must outlive the call.
const json& Get(const json& j, const char* member)
{
    static const json null;
    auto it = j.find(member);
    return it == j.end() ? null : *it;
}

}  // namespace

Graph SceneObjectGraph(const json& description)
{
    SceneGraph s;
    // The order of these names and types must match the indices 0 to 9 set in the lambda below;
    // moving a member here means renumbering there.
    const std::uint32_t sceneObject = s.Class("SceneObjectSerializable",
                                              {"center", "size", "m_ResPath", "m_Position", "m_Rotation", "m_Size",
                                               "m_sharedMaterialPath", "m_tag", "m_name", "m_value"},
                                              {s.Vector(), s.Vector(), s.String(), s.Vector(), s.Vector(), s.Vector(),
                                               s.String(), s.String(), s.String(), s.Int32()});
    const std::uint32_t list = s.ListClass("SceneObjectSerializable");
    const std::uint32_t root =
        s.Class("QuadTreeData", {"loadObjects", "center", "size"},
                {MemberType::SystemClass(s.ListName("SceneObjectSerializable")), s.Vector(), s.Vector()});

    CheckMembers(description, "", {"loadObjects", "center", "size"});
    Graph& g = s.graph();
    Value objects = s.ListValue(
        list, "SceneObjectSerializable", Get(description, "loadObjects"), "loadObjects",
        [&](const json& o, const std::string& where) {
            CheckMembers(o, where,
                         {"center", "size", "m_ResPath", "m_Position", "m_Rotation", "m_Size", "m_sharedMaterialPath",
                          "m_tag", "m_name", "m_value"});
            std::uint32_t r = g.NewClassObject(sceneObject);
            // SetMember goes by position, so each index pairs with the declaration above. Only
            // m_Size passes true and defaults to ones; the other vectors default to zeros.
            g.SetMember(r, 0, s.VectorValue(Get(o, "center"), Path(where, "center"), false));
            g.SetMember(r, 1, s.VectorValue(Get(o, "size"), Path(where, "size"), false));
            g.SetMember(r, 2, s.StringValue(Get(o, "m_ResPath"), Path(where, "m_ResPath")));
            g.SetMember(r, 3, s.VectorValue(Get(o, "m_Position"), Path(where, "m_Position"), false));
            g.SetMember(r, 4, s.VectorValue(Get(o, "m_Rotation"), Path(where, "m_Rotation"), false));
            g.SetMember(r, 5, s.VectorValue(Get(o, "m_Size"), Path(where, "m_Size"), true));
            g.SetMember(r, 6, s.StringValue(Get(o, "m_sharedMaterialPath"), Path(where, "m_sharedMaterialPath")));
            g.SetMember(r, 7, s.StringValue(Get(o, "m_tag"), Path(where, "m_tag")));
            g.SetMember(r, 8, s.StringValue(Get(o, "m_name"), Path(where, "m_name")));
            g.SetMember(r, 9, s.IntValue(Get(o, "m_value"), Path(where, "m_value")));
            return Value::ObjectRef(r);
        });
    std::uint32_t r = g.NewClassObject(root);
    g.SetMember(r, 0, objects);
    g.SetMember(r, 1, s.VectorValue(Get(description, "center"), "center", false));
    g.SetMember(r, 2, s.VectorValue(Get(description, "size"), "size", false));
    g.SetRoot(r);
    // Taking the graph moves it out of s, leaving g referring to an emptied object, so this must
    // come last.
    return s.Take();
}

// Nests two lists: the outer one holds models, and each model holds its own list of transforms.
// The root is the outer list itself, with no enclosing record.
Graph InstancedSceneryGraph(const json& description)
{
    SceneGraph s;
    const std::uint32_t transform =
        s.Class("TransformSerializable", {"position", "eulerAngles", "scale"}, {s.Vector(), s.Vector(), s.Vector()});
    const std::uint32_t transforms = s.ListClass("TransformSerializable");
    const std::uint32_t model = s.Class(
        "InstantiateDataSerializable", {"m_transforms", "m_model_path", "m_mat_path", "center", "size"},
        {MemberType::SystemClass(s.ListName("TransformSerializable")), s.String(), s.String(), s.Vector(), s.Vector()});
    const std::uint32_t models = s.ListClass("InstantiateDataSerializable");

    // ListValue would accept null as an empty list, so this check is what makes a null description
    // an error here.
    if (!description.is_array()) Fail("", "expected an array of instanced models");
    Graph& g = s.graph();
    Value root = s.ListValue(
        models, "InstantiateDataSerializable", description, "", [&](const json& m, const std::string& where) {
            CheckMembers(m, where, {"m_transforms", "m_model_path", "m_mat_path", "center", "size"});
            // Paths grow with the nesting: the first transform of the third model is
            // "[2].m_transforms[0]", and a bad scale in it is reported as
            // "[2].m_transforms[0].scale".
            Value placements =
                s.ListValue(transforms, "TransformSerializable", Get(m, "m_transforms"), Path(where, "m_transforms"),
                            [&](const json& t, const std::string& at) {
                                CheckMembers(t, at, {"position", "eulerAngles", "scale"});
                                std::uint32_t r = g.NewClassObject(transform);
                                g.SetMember(r, 0, s.VectorValue(Get(t, "position"), Path(at, "position"), false));
                                g.SetMember(r, 1, s.VectorValue(Get(t, "eulerAngles"), Path(at, "eulerAngles"), false));
                                g.SetMember(r, 2, s.VectorValue(Get(t, "scale"), Path(at, "scale"), true));
                                return Value::ObjectRef(r);
                            });
            std::uint32_t r = g.NewClassObject(model);
            g.SetMember(r, 0, placements);
            g.SetMember(r, 1, s.StringValue(Get(m, "m_model_path"), Path(where, "m_model_path")));
            g.SetMember(r, 2, s.StringValue(Get(m, "m_mat_path"), Path(where, "m_mat_path")));
            g.SetMember(r, 3, s.VectorValue(Get(m, "center"), Path(where, "center"), false));
            g.SetMember(r, 4, s.VectorValue(Get(m, "size"), Path(where, "size"), false));
            return Value::ObjectRef(r);
        });
    // ListValue returns a reference value; its index is the list object's id, which SetRoot
    // expects.
    g.SetRoot(root.index);
    return s.Take();
}

std::vector<std::uint8_t> WriteSceneObjectFile(const json& description)
{
    return WriteNrbf(SceneObjectGraph(description));
}

std::vector<std::uint8_t> WriteInstancedSceneryFile(const json& description)
{
    return WriteNrbf(InstancedSceneryGraph(description));
}

}  // namespace pipeline
