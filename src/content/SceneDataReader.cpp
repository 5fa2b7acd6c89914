#include "content/SceneDataReader.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>

#include "engine/Errors.h"
#include "engine/nrbf/Reader.h"

using engine::nrbf::ClassInfo;
using engine::nrbf::Graph;
using engine::nrbf::Object;
using engine::nrbf::ObjectKind;
using engine::nrbf::PrimitiveType;
using engine::nrbf::SerializationException;
using engine::nrbf::Value;
using engine::nrbf::ValueKind;

namespace {

enum class Kind : std::uint8_t {
    Unknown,
    QuadTreeData,
    SceneObjectSerializable,
    Vector3Serializable,
    InstantiateDataSerializable,
    TransformSerializable,
    ListOfSceneObjects,
    ListOfInstantiateData,
    ListOfTransforms,
};

constexpr std::string_view kListPrefix = "System.Collections.Generic.List`1[[";

// The element class of a generic list's recorded name: the text up to the assembly.
std::string_view ListElement(std::string_view name)
{
    if (name.substr(0, kListPrefix.size()) != kListPrefix) return {};
    std::string_view rest = name.substr(kListPrefix.size());
    std::size_t end = rest.find_first_of(",]");
    if (end == std::string_view::npos || !name.ends_with("]]")) return {};
    std::string_view element = rest.substr(0, end);
    while (element.ends_with(' ')) element.remove_suffix(1);
    return element;
}

Kind KindOf(std::string_view name)
{
    if (name == "QuadTreeData") return Kind::QuadTreeData;
    if (name == "SceneObjectSerializable") return Kind::SceneObjectSerializable;
    if (name == "Vector3Serializable") return Kind::Vector3Serializable;
    if (name == "InstantiateDataSerializable") return Kind::InstantiateDataSerializable;
    if (name == "TransformSerializable") return Kind::TransformSerializable;
    std::string_view element = ListElement(name);
    if (element == "SceneObjectSerializable") return Kind::ListOfSceneObjects;
    if (element == "InstantiateDataSerializable") return Kind::ListOfInstantiateData;
    if (element == "TransformSerializable") return Kind::ListOfTransforms;
    return Kind::Unknown;
}

const char* KindName(Kind k)
{
    switch (k) {
        case Kind::QuadTreeData:
            return "QuadTreeData";
        case Kind::SceneObjectSerializable:
            return "SceneObjectSerializable";
        case Kind::Vector3Serializable:
            return "Vector3Serializable";
        case Kind::InstantiateDataSerializable:
            return "InstantiateDataSerializable";
        case Kind::TransformSerializable:
            return "TransformSerializable";
        case Kind::ListOfSceneObjects:
            return "list of SceneObjectSerializable";
        case Kind::ListOfInstantiateData:
            return "list of InstantiateDataSerializable";
        case Kind::ListOfTransforms:
            return "list of TransformSerializable";
        default:
            return "unknown class";
    }
}

// The members each record class is read by, in the order the files give them.
std::span<const char* const> MembersOf(Kind k)
{
    static const char* const quadTree[] = {"loadObjects", "center", "size"};
    static const char* const sceneObject[] = {
        "center", "size",   "m_ResPath", "m_Position", "m_Rotation", "m_Size", "m_sharedMaterialPath",
        "m_tag",  "m_name", "m_value"};
    static const char* const vector3[] = {"x", "y", "z"};
    static const char* const instantiate[] = {"m_transforms", "m_model_path", "m_mat_path", "center", "size"};
    static const char* const transform[] = {"position", "eulerAngles", "scale"};
    static const char* const list[] = {"_items", "_size"};
    switch (k) {
        case Kind::QuadTreeData:
            return quadTree;
        case Kind::SceneObjectSerializable:
            return sceneObject;
        case Kind::Vector3Serializable:
            return vector3;
        case Kind::InstantiateDataSerializable:
            return instantiate;
        case Kind::TransformSerializable:
            return transform;
        case Kind::ListOfSceneObjects:
        case Kind::ListOfInstantiateData:
        case Kind::ListOfTransforms:
            return list;
        default:
            return {};
    }
}

constexpr std::size_t kMaxMembers = 10;

class Mapper {
public:
    Mapper(const Graph& g, std::initializer_list<Kind> allowed, const char* file) : g_(g)
    {
        kinds_.resize(g.classes().size(), Kind::Unknown);
        layouts_.resize(g.classes().size());
        for (std::size_t i = 0; i < g.classes().size(); ++i) {
            const ClassInfo& c = g.classes()[i];
            Kind k = KindOf(c.name);
            bool ok = false;
            for (Kind a : allowed) ok = ok || a == k;
            if (!ok)
                throw SerializationException("the stream holds class '" + c.name +
                                             "', which is not a record class of " + file);
            kinds_[i] = k;
            // Where each expected member sits in this class's metadata.
            std::span<const char* const> members = MembersOf(k);
            for (std::size_t m = 0; m < members.size(); ++m) {
                int at = c.MemberIndex(members[m]);
                if (at < 0) throw SerializationException("class " + c.name + " has no member '" + members[m] + "'");
                layouts_[i][m] = static_cast<std::uint32_t>(at);
            }
        }
    }

