#include "content/SceneDataReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>

#include "engine/Errors.h"
#include "engine/nrbf/IdMap.h"
#include "engine/nrbf/Reader.h"

using engine::nrbf::BinaryType;
using engine::nrbf::ClassInfo;
using engine::nrbf::Graph;
using engine::nrbf::Object;
using engine::nrbf::ObjectKind;
using engine::nrbf::PrimitiveType;
using engine::nrbf::RecordType;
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
        const Value* slots = g_.slots(o).data();
        const std::uint32_t* at = layouts_[o.info].data();
        const Value &x = slots[at[0]], &y = slots[at[1]], &z = slots[at[2]];
        if (x.Is(PrimitiveType::Single) && y.Is(PrimitiveType::Single) && z.Is(PrimitiveType::Single))
            return {x.AsSingle(), y.AsSingle(), z.AsSingle()};
        return {Single(o, 0), Single(o, 1), Single(o, 2)};  // fails on the first that is no Single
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

    // Into the record's member in place: a string moved out of a temporary costs more
    // than the copy itself for the short paths and names of the files.
    void String(const Object& o, std::size_t m, std::optional<std::string>& out) const
    {
        const Value& v = Member(o, m);
        if (v.IsNull()) {
            out.reset();
            return;
        }
        if (v.kind != ValueKind::String) Fail(o, m, "is not a string");
        out.emplace(g_.str(v.index));
    }

    // Calls each(out.emplace_back(), element) for the list's elements in order; a null
    // list has none.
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
            each(out.emplace_back(), *o);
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

void SceneObject(const Mapper& map, const Object& o, SceneObjectSerializable& r)
{
    r.center = map.Vector(o, 0);
    r.size = map.Vector(o, 1);
    map.String(o, 2, r.m_ResPath);
    r.m_Position = map.Vector(o, 3);
    r.m_Rotation = map.Vector(o, 4);
    r.m_Size = map.Vector(o, 5);
    map.String(o, 6, r.m_sharedMaterialPath);
    map.String(o, 7, r.m_tag);
    map.String(o, 8, r.m_name);
    r.m_value = map.Int32(o, 9);
}

void Transform(const Mapper& map, const Object& o, TransformSerializable& r)
{
    r.position = map.Vector(o, 0);
    r.eulerAngles = map.Vector(o, 1);
    r.scale = map.Vector(o, 2);
}

void Instantiate(const Mapper& map, const Object& o, InstantiateDataSerializable& r)
{
    map.List(o, 0, Kind::ListOfTransforms, Kind::TransformSerializable, r.m_transforms,
             [&](TransformSerializable& t, const Object& to) { Transform(map, to, t); });
    map.String(o, 1, r.m_model_path);
    map.String(o, 2, r.m_mat_path);
    r.center = map.Vector(o, 3);
    r.size = map.Vector(o, 4);
}

// "object.bin" read straight into its records.
//
// The general way builds the whole object graph and then maps it; for the files of a
// road world that is most of the loading time, and several times the memory of the
// records. This reader walks the stream once and keeps only what the records need: one
// row of fields per instance of a record class (members that are records kept as object
// ids until the end, as the stream may write an object after the first reference to
// it), the strings as views into the input, and the list's slots. It takes the record
// kinds that the writers of these files produce and nothing else: on any other record,
// any fault, or any shape that the mapping would refuse, it gives the stream up and the
// general reader reads it. So every input gives the result, or the error, of the
// general reader.
struct GivenUp {};

class DirectObjectFileReader {
public:
    explicit DirectObjectFileReader(std::span<const std::uint8_t> bytes)
        : p_(bytes.data()), end_(bytes.data() + bytes.size())
    {
        // As in the general reader: ids up to a quarter of the input size may index an
        // array, which then stays within the size of the input.
        ids_.SetDenseLimit(bytes.size() / 4);
        definers_.SetDenseLimit(bytes.size() / 4);
    }

