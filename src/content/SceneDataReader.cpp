/*
 * Turns serialized streams into scene object and scenery records. ReadQuadTreeData first tries the
 * direct way, in which ReadRows collects flat rows by ObjectFileSchema and RowMapper makes records
 * of them; when either gives nothing, the same bytes are parsed into an object graph, which Mapper
 * checks and maps, throwing with the class or member at fault. Scenery files take the graph way
 * only. Both ways go by the same member lists, and a member's place in its list is the index the
 * mapping functions use.
 */
#include "content/SceneDataReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "engine/core/Errors.h"
#include "engine/io/AtomicFile.h"
#include "engine/nrbf/Reader.h"
#include "engine/nrbf/RowReader.h"

using engine::nrbf::ClassInfo;
using engine::nrbf::FieldKind;
using engine::nrbf::Graph;
using engine::nrbf::Object;
using engine::nrbf::ObjectKind;
using engine::nrbf::PrimitiveType;
using engine::nrbf::RowField;
using engine::nrbf::RowSchema;
using engine::nrbf::RowStream;
using engine::nrbf::SerializationException;
using engine::nrbf::Value;
using engine::nrbf::ValueKind;

namespace {

// The record classes and lists a stream may hold. The lists of kinds given to Mapper never include
// Unknown, so a class of that kind is refused.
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
    // A name without the list prefix or the closing brackets gives an empty view, which KindOf
    // matches with no list kind.
    if (name.substr(0, kListPrefix.size()) != kListPrefix) return {};
    std::string_view rest = name.substr(kListPrefix.size());
    // A comma ends the element when an assembly follows, a bracket when none does: after the
    // prefix, both "TransformSerializable, Game]]" and "TransformSerializable]]" give
    // "TransformSerializable".
    std::size_t end = rest.find_first_of(",]");
    if (end == std::string_view::npos || !name.ends_with("]]")) return {};
    std::string_view element = rest.substr(0, end);
    while (element.ends_with(' ')) element.remove_suffix(1);
    // The view points into name and is good only as long as the text behind name is.
    return element;
}

// Plain names are compared whole and by case, so a record class recorded with a namespace comes
// out as Unknown.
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

// Serves the fault texts, where a list gets a short phrase in place of its long recorded name.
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

// The members each record class is read by, in the order the files give them, with
// what each must hold; the graph mapping and the row reader go by the same lists.
constexpr RowField kQuadTreeMembers[] = {
    {"loadObjects", FieldKind::Record}, {"center", FieldKind::Record}, {"size", FieldKind::Record}};
// The mapping functions use these positions as bare numbers: both SceneObject functions read
// m_ResPath at 2 and m_value at 9, so a change of order here must be made in both.
// FieldKind::Record covers the strings as well as the vectors.
constexpr RowField kSceneObjectMembers[] = {{"center", FieldKind::Record},
                                            {"size", FieldKind::Record},
                                            {"m_ResPath", FieldKind::Record},
                                            {"m_Position", FieldKind::Record},
                                            {"m_Rotation", FieldKind::Record},
                                            {"m_Size", FieldKind::Record},
                                            {"m_sharedMaterialPath", FieldKind::Record},
                                            {"m_tag", FieldKind::Record},
                                            {"m_name", FieldKind::Record},
                                            {"m_value", FieldKind::Int32}};
constexpr RowField kVectorMembers[] = {{"x", FieldKind::Single}, {"y", FieldKind::Single}, {"z", FieldKind::Single}};
// Instantiate reads the list at 0, the two paths at 1 and 2 and the box at 3 and 4.
constexpr RowField kInstantiateMembers[] = {{"m_transforms", FieldKind::Record},
                                            {"m_model_path", FieldKind::Record},
                                            {"m_mat_path", FieldKind::Record},
                                            {"center", FieldKind::Record},
                                            {"size", FieldKind::Record}};
constexpr RowField kTransformMembers[] = {
    {"position", FieldKind::Record}, {"eulerAngles", FieldKind::Record}, {"scale", FieldKind::Record}};
// Shared by the three list kinds. The array in _items can be longer than _size; its slots from
// _size on are spare and are not elements.
constexpr RowField kListMembers[] = {{"_items", FieldKind::Record}, {"_size", FieldKind::Int32}};

