#pragma once
// An object graph of the binary formatter's stream format, as data: class instances with
// their metadata, arrays, strings and primitive values, linked by object index. Nothing in
// here creates an object of a recorded class; mapping a graph onto real types is up to
// the code that knows them.
//
// The graph is flat for speed: all member and element values live in one pool and every
// object owns a range of it; strings live in one text arena.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/nrbf/IdMap.h"
#include "engine/nrbf/Records.h"

namespace engine::nrbf {

struct MemberType {
    BinaryType type = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::None;  // Primitive and PrimitiveArray
    std::string className;                          // SystemClass and Class
    std::int32_t libraryId = 0;                     // Class

    static MemberType Primitive(PrimitiveType t) { return {BinaryType::Primitive, t, {}, 0}; }
    static MemberType String() { return {BinaryType::String, PrimitiveType::None, {}, 0}; }
    static MemberType Object() { return {BinaryType::Object, PrimitiveType::None, {}, 0}; }
    static MemberType SystemClass(std::string name) { return {BinaryType::SystemClass, {}, std::move(name), 0}; }
    static MemberType Class(std::string name, std::int32_t library)
    {
        return {BinaryType::Class, PrimitiveType::None, std::move(name), library};
    }
};

struct ClassInfo {
    std::string name;            // as recorded, namespace included
    bool system = false;         // a class of the core library (no library record)
    std::int32_t libraryId = 0;  // the library record's id, for the other classes
    bool hasMemberTypes = true;  // false for the record kinds that omit member types
    bool valueType = false;      // written inline, with a negative object id
    std::vector<std::string> memberNames;
    std::vector<MemberType> memberTypes;  // parallel to memberNames when hasMemberTypes

    // The position of the first member of that name, or -1.
    int MemberIndex(std::string_view member) const;
};

struct ArrayInfo {
    BinaryArrayType shape = BinaryArrayType::Single;
    std::vector<std::int32_t> lengths;      // one per rank
    std::vector<std::int32_t> lowerBounds;  // empty unless the shape has offsets
    MemberType element;
    std::uint64_t length = 0;  // number of elements, all ranks together
    std::uint32_t slots = 0;   // number of stored slots (runs of nulls fold into one)
    bool hasNullRuns = false;  // some stored slots stand for runs of nulls
};

enum class ValueKind : std::uint8_t {
    Null,
    Primitive,
    String,     // index: string number
    Object,     // index: object number
    NullRun,    // only in array slots: index consecutive null elements
    Reference,  // only while reading: index holds the object id
};

// The primitive kinds of 64 bits, whose payload lives in the graph (Graph::Bits).
constexpr bool IsWide(PrimitiveType t)
{
    return t == PrimitiveType::Int64 || t == PrimitiveType::UInt64 || t == PrimitiveType::Double ||
           t == PrimitiveType::TimeSpan || t == PrimitiveType::DateTime;
}

// One member or element: eight bytes, as streams hold millions of them.
struct Value {
    ValueKind kind = ValueKind::Null;
    PrimitiveType type = PrimitiveType::None;
    std::uint16_t spare = 0;
    // String: string number. Object: object number. NullRun: how many nulls. A primitive
    // of up to 32 bits: its bits (Char: the code point). A 64-bit primitive: its number
    // among the graph's wide values. Decimal: the string number of its text.
    std::uint32_t index = 0;

    static Value Null() { return {}; }
    static Value Prim(PrimitiveType t, std::uint32_t bits) { return {ValueKind::Primitive, t, 0, bits}; }
    static Value Boolean(bool v) { return Prim(PrimitiveType::Boolean, v ? 1 : 0); }
    static Value Int32(std::int32_t v) { return Prim(PrimitiveType::Int32, static_cast<std::uint32_t>(v)); }
    static Value Single(float v) { return Prim(PrimitiveType::Single, std::bit_cast<std::uint32_t>(v)); }
    static Value ObjectRef(std::uint32_t object) { return {ValueKind::Object, PrimitiveType::None, 0, object}; }
    static Value Nulls(std::uint32_t count) { return {ValueKind::NullRun, PrimitiveType::None, 0, count}; }