    const Object& Root(Kind expected) const
    {
        const Object& root = g_.object(*g_.root());
        if (root.kind != ObjectKind::Class || kinds_[root.info] != expected)
            throw SerializationException(std::string("the root object is not a ") + KindName(expected), root.offset);
        return root;
    }

    // Member m (in MembersOf order) of an object already checked to be of its kind.
    const Value& Member(const Object& o, std::size_t m) const { return g_.slots(o)[layouts_[o.info][m]]; }

    const Object& ObjectOf(const Value& v, Kind expected, const Object& owner, std::size_t m) const
    {
        if (v.kind == ValueKind::Object) {
            const Object& o = g_.object(v.index);
            if (o.kind == ObjectKind::Class && kinds_[o.info] == expected) return o;
        }
        Fail(owner, m, v.IsNull() ? "is null" : std::string("is not a ") + KindName(expected));
    }

    Vector3Serializable Vector(const Object& owner, std::size_t m) const
    {
        const Object& o = ObjectOf(Member(owner, m), Kind::Vector3Serializable, owner, m);
        return {Single(o, 0), Single(o, 1), Single(o, 2)};
    }

    float Single(const Object& o, std::size_t m) const
    {
        const Value& v = Member(o, m);
        if (!v.Is(PrimitiveType::Single)) Fail(o, m, "is not a Single");
        return v.AsSingle();
    }

    std::int32_t Int32(const Object& o, std::size_t m) const
    {
        const Value& v = Member(o, m);
        if (!v.Is(PrimitiveType::Int32)) Fail(o, m, "is not an Int32");
        return v.AsInt32();
    }

    std::optional<std::string> String(const Object& o, std::size_t m) const
    {
        const Value& v = Member(o, m);
        if (v.IsNull()) return std::nullopt;
        if (v.kind != ValueKind::String) Fail(o, m, "is not a string");
        return std::string(g_.str(v.index));
    }

    // Calls each(element) for the list's elements in order; a null list has none.
    template <class T, class Each>
    void List(const Object& owner, std::size_t m, Kind listKind, Kind elementKind, std::vector<T>& out, Each each) const
    {
        const Value& v = Member(owner, m);
        if (v.IsNull()) return;
        Elements(ObjectOf(v, listKind, owner, m), listKind, elementKind, out, each);
    }

    template <class T, class Each>
    void Elements(const Object& list, Kind listKind, Kind elementKind, std::vector<T>& out, Each each) const
    {
        const Value& itemsValue = Member(list, 0);
        std::int32_t size = Int32(list, 1);
        if (itemsValue.kind != ValueKind::Object || g_.object(itemsValue.index).kind != ObjectKind::Array)
            Fail(list, 0, "is not an array");
        const Object& items = g_.object(itemsValue.index);
        const engine::nrbf::ArrayInfo& shape = g_.arrayOf(items);
        if (shape.lengths.size() != 1) Fail(list, 0, "is not a single-dimensional array");
        if (size < 0 || static_cast<std::uint64_t>(size) > shape.length)
            Fail(list, 1, "is " + std::to_string(size) + " for an array of " + std::to_string(shape.length));
        std::span<const Value> slots = g_.slots(items);
        // Only slots that are there can be elements (a null fails below), so the
        // reservation stays within what the stream backs.
        out.reserve(out.size() + std::min<std::size_t>(static_cast<std::size_t>(size), slots.size()));
        std::size_t i = 0;
        for (const Value& e : slots) {
            if (i == static_cast<std::size_t>(size)) break;
            if (e.kind != ValueKind::Object) {
                if (e.IsNull() || e.kind == ValueKind::NullRun)
                    throw SerializationException(
                        std::string("element ") + std::to_string(i) + " of a " + KindName(listKind) + " is null",
                        items.offset);
            }
            const Object* o = e.kind == ValueKind::Object ? &g_.object(e.index) : nullptr;
            if (!o || o->kind != ObjectKind::Class || kinds_[o->info] != elementKind)
                throw SerializationException(std::string("element ") + std::to_string(i) + " of a " +
                                                 KindName(listKind) + " is not a " + KindName(elementKind),
                                             items.offset);
            out.push_back(each(*o));
            ++i;
        }
    }

private:
    [[noreturn]] void Fail(const Object& o, std::size_t m, const std::string& what) const
    {
        const ClassInfo& c = g_.classOf(o);
        throw SerializationException(c.name + "." + MembersOf(kinds_[o.info])[m] + " " + what, o.offset);
    }