// The spans view constant arrays that last as long as the program, so they may be kept, as
// ObjectFileSchema does. Unknown gives an empty span.
std::span<const RowField> MembersOf(Kind k)
{
    switch (k) {
        case Kind::QuadTreeData:
            return kQuadTreeMembers;
        case Kind::SceneObjectSerializable:
            return kSceneObjectMembers;
        case Kind::Vector3Serializable:
            return kVectorMembers;
        case Kind::InstantiateDataSerializable:
            return kInstantiateMembers;
        case Kind::TransformSerializable:
            return kTransformMembers;
        case Kind::ListOfSceneObjects:
        case Kind::ListOfInstantiateData:
        case Kind::ListOfTransforms:
            return kListMembers;
        default:
            return {};
    }
}

// The length of the longest member list, kSceneObjectMembers. Mapper's layout rows have this fixed
// width and are filled without a check against it, so a longer list needs a larger number here.
constexpr std::size_t kMaxMembers = 10;

// Hands out one shared text for the texts that repeat from record to record (the
// templates' paths, the tags): the last text made in each of a few slots chosen by the
// text's hash. The others (the names) are made once each. Every text comes from the
// arena's chunks, and so do the copies handed out, without an atomic step each.
class TextCache {
public:
    TextCache() = default;
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;
    // Each made text goes back to the arena with its chunk's number. This body runs before the
    // members are destroyed, so the arena is still there to take them.
    ~TextCache()
    {
        for (Made& m : made_) arena_.Drop(m.text, m.slot);
    }

    // The number of a made text equal to text, made now if its slot holds another.
    std::uint32_t Intern(std::string_view text)
    {
        // The ends of a text tell the files' paths and names apart well enough.
        std::uint64_t head = 0, tail = 0;
        // A text of 5 bytes fills part of head and leaves the rest zero. One of 12 bytes puts
        // bytes 0 to 7 in head and 4 to 11 in tail. From 17 bytes on the middle is not hashed, and
        // the full comparison below tells such texts apart.
        std::memcpy(&head, text.data(), std::min<std::size_t>(8, text.size()));
        if (text.size() > 8) std::memcpy(&tail, text.data() + text.size() - 8, 8);
        std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
        h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;  // so that the low half depends on every byte too
        // The slot's hash tells most other texts apart without a look at the text made
        // long before (the names pass through every slot).
        Slot& slot = slots_[(h >> 32) % kSlots];
        // The high half has already chosen the slot, so the low half is kept as the check: it can
        // still differ between texts that share a slot.
        const auto check = static_cast<std::uint32_t>(h);
        // The order matters: made is tested for 0 before made - 1 is used as an index, and the
        // full comparison, the costliest, comes last. It cannot be dropped, as different texts can
        // have the same check.
        if (slot.made == 0 || slot.check != check || *made_[slot.made - 1].text != text) {
            SceneText made = arena_.Make(text);
            // Asked before the move below, while made still holds the text.
            const std::uint32_t at = arena_.SlotOf(made);
            made_.push_back({std::move(made), at});
            // The text that loses the slot stays in made_, so the numbers handed out for it remain
            // valid. When it comes again after that, it is made a second time under a new number.
            slot = {check, static_cast<std::uint32_t>(made_.size())};
        }
        return slot.made - 1;
    }
    // Room for this many made texts.
    void Reserve(std::size_t texts) { made_.reserve(texts); }
    SceneText Get(std::uint32_t made) { return arena_.Share(made_[made].text, made_[made].slot); }
    SceneText Get(std::string_view text) { return Get(Intern(text)); }

private:
    static constexpr std::size_t kSlots = 509;
    struct Slot {
        std::uint32_t check;  // the low half of the text's hash
        std::uint32_t made;   // its made text's number + 1, 0 for none
    };
    struct Made {
        SceneText text;
        std::uint32_t slot;  // its chunk's in the arena
    };
    SceneTextArena arena_;
    std::vector<Made> made_;
    std::array<Slot, kSlots> slots_{};
};