    bool IsNull() const { return kind == ValueKind::Null; }
    bool Is(PrimitiveType t) const { return kind == ValueKind::Primitive && type == t; }
    bool AsBoolean() const { return index != 0; }
    // A primitive of up to 32 bits, signed kinds sign-extended.
    std::int32_t AsInt32() const
    {
        if (type == PrimitiveType::SByte) return static_cast<std::int8_t>(index);
        if (type == PrimitiveType::Int16) return static_cast<std::int16_t>(index);
        return static_cast<std::int32_t>(index);
    }
    float AsSingle() const { return std::bit_cast<float>(index); }
    // NullRun: how many nulls the slot stands for.
    std::uint64_t RunLength() const { return kind == ValueKind::NullRun ? index : 1; }
};

enum class ObjectKind : std::uint32_t { Class, Array, String };

struct Object {
    std::int32_t id = 0;  // the object id in the stream
    ObjectKind kind : 2 = ObjectKind::Class;
    std::uint32_t info : 30 = 0;  // class number, array number or string number
    std::uint32_t first = 0;      // the object's first slot in the value pool
    std::uint32_t offset = 0;     // where its record starts in the stream
};

struct Library {
    std::int32_t id = 0;
    std::string name;
};

class Graph {
public:
    // Reading.
    std::optional<std::uint32_t> root() const { return root_; }
    std::size_t objectCount() const { return objects_.size(); }
    const Object& object(std::uint32_t index) const { return objects_[index]; }
    std::span<const ClassInfo> classes() const { return classes_; }
    const ClassInfo& classOf(const Object& o) const { return classes_[o.info]; }
    const ArrayInfo& arrayOf(const Object& o) const { return arrays_[o.info]; }
    std::span<const Library> libraries() const { return libraries_; }
    // The name of the library record with that id, or null when there is none.
    const std::string* LibraryName(std::int32_t id) const;
    // The object's stored slots: its members in metadata order, or its elements (runs of
    // nulls in an array may be folded into one NullRun slot).
    std::span<const Value> slots(const Object& o) const { return {values_.data() + o.first, SlotCount(o)}; }
    std::uint32_t SlotCount(const Object& o) const
    {
        switch (o.kind) {
            case ObjectKind::Class:
                return static_cast<std::uint32_t>(classes_[o.info].memberNames.size());
            case ObjectKind::Array:
                return arrays_[o.info].slots;
            default:
                return 0;
        }
    }
    // The payload of a primitive widened to 64 bits: signed kinds sign-extended, Single
    // and Double by their bits as they are (Single in the low 32).
    std::uint64_t Bits(const Value& v) const
    {
        if (IsWide(v.type)) return wide_[v.index];
        if (v.type == PrimitiveType::SByte || v.type == PrimitiveType::Int16 || v.type == PrimitiveType::Int32)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(v.AsInt32()));
        return v.index;
    }
    std::int64_t Int64(const Value& v) const { return static_cast<std::int64_t>(Bits(v)); }
    std::uint64_t UInt64(const Value& v) const { return Bits(v); }
    double Double(const Value& v) const
    {
        return v.type == PrimitiveType::Single ? v.AsSingle() : std::bit_cast<double>(Bits(v));
    }
    // DateTime: 62 bits of ticks and 2 bits of kind (0 unspecified, 1 UTC, 2 local).
    std::int64_t Ticks(const Value& v) const
    {
        std::uint64_t b = Bits(v);
        return static_cast<std::int64_t>(v.type == PrimitiveType::DateTime ? b & 0x3FFFFFFFFFFFFFFFull : b);
    }
    int DateTimeKind(const Value& v) const { return static_cast<int>(Bits(v) >> 62); }
    std::string_view DecimalText(const Value& v) const { return str(v.index); }
    // The value of a member by name, or null when the class has no member of that name.
    const Value* Member(const Object& o, std::string_view member) const;
    std::string_view str(std::uint32_t index) const;
    std::string_view StringOf(const Object& o) const { return str(o.info); }
    // The object recorded under an id.
    std::optional<std::uint32_t> Find(std::int32_t id) const;
    // How many bytes of the input the stream took, up to and with its message end.
    std::size_t bytesRead() const { return bytesRead_; }

    // Building (for writers and tests). Ids are given out one by one from 1; the writer
    // gives the stream its own ids anyway.
    std::int32_t AddLibrary(std::string name);
    std::uint32_t AddClass(ClassInfo info);
    // A new instance of a class, its members all null.
    std::uint32_t NewClassObject(std::uint32_t classIndex);
    void SetMember(std::uint32_t object, std::size_t member, Value v);
    std::uint32_t NewArray(ArrayInfo info, std::span<const Value> elements);
    // A string value (not an object of its own: the writer shares equal strings).
    Value NewString(std::string_view text);
    // A primitive of 64 bits.
    Value NewWide(PrimitiveType type, std::uint64_t bits);
    Value NewInt64(std::int64_t v) { return NewWide(PrimitiveType::Int64, static_cast<std::uint64_t>(v)); }
    Value NewDouble(double v) { return NewWide(PrimitiveType::Double, std::bit_cast<std::uint64_t>(v)); }
    void SetRoot(std::uint32_t object) { root_ = object; }

private:
    friend class Parser;
    struct TextRef {
        std::size_t offset;
        std::size_t size;
    };
    std::int32_t NextId(bool valueType);
    std::uint32_t PushObject(Object o);

    std::vector<Object> objects_;
    std::vector<ClassInfo> classes_;
    std::vector<ArrayInfo> arrays_;
    std::vector<Library> libraries_;
    std::vector<Value> values_;
    std::vector<std::uint64_t> wide_;
    std::string text_;
    std::vector<TextRef> strings_;
    IdMap ids_;
    std::optional<std::uint32_t> root_;
    std::size_t bytesRead_ = 0;
    std::int32_t nextId_ = 1;
};

}  // namespace engine::nrbf
