/*
 * Looks values up in a flat object graph and builds one by appending to shared pools. Objects and
 * values hold only numbers into those pools, so nothing here links by pointer. A class must be
 * added before its instances, which reserve null slots for SetMember to fill later, while NewArray
 * copies its finished elements at once. Both kinds of object take an id from one counter and end
 * in PushObject, which makes them findable by that id.
 */
#include "engine/nrbf/Graph.h"

namespace engine::nrbf {

std::string_view PrimitiveTypeName(PrimitiveType t)
{
    switch (t) {
        case PrimitiveType::Boolean:
            return "Boolean";
        case PrimitiveType::Byte:
            return "Byte";
        case PrimitiveType::Char:
            return "Char";
        case PrimitiveType::Decimal:
            return "Decimal";
        case PrimitiveType::Double:
            return "Double";
        case PrimitiveType::Int16:
            return "Int16";
        case PrimitiveType::Int32:
            return "Int32";
        case PrimitiveType::Int64:
            return "Int64";
        case PrimitiveType::SByte:
            return "SByte";
        case PrimitiveType::Single:
            return "Single";
        case PrimitiveType::TimeSpan:
            return "TimeSpan";
        case PrimitiveType::DateTime:
            return "DateTime";
        case PrimitiveType::UInt16:
            return "UInt16";
        case PrimitiveType::UInt32:
            return "UInt32";
        case PrimitiveType::UInt64:
            return "UInt64";
        case PrimitiveType::Null:
            return "Null";
        case PrimitiveType::String:
            return "String";
        default:
            return "None";
    }
}

SerializationException::SerializationException(const std::string& message, std::size_t offset)
    : engine::Exception(message + " (at byte offset " + std::to_string(offset) + ")"), offset_(offset)
{
}

SerializationException::SerializationException(const std::string& message) : engine::Exception(message) {}

int ClassInfo::MemberIndex(std::string_view member) const
{
    for (std::size_t i = 0; i < memberNames.size(); ++i)
        if (memberNames[i] == member) return static_cast<int>(i);
    return -1;
}

const std::string* Graph::LibraryName(std::int32_t id) const
{
    for (const Library& l : libraries_)
        if (l.id == id) return &l.name;
    return nullptr;
}

const Value* Graph::Member(const Object& o, std::string_view member) const
{
    if (o.kind != ObjectKind::Class) return nullptr;
    int i = classes_[o.info].MemberIndex(member);
    if (i < 0) return nullptr;
    // The pointer leads into the value pool, so adding an object, which can move the pool, may
    // leave it dangling.
    return &values_[o.first + static_cast<std::uint32_t>(i)];
}

std::string_view Graph::str(std::uint32_t index) const
{
    const TextRef& r = strings_[index];
    // The view points into the shared text and lasts only until the next NewString, which may move
    // that text.
    return std::string_view(text_).substr(r.offset, r.size);
}

std::optional<std::uint32_t> Graph::Find(std::int32_t id) const { return ids_.Find(id); }

std::int32_t Graph::NextId(bool valueType)
{
    // Libraries and objects draw on the same counter: a library, a value-type instance and an
    // array made in that order get 1, -2 and 3.
    std::int32_t id = nextId_++;
    return valueType ? -id : id;
}

std::uint32_t Graph::PushObject(Object o)
{
    auto index = static_cast<std::uint32_t>(objects_.size());
    objects_.push_back(o);
    ids_.Insert(o.id, index);
    return index;
}

std::int32_t Graph::AddLibrary(std::string name)
{
    std::int32_t id = NextId(false);
    libraries_.push_back({id, std::move(name)});
    return id;
}

std::uint32_t Graph::AddClass(ClassInfo info)
{
    classes_.push_back(std::move(info));
    return static_cast<std::uint32_t>(classes_.size() - 1);
}

std::uint32_t Graph::NewClassObject(std::uint32_t classIndex)
{
    const ClassInfo& c = classes_.at(classIndex);
    Object o;
    o.kind = ObjectKind::Class;
    o.id = NextId(c.valueType);
    o.info = classIndex;
    // The new slots begin at the pool's present end, so this must be read before the resize.
    // Default-constructed values make the members null.
    o.first = static_cast<std::uint32_t>(values_.size());
    values_.resize(values_.size() + c.memberNames.size());
    return PushObject(o);
}

void Graph::SetMember(std::uint32_t object, std::size_t member, Value v)
{
    const Object& o = objects_.at(object);
    // Objects' slots lie side by side, so the range check keeps a write inside its own: with first
    // 10 and three members, member 3 would land in slot 13, past the object's end.
    if (o.kind != ObjectKind::Class || member >= SlotCount(o))
        throw engine::ArgumentException("no member " + std::to_string(member) + " on that object");
    values_[o.first + member] = v;
}

std::uint32_t Graph::NewArray(ArrayInfo info, std::span<const Value> elements)
{
    // Counts logical elements, not stored slots. One value followed by Nulls(5) makes 6, which
    // fits lengths {2, 3}; the array then has length 6 but slots 2.
    std::uint64_t slots = 0;
    info.hasNullRuns = false;
    for (const Value& v : elements) {
        slots += v.RunLength();
        if (v.kind == ValueKind::NullRun) info.hasNullRuns = true;
    }
    if (info.lengths.empty()) info.lengths.push_back(static_cast<std::int32_t>(slots));
    std::uint64_t product = 1;
    for (std::int32_t n : info.lengths) product *= static_cast<std::uint64_t>(n < 0 ? 0 : n);
    // Thrown before an id is taken or a pool grows, so a failed call leaves the graph as it was.
    if (product != slots) throw engine::ArgumentException("the array's lengths do not match its elements");
    info.length = slots;
    Object o;
    o.kind = ObjectKind::Array;
    o.id = NextId(false);
    o.info = static_cast<std::uint32_t>(arrays_.size());
    o.first = static_cast<std::uint32_t>(values_.size());
    info.slots = static_cast<std::uint32_t>(elements.size());
    arrays_.push_back(std::move(info));
    values_.insert(values_.end(), elements.begin(), elements.end());
    return PushObject(o);
}

Value Graph::NewString(std::string_view text)
{
    strings_.push_back({text_.size(), text.size()});
    text_.append(text);
    return {ValueKind::String, PrimitiveType::None, 0, static_cast<std::uint32_t>(strings_.size() - 1)};
}

Value Graph::NewWide(PrimitiveType type, std::uint64_t bits)
{
    // A narrower primitive carries its bits in the index itself, so one stored here would read
    // back as its position in wide_.
    if (!IsWide(type)) throw engine::ArgumentException("not a primitive of 64 bits");
    wide_.push_back(bits);
    return Value::Prim(type, static_cast<std::uint32_t>(wide_.size() - 1));
}

}  // namespace engine::nrbf