// Checks an object graph against the record classes a file may hold and reads typed members from
// it. The constructor settles once per class what kind it is and where its expected members lie,
// so that a later read takes only index steps. The graph is kept by reference and must outlive the
// mapper.
class Mapper {
public:
    Mapper(const Graph& g, std::initializer_list<Kind> allowed, const char* file) : g_(g)
    {
        // Both tables are indexed by class number, the one a class object carries in its info.
        kinds_.resize(g.classes().size(), Kind::Unknown);
        layouts_.resize(g.classes().size());
        for (std::size_t i = 0; i < g.classes().size(); ++i) {
            const ClassInfo& c = g.classes()[i];
            Kind k = KindOf(c.name);
            bool ok = false;
            for (Kind a : allowed) ok = ok || a == k;
            // This goes over all the graph's classes, whether or not a record uses them, so a
            // single foreign class refuses the file.
            if (!ok)
                throw SerializationException("the stream holds class '" + c.name +
                                             "', which is not a record class of " + file);
            kinds_[i] = k;
            // Where each expected member sits in this class's metadata.
            std::span<const RowField> members = MembersOf(k);
            for (std::size_t m = 0; m < members.size(); ++m) {
                // Members are found by name, so the stream may order them differently or have more
                // of them. If a vector class records y, x, z, its layout starts 1, 0, 2 and
                // Member(o, 0) still gives x.
                int at = c.MemberIndex(members[m].name);
                if (at < 0)
                    throw SerializationException("class " + c.name + " has no member '" + members[m].name + "'");
                layouts_[i][m] = static_cast<std::uint32_t>(at);
            }
        }
    }

    const Object& Root(Kind expected) const
    {
        const Object& root = g_.object(*g_.root());
        // The object's kind is tested first, because info is a class number only for a class
        // object.
        if (root.kind != ObjectKind::Class || kinds_[root.info] != expected)
            throw SerializationException(std::string("the root object is not a ") + KindName(expected), root.offset);
        return root;
    }

    // Member m (in MembersOf order) of an object already checked to be of its kind.
    const Value& Member(const Object& o, std::size_t m) const { return g_.slots(o)[layouts_[o.info][m]]; }

    // Follows a reference and insists on the expected kind; null is a fault here, so callers that
    // allow it test for it beforehand. The owner and m serve only the fault text, which names the
    // member that held the reference.
    const Object& ObjectOf(const Value& v, Kind expected, const Object& owner, std::size_t m) const
    {
        if (v.kind == ValueKind::Object) {
            const Object& o = g_.object(v.index);
            if (o.kind == ObjectKind::Class && kinds_[o.info] == expected) return o;
        }
        Fail(owner, m, v.IsNull() ? "is null" : std::string("is not a ") + KindName(expected));
    }

    // A scene object has five vectors, so the slots and the layout are looked up once per vector
    // here, not once per component as calls to Single would do.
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

    // A null string is no fault: it empties out, so that a record can lack a path. A value of
    // another kind throws.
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
    // The same rules for a shared text. The text comes from the cache, which changes as it is
    // asked; hence texts_ is mutable in these const reads.
    void String(const Object& o, std::size_t m, SceneText& out) const
    {
        const Value& v = Member(o, m);
        if (v.IsNull()) {
            out.reset();
            return;
        }
        if (v.kind != ValueKind::String) Fail(o, m, "is not a string");
        out = texts_.Get(g_.str(v.index));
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

    // Appends the first _size slots of the list's array to out and leaves the spare ones unread:
    // with _size 3 and an array of 4, the fourth slot may hold anything. The list itself must
    // already be checked to be of listKind.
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
        // A full array is allowed: for a length of 4, a _size of 4 passes, while 5 and -1 fail.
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
                // Nulls are refused only below _size. The usual run of nulls that fills the spare
                // end of the array is not reached, as the loop has stopped by then.
                if (e.IsNull() || e.kind == ValueKind::NullRun)
                    throw SerializationException(
                        std::string("element ") + std::to_string(i) + " of a " + KindName(listKind) + " is null",
                        items.offset);
            }
            // A slot that holds no object, such as a string, becomes a null pointer and ends in
            // the same fault as an object of the wrong kind.
            const Object* o = e.kind == ValueKind::Object ? &g_.object(e.index) : nullptr;
            if (!o || o->kind != ObjectKind::Class || kinds_[o->info] != elementKind)
                throw SerializationException(std::string("element ") + std::to_string(i) + " of a " +
                                                 KindName(listKind) + " is not a " + KindName(elementKind),
                                             items.offset);
            // The element is appended first and filled in place, so a throw from each leaves a
            // half-filled one at the end of out. The callers build out as a local, which goes with
            // the exception.
            each(out.emplace_back(), *o);
            ++i;
        }
    }