    std::optional<QuadTreeData> Read()
    {
        try {
            return ReadStream();
        } catch (const GivenUp&) {
            return std::nullopt;
        }
    }

private:
    // What an object id stands for: a row of one of the tables, an array or a string.
    enum Tag : std::uint32_t { TagTree, TagScene, TagVector, TagList, TagArray, TagString };
    struct Entry {
        Tag tag;
        std::uint32_t row;
    };
    // How one member of a record class is read: a field of 32 bits (Single or Int32) or
    // a record (its object id, 0 for null) into the row, or skipped.
    enum class Step : std::uint8_t { Field, Record, Skip, SkipRecord };
    struct MemberStep {
        Step step;
        std::uint8_t field;  // Field, Record: the member's place in MembersOf
        std::uint8_t bytes;  // Skip: the size of the primitive
    };
    struct Layout {
        Tag tag;
        std::uint32_t first;  // its steps in steps_
        std::uint32_t count;
        bool packedVector;  // x, y, z as Singles and nothing else: twelve bytes
    };
    struct Slot {
        std::int32_t id;  // 0: a run of nulls
        std::uint32_t nulls;
    };
    struct ArrayRow {
        std::uint32_t first;  // in slots_
        std::uint32_t count;
        std::uint32_t length;
    };

    [[noreturn]] static void GiveUp() { throw GivenUp{}; }
    std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }
    void Need(std::size_t n) const
    {
        if (Remaining() < n) GiveUp();
    }
    std::uint8_t U8()
    {
        Need(1);
        return *p_++;
    }
    std::uint32_t U32()
    {
        Need(4);
        std::uint32_t v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint32_t Count()
    {
        std::int32_t n = I32();
        if (n < 0) GiveUp();
        return static_cast<std::uint32_t>(n);
    }
    // A length-prefixed text, its bytes as they are.
    std::string_view Text()
    {
        std::uint32_t n = 0;
        for (int shift = 0;; shift += 7) {
            if (shift == 35) GiveUp();
            std::uint8_t b = U8();
            if (shift == 28 && b > 0x07) GiveUp();
            n |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        Need(n);
        std::string_view s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    // A text that the general reader keeps byte for byte.
    std::string_view Utf8Text()
    {
        std::string_view s = Text();
        std::size_t i = 0;
        for (std::uint64_t w; s.size() - i >= 8; i += 8) {
            std::memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull) break;
        }
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        if (i < s.size() && !engine::nrbf::IsUtf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}))
            GiveUp();
        return s;
    }

    void Register(std::int32_t id, Tag tag, std::size_t row)
    {
        if (id == 0 || !ids_.Insert(id, static_cast<std::uint32_t>(row) << 3 | tag)) GiveUp();
    }
    Entry Find(std::int32_t id) const
    {
        std::optional<std::uint32_t> e = ids_.Find(id);
        if (!e) GiveUp();
        return {static_cast<Tag>(*e & 7), *e >> 3};
    }
    Entry Find(std::int32_t id, Tag expected) const
    {
        Entry e = Find(id);
        if (e.tag != expected) GiveUp();
        return e;
    }

    QuadTreeData ReadStream()
    {
        // Row numbers and tags share 32 bits.
        if (Remaining() >= (std::size_t{1} << 31)) GiveUp();
        if (U8() != static_cast<std::uint8_t>(RecordType::SerializedStreamHeader)) GiveUp();
        const std::int32_t rootId = I32();
        I32();
        if (I32() != 1 || I32() != 0) GiveUp();
        for (;;) {
            const auto rt = static_cast<RecordType>(U8());
            switch (rt) {
                case RecordType::MessageEnd:
                    return Assemble(rootId);
                case RecordType::BinaryLibrary:
                    Library();
                    break;
                case RecordType::ClassWithId:
                case RecordType::ClassWithMembersAndTypes:
                case RecordType::SystemClassWithMembersAndTypes:
                    Class(rt);
                    break;
                case RecordType::BinaryArray:
                case RecordType::ArraySingleObject:
                    Array(rt);
                    break;
                case RecordType::BinaryObjectString:
                    String();
                    break;
                default:
                    GiveUp();
            }
        }
    }

    void Library()
    {
        std::int32_t id = I32();
        if (id == 0 || HasLibrary(id)) GiveUp();
        Text();
        libraries_.push_back(id);
    }
    bool HasLibrary(std::int32_t id) const
    {
        return std::find(libraries_.begin(), libraries_.end(), id) != libraries_.end();
    }
    void CheckLibrary()
    {
        if (!HasLibrary(I32())) GiveUp();
    }

    std::int32_t String()
    {
        std::int32_t id = I32();
        std::string_view s = Utf8Text();
        Register(id, TagString, strings_.size());
        strings_.push_back(s);
        return id;
    }

    std::uint32_t* Fields(Tag tag, std::uint32_t row)
    {
        switch (tag) {
            case TagTree:
                return trees_[row].data();
            case TagScene:
                return scenes_[row].data();
            case TagVector:
                return vectors_[row].data();
            default:
                return lists_[row].data();
        }
    }
    std::uint32_t NewRow(Tag tag)
    {
        switch (tag) {
            case TagTree:
                trees_.emplace_back();
                return static_cast<std::uint32_t>(trees_.size() - 1);
            case TagScene:
                scenes_.emplace_back();
                return static_cast<std::uint32_t>(scenes_.size() - 1);
            case TagVector:
                vectors_.emplace_back();
                return static_cast<std::uint32_t>(vectors_.size() - 1);
            default:
                lists_.emplace_back();
                return static_cast<std::uint32_t>(lists_.size() - 1);
        }
    }

    std::int32_t Class(RecordType rt)
    {
        const std::int32_t id = I32();
        if (id == 0) GiveUp();
        std::uint32_t li;
        if (rt == RecordType::ClassWithId) {
            li = LayoutOf(I32());
        } else {
            li = Define(rt);
            if (!definers_.Insert(id, li)) GiveUp();
        }
        const Layout layout = layouts_[li];
        if (layout.packedVector && Remaining() >= 12) {
            // The bulk of a road world's records: read whole.
            Register(id, TagVector, vectors_.size());
            std::array<std::uint32_t, 3>& v = vectors_.emplace_back();
            std::memcpy(v.data(), p_, 12);
            p_ += 12;
            return id;
        }
        const std::uint32_t row = NewRow(layout.tag);
        Register(id, layout.tag, row);
        for (std::uint32_t i = 0; i < layout.count; ++i) {
            const MemberStep m = steps_[layout.first + i];
            switch (m.step) {
                case Step::Field:
                    Fields(layout.tag, row)[m.field] = U32();
                    break;
                case Step::Record: {
                    std::int32_t v;
                    if (Remaining() >= 5 && *p_ == static_cast<std::uint8_t>(RecordType::MemberReference)) {
                        // The most common member by far, taken here.
                        std::memcpy(&v, p_ + 1, 4);
                        p_ += 5;
                        if (v == 0) GiveUp();
                        refs_.push_back(v);
                    } else {
                        // Read before the row is looked up: a record written inline may add rows.
                        v = MemberValue();
                    }
                    Fields(layout.tag, row)[m.field] = static_cast<std::uint32_t>(v);
                    break;
                }
                case Step::Skip:
                    Need(m.bytes);
                    p_ += m.bytes;
                    break;
                case Step::SkipRecord:
                    MemberValue();
                    break;
            }
        }
        return id;
    }

    std::uint32_t LayoutOf(std::int32_t metadataId)
    {
        if (metadataId != lastMetadataId_ || metadataId == 0) {
            // Only the record that defined the metadata: a record that reuses metadata may
            // itself be reused by the general reader, not by this one.
            std::optional<std::uint32_t> li = definers_.Find(metadataId);
            if (!li) GiveUp();
            lastMetadataId_ = metadataId;
            lastLayout_ = *li;
        }
        return lastLayout_;
    }

    // The metadata of a class record, checked against the record class of its name.
    std::uint32_t Define(RecordType rt)
    {
        const Kind kind = KindOf(Utf8Text());
        Tag tag;
        switch (kind) {
            case Kind::QuadTreeData:
                tag = TagTree;
                break;
            case Kind::SceneObjectSerializable:
                tag = TagScene;
                break;
            case Kind::Vector3Serializable:
                tag = TagVector;
                break;
            case Kind::ListOfSceneObjects:
                tag = TagList;
                break;
            default:
                GiveUp();
        }
        const std::uint32_t count = Count();
        if (count > Remaining() / 2) GiveUp();
        names_.clear();
        for (std::uint32_t i = 0; i < count; ++i) names_.push_back(Utf8Text());
        Need(count);
        types_.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t b = U8();
            if (b > static_cast<std::uint8_t>(BinaryType::PrimitiveArray)) GiveUp();
            types_.push_back({static_cast<BinaryType>(b), PrimitiveType::None});
        }
        for (MemberDecl& d : types_) {
            switch (d.type) {
                case BinaryType::Primitive:
                case BinaryType::PrimitiveArray:
                    d.primitive = static_cast<PrimitiveType>(U8());
                    if (!engine::nrbf::IsValuePrimitive(d.primitive)) GiveUp();
                    break;
                case BinaryType::SystemClass:
                    Text();
                    break;
                case BinaryType::Class:
                    Text();
                    CheckLibrary();
                    break;
                default:
                    break;
            }
        }
        if (rt == RecordType::ClassWithMembersAndTypes) CheckLibrary();

        Layout layout{tag, static_cast<std::uint32_t>(steps_.size()), count, false};
        for (const MemberDecl& d : types_) {
            if (d.type != BinaryType::Primitive) {
                steps_.push_back({Step::SkipRecord, 0, 0});
            } else {
                const std::size_t size = engine::nrbf::FixedSize(d.primitive);
                if (size == 0) GiveUp();  // Char and Decimal: left to the general reader
                steps_.push_back({Step::Skip, 0, static_cast<std::uint8_t>(size)});
            }
        }
        std::span<const char* const> members = MembersOf(kind);
        for (std::size_t f = 0; f < members.size(); ++f) {
            std::size_t i = 0;
            while (i < count && names_[i] != members[f]) ++i;
            if (i == count) GiveUp();
            const MemberDecl& d = types_[i];
            const bool single = kind == Kind::Vector3Serializable;
            const bool int32 =
                (kind == Kind::SceneObjectSerializable && f == 9) || (kind == Kind::ListOfSceneObjects && f == 1);
            if (single || int32) {
                if (d.type != BinaryType::Primitive ||
                    d.primitive != (single ? PrimitiveType::Single : PrimitiveType::Int32))
                    GiveUp();
                steps_[layout.first + i] = {Step::Field, static_cast<std::uint8_t>(f), 0};
            } else {
                if (d.type == BinaryType::Primitive) GiveUp();
                steps_[layout.first + i] = {Step::Record, static_cast<std::uint8_t>(f), 0};
            }
        }
        if (kind == Kind::Vector3Serializable && count == 3) {
            layout.packedVector = true;
            for (std::uint32_t i = 0; i < 3; ++i)
                layout.packedVector = layout.packedVector && steps_[layout.first + i].field == i;
        }
        layouts_.push_back(layout);
        return static_cast<std::uint32_t>(layouts_.size() - 1);
    }

    // Counts records written inside records, as the general reader limits them.
    struct Nest {
        explicit Nest(DirectObjectFileReader& r) : reader(r)
        {
            if (++reader.depth_ > engine::nrbf::kMaxNesting) GiveUp();
        }
        ~Nest() { --reader.depth_; }
        DirectObjectFileReader& reader;
    };

    // A member written as a record of its own: the object id, or 0 for null.
    std::int32_t MemberValue()
    {
        for (;;) {
            const auto rt = static_cast<RecordType>(U8());
            switch (rt) {
                case RecordType::MemberReference: {
                    std::int32_t id = I32();
                    if (id == 0) GiveUp();
                    refs_.push_back(id);
                    return id;
                }
                case RecordType::ObjectNull:
                    return 0;
                case RecordType::BinaryObjectString:
                    return String();
                case RecordType::BinaryLibrary:
                    Library();
                    continue;
                case RecordType::ClassWithId:
                case RecordType::ClassWithMembersAndTypes:
                case RecordType::SystemClassWithMembersAndTypes: {
                    Nest nest(*this);
                    return Class(rt);
                }
                case RecordType::BinaryArray:
                case RecordType::ArraySingleObject: {
                    Nest nest(*this);
                    return Array(rt);
                }
                default:
                    GiveUp();
            }
        }
    }

    // An array element: a record, or a run of nulls.
    Slot ElementValue(std::uint32_t slotsLeft)
    {
        const std::uint8_t* at = p_;
        const auto rt = static_cast<RecordType>(U8());
        switch (rt) {
            case RecordType::ObjectNull:
                return {0, 1};
            case RecordType::ObjectNullMultiple256:
            case RecordType::ObjectNullMultiple: {
                std::uint32_t n = rt == RecordType::ObjectNullMultiple256 ? U8() : Count();
                if (n == 0 || n > slotsLeft) GiveUp();
                return {0, n};
            }
            default:
                p_ = at;
                std::int32_t id = MemberValue();
                return id == 0 ? Slot{0, 1} : Slot{id, 0};
        }
    }

    std::int32_t Array(RecordType rt)
    {
        const std::int32_t id = I32();
        std::uint32_t length;
        if (rt == RecordType::ArraySingleObject) {
            length = Count();
        } else {
            if (U8() != static_cast<std::uint8_t>(engine::nrbf::BinaryArrayType::Single)) GiveUp();
            if (Count() != 1) GiveUp();  // rank
            length = Count();
            const std::uint8_t b = U8();
            switch (static_cast<BinaryType>(b)) {
                case BinaryType::String:
                case BinaryType::Object:
                case BinaryType::ObjectArray:
                case BinaryType::StringArray:
                    break;
                case BinaryType::PrimitiveArray:
                    if (!engine::nrbf::IsValuePrimitive(static_cast<PrimitiveType>(U8()))) GiveUp();
                    break;
                case BinaryType::SystemClass:
                    Text();
                    break;
                case BinaryType::Class:
                    Text();
                    CheckLibrary();
                    break;
                default:  // primitive elements, or no binary type at all
                    GiveUp();
            }
        }
        const auto row = static_cast<std::uint32_t>(arrays_.size());
        Register(id, TagArray, row);
        arrays_.push_back({0, 0, length});
        // Elements may be records written inline, arrays among them, so they are gathered
        // apart and moved into the slots once complete.
        std::vector<Slot> slots;
        std::uint32_t filled = 0;
        while (filled < length) {
            Slot s = ElementValue(length - filled);
            filled += s.id != 0 ? 1 : s.nulls;
            slots.push_back(s);
        }
        arrays_[row].first = static_cast<std::uint32_t>(slots_.size());
        arrays_[row].count = static_cast<std::uint32_t>(slots.size());
        slots_.insert(slots_.end(), slots.begin(), slots.end());
        return id;
    }

    QuadTreeData Assemble(std::int32_t rootId)
    {
        for (std::int32_t id : refs_) Find(id);
        const std::array<std::uint32_t, 3> tree = trees_[Find(rootId, TagTree).row];
        QuadTreeData data;
        if (tree[0] != 0) {
            const std::array<std::uint32_t, 2> list = lists_[Find(static_cast<std::int32_t>(tree[0]), TagList).row];
            if (list[0] == 0) GiveUp();
            const ArrayRow items = arrays_[Find(static_cast<std::int32_t>(list[0]), TagArray).row];
            const auto size = static_cast<std::int32_t>(list[1]);
            if (size < 0 || static_cast<std::uint32_t>(size) > items.length) GiveUp();
            data.loadObjects.reserve(std::min(static_cast<std::uint32_t>(size), items.count));
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(size); ++i) {
                // Slots before the size are elements one each, unless a null fails here.
                const Slot& s = slots_[items.first + i];
                if (s.id == 0) GiveUp();
                SceneObject(scenes_[Find(s.id, TagScene).row], data.loadObjects.emplace_back());
            }
        }
        data.center = Vector(tree[1]);
        data.size = Vector(tree[2]);
        return data;
    }

    void SceneObject(const std::array<std::uint32_t, 10>& f, SceneObjectSerializable& r) const
    {
        r.center = Vector(f[0]);
        r.size = Vector(f[1]);
        String(f[2], r.m_ResPath);
        r.m_Position = Vector(f[3]);
        r.m_Rotation = Vector(f[4]);
        r.m_Size = Vector(f[5]);
        String(f[6], r.m_sharedMaterialPath);
        String(f[7], r.m_tag);
        String(f[8], r.m_name);
        r.m_value = static_cast<std::int32_t>(f[9]);
    }
    Vector3Serializable Vector(std::uint32_t id) const
    {
        if (id == 0) GiveUp();
        const std::array<std::uint32_t, 3>& v = vectors_[Find(static_cast<std::int32_t>(id), TagVector).row];
        return {std::bit_cast<float>(v[0]), std::bit_cast<float>(v[1]), std::bit_cast<float>(v[2])};
    }
    void String(std::uint32_t id, std::optional<std::string>& out) const
    {
        if (id == 0)
            out.reset();
        else
            out.emplace(strings_[Find(static_cast<std::int32_t>(id), TagString).row]);
    }

    struct MemberDecl {
        BinaryType type;
        PrimitiveType primitive;
    };

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    engine::nrbf::IdMap ids_;       // object id -> row << 3 | tag
    engine::nrbf::IdMap definers_;  // object id of a record that defined metadata -> layout
    std::int32_t lastMetadataId_ = 0;
    std::uint32_t lastLayout_ = 0;
    std::vector<std::int32_t> libraries_;
    std::vector<Layout> layouts_;
    std::vector<MemberStep> steps_;
    std::vector<std::string_view> names_;  // scratch while metadata is read
    std::vector<MemberDecl> types_;        // scratch while metadata is read
    // The tables: each row holds its class's members in the order of MembersOf.
    std::vector<std::array<std::uint32_t, 3>> trees_;
    std::vector<std::array<std::uint32_t, 10>> scenes_;
    std::vector<std::array<std::uint32_t, 3>> vectors_;
    std::vector<std::array<std::uint32_t, 2>> lists_;
    std::vector<ArrayRow> arrays_;
    std::vector<Slot> slots_;
    std::vector<std::string_view> strings_;
    std::vector<std::int32_t> refs_;  // every member reference, to be found at the end
    int depth_ = 0;
};
}  // namespace

QuadTreeData MapQuadTreeData(const Graph& graph)
{
    Mapper map(graph,
               {Kind::QuadTreeData, Kind::ListOfSceneObjects, Kind::SceneObjectSerializable, Kind::Vector3Serializable},
               "a scene object file");
    const Object& root = map.Root(Kind::QuadTreeData);
    QuadTreeData data;
    map.List(root, 0, Kind::ListOfSceneObjects, Kind::SceneObjectSerializable, data.loadObjects,
             [&](SceneObjectSerializable& r, const Object& o) { SceneObject(map, o, r); });
    data.center = map.Vector(root, 1);
    data.size = map.Vector(root, 2);
    return data;
}

QuadTreeData ReadQuadTreeData(std::span<const std::uint8_t> bytes)
{
    if (std::optional<QuadTreeData> data = DirectObjectFileReader(bytes).Read()) return std::move(*data);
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
                 [&](InstantiateDataSerializable& r, const Object& o) { Instantiate(map, o, r); });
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