    const Graph& g_;
    std::vector<Kind> kinds_;
    std::vector<std::array<std::uint32_t, kMaxMembers>> layouts_;
};

SceneObjectSerializable SceneObject(const Mapper& map, const Object& o)
{
    SceneObjectSerializable r;
    r.center = map.Vector(o, 0);
    r.size = map.Vector(o, 1);
    r.m_ResPath = map.String(o, 2);
    r.m_Position = map.Vector(o, 3);
    r.m_Rotation = map.Vector(o, 4);
    r.m_Size = map.Vector(o, 5);
    r.m_sharedMaterialPath = map.String(o, 6);
    r.m_tag = map.String(o, 7);
    r.m_name = map.String(o, 8);
    r.m_value = map.Int32(o, 9);
    return r;
}

TransformSerializable Transform(const Mapper& map, const Object& o)
{
    return {map.Vector(o, 0), map.Vector(o, 1), map.Vector(o, 2)};
}

InstantiateDataSerializable Instantiate(const Mapper& map, const Object& o)
{
    InstantiateDataSerializable r;
    map.List(o, 0, Kind::ListOfTransforms, Kind::TransformSerializable, r.m_transforms,
             [&](const Object& t) { return Transform(map, t); });
    r.m_model_path = map.String(o, 1);
    r.m_mat_path = map.String(o, 2);
    r.center = map.Vector(o, 3);
    r.size = map.Vector(o, 4);
    return r;
}

}  // namespace

QuadTreeData MapQuadTreeData(const Graph& graph)
{
    Mapper map(graph,
               {Kind::QuadTreeData, Kind::ListOfSceneObjects, Kind::SceneObjectSerializable, Kind::Vector3Serializable},
               "a scene object file");
    const Object& root = map.Root(Kind::QuadTreeData);
    QuadTreeData data;
    map.List(root, 0, Kind::ListOfSceneObjects, Kind::SceneObjectSerializable, data.loadObjects,
             [&](const Object& o) { return SceneObject(map, o); });
    data.center = map.Vector(root, 1);
    data.size = map.Vector(root, 2);
    return data;
}

QuadTreeData ReadQuadTreeData(std::span<const std::uint8_t> bytes)
{
    return MapQuadTreeData(engine::nrbf::ReadGraph(bytes));
}

std::vector<InstantiateDataSerializable> MapInstantiateData(const Graph& graph)
{
    Mapper map(graph,
               {Kind::ListOfInstantiateData, Kind::InstantiateDataSerializable, Kind::ListOfTransforms,
                Kind::TransformSerializable, Kind::Vector3Serializable},
               "an instanced scenery file");
    const Object& root = map.Root(Kind::ListOfInstantiateData);
    std::vector<InstantiateDataSerializable> out;
    map.Elements(root, Kind::ListOfInstantiateData, Kind::InstantiateDataSerializable, out,
                 [&](const Object& o) { return Instantiate(map, o); });
    return out;
}

std::vector<InstantiateDataSerializable> ReadInstantiateData(std::span<const std::uint8_t> bytes)
{
    return MapInstantiateData(engine::nrbf::ReadGraph(bytes));
}

std::optional<std::vector<std::uint8_t>> ReadSceneDataFile(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream file(path, std::ios::binary);
    if (ec || !file) throw engine::IOException("Could not open file '" + path + "'");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank while being read ends the data early: the reader then reports
    // the stream as cut short.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) throw engine::IOException("Could not read file '" + path + "'");
    return bytes;
}