private:
    // Gives a text such as "Vector3Serializable.x is not a Single" together with the object's
    // offset. The object must be of a class, and m must lie within its kind's member list.
    [[noreturn]] void Fail(const Object& o, std::size_t m, const std::string& what) const
    {
        const ClassInfo& c = g_.classOf(o);
        throw SerializationException(c.name + "." + MembersOf(kinds_[o.info])[m].name + " " + what, o.offset);
    }

    const Graph& g_;
    mutable TextCache texts_;
    std::vector<Kind> kinds_;
    // Per class, the stream's slot of each member in MembersOf order; the places past the kind's
    // last member are unused.
    std::vector<std::array<std::uint32_t, kMaxMembers>> layouts_;
};

// Must fill the same fields from the same indices as RowMapper::SceneObject: which of the two maps
// a file depends on whether the direct way accepts it, and the records may not differ by that.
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

// A null transform list leaves the record without placements, and a null path leaves that path
// unset, but a null center or size throws.
void Instantiate(const Mapper& map, const Object& o, InstantiateDataSerializable& r)
{
    map.List(o, 0, Kind::ListOfTransforms, Kind::TransformSerializable, r.m_transforms,
             [&](TransformSerializable& t, const Object& to) { Transform(map, to, t); });
    map.String(o, 1, r.m_model_path);
    map.String(o, 2, r.m_mat_path);
    r.center = map.Vector(o, 3);
    r.size = map.Vector(o, 4);
}

// "object.bin" straight from the stream: the row reader keeps the record classes' rows,
// which are mapped here with the checks of the graph mapping. Anything either refuses
// goes to the graph mapping, which gives the same records or names the fault.
enum ObjectFileTable : std::uint32_t { kTreeTable, kSceneTable, kVectorTable, kListTable };

// The number returned is the position of the class's member list in ObjectFileSchema, so the enum
// and the schema must keep the same order. The scenery classes are not rows of this file and give
// -1.
int ObjectFileTableOf(std::string_view className)
{
    switch (KindOf(className)) {
        case Kind::QuadTreeData:
            return kTreeTable;
        case Kind::SceneObjectSerializable:
            return kSceneTable;
        case Kind::Vector3Serializable:
            return kVectorTable;
        case Kind::ListOfSceneObjects:
            return kListTable;
        default:
            return -1;
    }
}

// Built on the first call and shared from then on. The lists stand in the order of
// ObjectFileTable: tree, scene object, vector, list.
const RowSchema& ObjectFileSchema()
{
    static const RowSchema schema{&ObjectFileTableOf,
                                  {MembersOf(Kind::QuadTreeData), MembersOf(Kind::SceneObjectSerializable),
                                   MembersOf(Kind::Vector3Serializable), MembersOf(Kind::ListOfSceneObjects)}};
    return schema;
}

// Makes a QuadTreeData from collected rows without an object graph. A row is a run of 32-bit
// fields in member order: a reference is unpacked by RowStream::Decode, with 0 for null, and a
// number is held as its bits. The rows are kept by reference and must outlive the mapper.
class RowMapper {
public:
    explicit RowMapper(const RowStream& rows) : r_(rows), interned_(rows.StringCount(), 0)
    {
        // Each string of the stream is interned at most once, so no more texts than this are made
        // and made_ does not grow while mapping.
        texts_.Reserve(rows.StringCount());
    }

    // Only Refused becomes an empty result; any other exception, such as a failed allocation, goes
    // on to the caller.
    std::optional<QuadTreeData> Map() const
    {
        try {
            return MapRoot();
        } catch (const Refused&) {
            return std::nullopt;
        }
    }

private:
    // Carries no reason, because the graph mapping that follows a refusal finds and names the
    // fault itself.
    struct Refused {};

