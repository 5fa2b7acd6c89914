#pragma once
// The record vocabulary of the .NET binary formatter's stream format (MS-NRBF): record
// kinds, member type kinds, primitive kinds and array shapes, with the byte values the
// format gives them. Shared by the reader (engine) and the writer (pipeline).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Errors.h"

namespace engine::nrbf {

enum class RecordType : std::uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
    MethodCall = 21,
    MethodReturn = 22,
};

// How a member or array element is typed in the metadata.
enum class BinaryType : std::uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
    None = 0,  // not a primitive
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

enum class BinaryArrayType : std::uint8_t {
    Single = 0,
    Jagged = 1,
    Rectangular = 2,
    SingleOffset = 3,
    JaggedOffset = 4,
    RectangularOffset = 5,
};

// The primitive kinds a value may carry (Null and String are record markers, not values).
constexpr bool IsValuePrimitive(PrimitiveType t)
{
    auto v = static_cast<std::uint8_t>(t);
    return v >= 1 && v <= 16 && v != 4;
}

// Bytes a primitive takes on the wire; 0 for the variable-length ones (Char is 1 to 4
// bytes of UTF-8, Decimal a length-prefixed text).
constexpr std::size_t FixedSize(PrimitiveType t)
{
    switch (t) {
        case PrimitiveType::Boolean:
        case PrimitiveType::Byte:
        case PrimitiveType::SByte:
            return 1;
        case PrimitiveType::Int16:
        case PrimitiveType::UInt16:
            return 2;
        case PrimitiveType::Int32:
        case PrimitiveType::UInt32:
        case PrimitiveType::Single:
            return 4;
        case PrimitiveType::Int64:
        case PrimitiveType::UInt64:
        case PrimitiveType::Double:
        case PrimitiveType::TimeSpan:
        case PrimitiveType::DateTime:
            return 8;
        default:
            return 0;
    }
}

// The smallest number of bytes one value of the kind can take: what bounds the length
// of a primitive array by the bytes left.
constexpr std::size_t MinimumSize(PrimitiveType t)
{
    if (t == PrimitiveType::Char) return 1;
    if (t == PrimitiveType::Decimal) return 2;  // a length byte and at least one digit
    return FixedSize(t);
}

std::string_view PrimitiveTypeName(PrimitiveType t);

// A stream the reader cannot accept, or a graph that does not have the shape a mapping
// expects. The message names the fault and, where there is one, the byte offset.
class SerializationException : public engine::Exception {
public:
    SerializationException(const std::string& message, std::size_t offset);
    explicit SerializationException(const std::string& message);
    // The offset of the fault in the stream, or npos when the fault is not tied to one.
    std::size_t offset() const { return offset_; }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::size_t offset_ = npos;
};

}  // namespace engine::nrbf
