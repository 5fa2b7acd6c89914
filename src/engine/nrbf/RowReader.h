#pragma once
// Reads a stream of the binary formatter's format whose classes the caller knows, into
// rows: for each instance of a known class one row of 32-bit fields, the members the
// caller asked for by name. Strings are kept as views into the input and arrays as their
// slots. A member that is a record refers to its value, which the stream may write after
// the reference; once the whole stream is read, every such field refers to the object
// itself (see RowStream::Decode).
//
// For callers that map a stream onto their own record types and need neither the whole
// object graph nor its cost. The reader takes the record kinds that writers of such
// streams produce and nothing else: on any other record kind, a class the caller does
// not know, a member missing or declared otherwise than asked, text that is not UTF-8,
// or any fault of the stream, it gives the stream up and returns nothing. The caller
// then reads the stream with ReadGraph, which reads every stream and names every fault.
// A stream that ReadGraph refuses is always given up, so the two ways never disagree
// about whether a stream is valid; allocations stay within what the input's bytes back.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/nrbf/Records.h"

namespace engine::nrbf {

// A member that the rows of a class keep. A Single or Int32 member must be declared as
// that primitive (the field holds its bits); a Record member as anything but a
// primitive (the field refers to its value, see RowStream::Decode).
enum class FieldKind : std::uint8_t { Single, Int32, Record };

struct RowField {
    const char* name;
    FieldKind kind;
};

// The classes a caller knows: classify gives the table of a class by its recorded name
// (namespace and all), or -1 for a class it does not know.
struct RowSchema {
    static constexpr std::size_t kMaxTables = 6;
    int (*classify)(std::string_view className) = nullptr;
    // Per table, the fields of its rows in order.
    std::vector<std::span<const RowField>> tables;
};

class RowStream {
public:
    enum class Kind : std::uint8_t { Row, Array, String };
    struct Ref {
        Kind kind;
        std::uint32_t table;  // Row: the class's table
        std::uint32_t index;  // the row, array or string number
    };
    struct Slot {
        std::uint32_t ref;    // the element, as a record field refers to it; 0 for nulls
        std::uint32_t nulls;  // how many nulls the slot stands for (ref 0)
    };
    struct Array {
        std::uint32_t length;         // elements, runs of nulls unfolded
        std::span<const Slot> slots;  // runs of nulls folded
    };

    // The object that a record field or a slot refers to, or nothing for null.
    static std::optional<Ref> Decode(std::uint32_t field)
    {
        if (field == 0) return std::nullopt;
        const std::uint32_t tag = (field - 1) & 7;
        const std::uint32_t index = (field - 1) >> 3;
        if (tag == kArrayTag) return Ref{Kind::Array, 0, index};
        if (tag == kStringTag) return Ref{Kind::String, 0, index};
        return Ref{Kind::Row, tag, index};
    }
    // The root object, as a record field would refer to it.
    std::uint32_t root() const { return root_; }
    // The fields of a row, in the order of its table's fields.
    const std::uint32_t* Row(std::uint32_t table, std::uint32_t row) const { return tables_[table].At(row); }
    std::uint32_t RowCount(std::uint32_t table) const { return tables_[table].rows; }
    Array ArrayAt(std::uint32_t index) const
    {
        const ArrayRow& a = arrays_[index];
        return {a.length, std::span<const Slot>(slots_).subspan(a.first, a.count)};
    }
    std::string_view StringAt(std::uint32_t index) const { return strings_[index]; }
    std::uint32_t StringCount() const { return static_cast<std::uint32_t>(strings_.size()); }

private:
    friend class RowParser;
    static constexpr std::uint32_t kArrayTag = 6;
    static constexpr std::uint32_t kStringTag = 7;
    struct Table {
        static constexpr int kBlockBits = 10;
        std::uint32_t stride = 0;
        std::uint32_t rows = 0;
        std::uint32_t capacity = 0;  // rows
        // The rows in blocks of 1,024, so that a large table grows without moving (and
        // touching again) the rows it has; only the first grows to its size by doubling.
        // Not zeroed: every field of a row is written when the row is read.
        std::vector<std::unique_ptr<std::uint32_t[]>> blocks;

        std::uint32_t* At(std::uint32_t row) const
        {
            constexpr std::uint32_t kMask = (std::uint32_t{1} << kBlockBits) - 1;
            return blocks[row >> kBlockBits].get() + static_cast<std::size_t>(row & kMask) * stride;
        }
    };
    struct ArrayRow {
        std::uint32_t first;  // in slots_
        std::uint32_t count;
        std::uint32_t length;
    };

    // A field refers to an object by index << 3 | tag, + 1; the tag is a table,
    // kArrayTag or kStringTag.
    std::uint32_t root_ = 0;
    std::vector<Table> tables_;
    std::vector<ArrayRow> arrays_;
    std::vector<Slot> slots_;
    std::vector<std::string_view> strings_;
};

// Reads the stream up to and with its message end, or gives it up. The strings of the
// result are views into bytes, which must outlive it.
std::optional<RowStream> ReadRows(std::span<const std::uint8_t> bytes, const RowSchema& schema);

}  // namespace engine::nrbf