    QuadTreeData MapRoot() const
    {
        const std::uint32_t* tree = RowOf(r_.root(), kTreeTable);
        QuadTreeData data;
        if (tree[0] != 0) {  // a null list reads as an empty one
            const std::uint32_t* list = RowOf(tree[0], kListTable);
            const std::optional<RowStream::Ref> items = RowStream::Decode(list[0]);
            if (!items || items->kind != RowStream::Kind::Array) throw Refused{};
            const RowStream::Array array = r_.ArrayAt(items->index);
            // The field is unsigned, so a _size of -1 arrives as 4294967295; the cast brings the
            // sign back for the test below.
            const auto size = static_cast<std::int32_t>(list[1]);
            if (size < 0 || static_cast<std::uint32_t>(size) > array.length) throw Refused{};
            // Reserves no more than the slots that are there, so a large _size alone cannot claim
            // memory.
            data.loadObjects.reserve(std::min<std::size_t>(static_cast<std::size_t>(size), array.slots.size()));
            // Up to the size every slot is one element, unless it is null, which fails.
            for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
                const RowStream::Slot& e = array.slots[i];
                if (e.ref == 0) throw Refused{};
                SceneObject(RowOf(e.ref, kSceneTable), data.loadObjects.emplace_back());
            }
        }
        data.center = Vector(tree[1]);
        data.size = Vector(tree[2]);
        return data;
    }

    // Fields in the order of kSceneObjectMembers.
    void SceneObject(const std::uint32_t* f, SceneObjectSerializable& r) const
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

    // The table is checked along with the kind because a row's width depends on it: a vector row
    // has three fields and a scene object row ten, so a row of the wrong table would be misread or
    // read past its end.
    const std::uint32_t* RowOf(std::uint32_t field, std::uint32_t table) const
    {
        const std::optional<RowStream::Ref> ref = RowStream::Decode(field);
        if (!ref || ref->kind != RowStream::Kind::Row || ref->table != table) throw Refused{};
        return r_.Row(table, ref->index);
    }
    Vector3Serializable Vector(std::uint32_t field) const
    {
        const std::uint32_t* v = RowOf(field, kVectorTable);
        // The bits are taken over as they are: 0x3F800000 becomes 1.0, where a numeric conversion
        // would give 1065353216.
        return {std::bit_cast<float>(v[0]), std::bit_cast<float>(v[1]), std::bit_cast<float>(v[2])};
    }
    void String(std::uint32_t field, SceneText& out) const
    {
        if (field == 0) {
            out.reset();
            return;
        }
        const std::optional<RowStream::Ref> ref = RowStream::Decode(field);
        if (!ref || ref->kind != RowStream::Kind::String) throw Refused{};
        // A string of the stream is looked up once, however many records refer to it.
        std::uint32_t& made = interned_[ref->index];  // + 1
        // Numbers are stored one higher, so that the zeros the table starts with mean "not looked
        // up yet": made text 0 is kept as 1, and the next line takes the one off again.
        if (made == 0) made = texts_.Intern(r_.StringAt(ref->index)) + 1;
        out = texts_.Get(made - 1);
    }

    const RowStream& r_;
    mutable TextCache texts_;
    mutable std::vector<std::uint32_t> interned_;  // per string of the stream, its made text + 1
};

}  // namespace

// The graph way for a scene object file, which throws where the direct way only refuses. A null
// object list gives no objects; a null center or size is a fault.
QuadTreeData MapQuadTreeData(const Graph& graph)
{
    // The scenery classes are not in this list, so a scenery file passed here fails by class name
    // in the constructor, before its root is looked at.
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

// An empty result says only that the direct way did not apply, not that the bytes are damaged. The
// caller has to try the graph way to find out.
std::optional<QuadTreeData> ReadQuadTreeDataDirect(std::span<const std::uint8_t> bytes)
{
    std::optional<RowStream> rows = engine::nrbf::ReadRows(bytes, ObjectFileSchema());
    if (!rows) return std::nullopt;
    return RowMapper(*rows).Map();
}

QuadTreeData ReadQuadTreeData(std::span<const std::uint8_t> bytes)
{
    // Moved, because returning *data would copy the whole record list.
    if (std::optional<QuadTreeData> data = ReadQuadTreeDataDirect(bytes)) return std::move(*data);
    // Parses the bytes again from the start, so a refused file costs both passes; a damaged one
    // throws from here.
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
    // The root is the list itself and no member of an owner, so Elements is called directly,
    // without the null test that List makes.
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
    // The error code overload does not throw: a path that cannot be examined counts as no file,
    // and so does a directory.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // A file that shrinks while it is read ends the data early: the reader then reports the
    // stream as cut short.
    return engine::ReadWholeFile(path);
}
