#include "engine/nrbf/RowReader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/Errors.h"
#include "engine/nrbf/IdMap.h"
#include "engine/nrbf/Reader.h"

namespace engine::nrbf {

namespace {

// Thrown to give a stream up; caught at the top.
struct GivenUp {};

[[noreturn]] void GiveUp() { throw GivenUp{}; }

}  // namespace

class RowParser {
public:
    RowParser(std::span<const std::uint8_t> bytes, const RowSchema& schema, RowStream& out)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), schema_(schema), s_(out)
    {
        if (!schema.classify || schema.tables.size() > RowSchema::kMaxTables)
            throw engine::ArgumentException("a row schema needs a classifier and at most " +
                                            std::to_string(RowSchema::kMaxTables) + " tables");
        s_.tables_.resize(schema.tables.size());
        for (std::size_t t = 0; t < schema.tables.size(); ++t) {
            if (schema.tables[t].size() > 255) throw engine::ArgumentException("a row schema table of over 255 fields");
            s_.tables_[t].stride = static_cast<std::uint32_t>(schema.tables[t].size());
        }
        // As in the general reader: ids up to a quarter of the input size may index an
        // array, which then stays within the size of the input.
        ids_.SetDenseLimit(bytes.size() / 4);
        definers_.SetDenseLimit(bytes.size() / 4);
    }

    bool Run()
    {
        try {
            ReadStream();
            return true;
        } catch (const GivenUp&) {
            return false;
        }
    }

private:
    // How one member of a class is read: a 32-bit field (Single or Int32) or a record
    // (its object id) into the row, or read past.
    enum class Step : std::uint8_t { Field, Record, Skip, SkipRecord };
    struct MemberStep {
        Step step;
        std::uint8_t field;  // Field, Record: the field of the row
        std::uint8_t bytes;  // Skip: the size of the primitive
    };
    struct Layout {
        std::uint32_t table;
        std::uint32_t first;  // its steps in steps_
        std::uint32_t count;
        bool packed;  // exactly the row's fields, all primitives, in order: one copy
    };
    struct MemberDecl {
        BinaryType type;
        PrimitiveType primitive;
    };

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
    // A length-prefixed text, its bytes as they are; the prefix as the general reader
    // takes it (at most 5 bytes, at most 2^31 - 1).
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
    // A text that the general reader keeps byte for byte (it replaces what is not UTF-8).
    std::string_view Utf8Text()
    {
        std::string_view s = Text();
        std::size_t i = 0;
        for (std::uint64_t w; s.size() - i >= 8; i += 8) {
            std::memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull) break;
        }
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        if (i < s.size() && !IsUtf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()})) GiveUp();
        return s;
    }

    void Register(std::int32_t id, std::uint32_t tag, std::size_t index)
    {
        if (id == 0 || !ids_.Insert(id, static_cast<std::uint32_t>(index) << 3 | tag)) GiveUp();
    }

    void ReadStream()
    {
        // Object numbers and tags share 32 bits.
        if (Remaining() >= (std::size_t{1} << 31)) GiveUp();
        if (U8() != static_cast<std::uint8_t>(RecordType::SerializedStreamHeader)) GiveUp();
        const std::int32_t rootId = I32();
        I32();  // header id
        if (I32() != 1 || I32() != 0) GiveUp();
        for (;;) {
            const auto rt = static_cast<RecordType>(U8());
            switch (rt) {
                case RecordType::MessageEnd:
                    Resolve(rootId);
                    return;
                case RecordType::BinaryLibrary:
                    Library();
                    break;
                case RecordType::ClassWithId:
                    if (!PackedRecord()) Class(rt);
                    break;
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

    // The bulk of most streams (vectors and the like), taken here without the general
    // steps of Class: a record of the packed metadata read last, of two to four fields.
    // False, having read nothing, for any other record.
    bool PackedRecord()
    {
        if (Remaining() < 8) return false;
        std::int32_t id, metadataId;
        std::memcpy(&id, p_, 4);
        std::memcpy(&metadataId, p_ + 4, 4);
        if (metadataId != lastMetadataId_ || metadataId == 0 || id == 0) return false;
        const Layout& layout = layouts_[lastLayout_];
        const std::size_t bytes = 4 * std::size_t{layout.count};
        if (!layout.packed || layout.count < 2 || layout.count > 4 || Remaining() - 8 < bytes) return false;
        const std::uint32_t table = layout.table;
        const std::uint8_t* in = p_ + 8;
        const std::uint32_t row = NewRow(table);
        Register(id, table, row);
        std::uint32_t* fields = Fields(table, row);
        // Two copies of two fields that may overlap in the middle.
        std::memcpy(fields, in, 8);
        std::memcpy(fields + (bytes / 4 - 2), in + bytes - 8, 8);
        p_ = in + bytes;
        return true;
    }

    // Every reference must be to an object of the stream, as for the general reader;
    // the fields and slots that hold ids from here on refer to the objects themselves.
    std::uint32_t RefOf(std::uint32_t id) const
    {
        std::optional<std::uint32_t> e = ids_.Find(static_cast<std::int32_t>(id));
        if (!e) GiveUp();
        return *e + 1;
    }
    void Resolve(std::int32_t rootId)
    {
        for (std::size_t t = 0; t < s_.tables_.size(); ++t) {
            records_.clear();
            const std::span<const RowField> fields = schema_.tables[t];
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (fields[f].kind == FieldKind::Record) records_.push_back(static_cast<std::uint32_t>(f));
            if (records_.empty()) continue;
            RowStream::Table& table = s_.tables_[t];
            for (std::uint32_t r = 0; r < table.rows; ++r) {
                std::uint32_t* row = table.At(r);
                for (std::uint32_t f : records_)
                    if (row[f] != 0) row[f] = RefOf(row[f]);
            }
        }
        for (RowStream::Slot& slot : s_.slots_)
            if (slot.ref != 0) slot.ref = RefOf(slot.ref);
        for (std::int32_t id : skipped_) RefOf(static_cast<std::uint32_t>(id));
        s_.root_ = RefOf(static_cast<std::uint32_t>(rootId));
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
        Register(id, RowStream::kStringTag, s_.strings_.size());
        s_.strings_.push_back(s);
        return id;
    }

    std::uint32_t NewRow(std::uint32_t table)
    {
        RowStream::Table& t = s_.tables_[table];
        if (t.rows == t.capacity) Grow(t);
        return t.rows++;
    }
    // Out of line, so that NewRow stays small enough to inline.
    [[gnu::noinline]] static void Grow(RowStream::Table& t)
    {
        constexpr std::uint32_t kBlock = std::uint32_t{1} << RowStream::Table::kBlockBits;
        if (t.capacity < kBlock) {
            // The first block grows by doubling, as far as the rows the stream has backed.
            const std::uint32_t capacity = std::max<std::uint32_t>(16, 2 * t.capacity);
            auto first = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{capacity} * t.stride);
            if (t.rows != 0) std::memcpy(first.get(), t.blocks[0].get(), std::size_t{t.rows} * t.stride * 4);
            if (t.blocks.empty())
                t.blocks.push_back(std::move(first));
            else
                t.blocks[0] = std::move(first);
            t.capacity = capacity;
        } else {
            t.blocks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{t.stride} * kBlock));
            t.capacity += kBlock;
        }
    }
    std::uint32_t* Fields(std::uint32_t table, std::uint32_t row) { return s_.tables_[table].At(row); }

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
        const std::uint32_t row = NewRow(layout.table);
        Register(id, layout.table, row);
        // Rows stay where they are while records written inline add rows.
        std::uint32_t* const fields = Fields(layout.table, row);
        if (layout.packed) {
            Need(4 * std::size_t{layout.count});
            for (std::uint32_t i = 0; i < layout.count; ++i) std::memcpy(fields + i, p_ + 4 * i, 4);
            p_ += 4 * std::size_t{layout.count};
            return id;
        }
        // The steps move when a record written inline defines metadata.
        const MemberStep* steps = steps_.data() + layout.first;
        for (std::uint32_t i = 0; i < layout.count; ++i) {
            const MemberStep m = steps[i];
            switch (m.step) {
                case Step::Field:
                    fields[m.field] = U32();
                    break;
                case Step::Record: {
                    const std::uint8_t* p = p_;
                    std::int32_t v;
                    if (end_ - p >= 5 && *p == static_cast<std::uint8_t>(RecordType::MemberReference)) {
                        // The most common member by far, taken here.
                        std::memcpy(&v, p + 1, 4);
                        p_ = p + 5;
                        if (v == 0) GiveUp();
                    } else {
                        v = MemberValue();
                        steps = steps_.data() + layout.first;
                    }
                    fields[m.field] = static_cast<std::uint32_t>(v);
                    break;
                }
                case Step::Skip:
                    Need(m.bytes);
                    p_ += m.bytes;
                    break;
                case Step::SkipRecord:
                    // Kept only to be found at the end: a member the caller does not read
                    // may still refer to an object the stream lacks.
                    if (std::int32_t v = MemberValue(); v != 0) skipped_.push_back(v);
                    steps = steps_.data() + layout.first;
                    break;
            }
        }
        return id;
    }

    std::uint32_t LayoutOf(std::int32_t metadataId)
    {
        if (metadataId != lastMetadataId_ || metadataId == 0) {
            // Only the record that defined the metadata: the general reader also lets a
            // record reuse the metadata of one that itself reused it; such streams are
            // left to it.
            std::optional<std::uint32_t> li = definers_.Find(metadataId);
            if (!li) GiveUp();
            lastMetadataId_ = metadataId;
            lastLayout_ = *li;
        }
        return lastLayout_;
    }

    // The metadata of a class record, matched against the fields the caller wants.
    std::uint32_t Define(RecordType rt)
    {
        const int table = schema_.classify(Utf8Text());
        if (table < 0 || static_cast<std::size_t>(table) >= schema_.tables.size()) GiveUp();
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
                    if (!IsValuePrimitive(d.primitive)) GiveUp();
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

        Layout layout{static_cast<std::uint32_t>(table), static_cast<std::uint32_t>(steps_.size()), count, false};
        for (const MemberDecl& d : types_) {
            if (d.type != BinaryType::Primitive) {
                steps_.push_back({Step::SkipRecord, 0, 0});
            } else {
                const std::size_t size = FixedSize(d.primitive);
                if (size == 0) GiveUp();  // Char and Decimal: left to the general reader
                steps_.push_back({Step::Skip, 0, static_cast<std::uint8_t>(size)});
            }
        }
        // Each field takes the first member of its name, as a lookup by name would.
        const std::span<const RowField> fields = schema_.tables[static_cast<std::size_t>(table)];
        for (std::size_t f = 0; f < fields.size(); ++f) {
            std::size_t i = 0;
            while (i < count && names_[i] != fields[f].name) ++i;
            if (i == count) GiveUp();
            const MemberDecl& d = types_[i];
            MemberStep& step = steps_[layout.first + i];
            if (step.step == Step::Field || step.step == Step::Record) GiveUp();  // two fields of one name
            if (fields[f].kind == FieldKind::Record) {
                if (d.type == BinaryType::Primitive) GiveUp();
                step = {Step::Record, static_cast<std::uint8_t>(f), 0};
            } else {
                const PrimitiveType want =
                    fields[f].kind == FieldKind::Single ? PrimitiveType::Single : PrimitiveType::Int32;
                if (d.type != BinaryType::Primitive || d.primitive != want) GiveUp();
                step = {Step::Field, static_cast<std::uint8_t>(f), 0};
            }
        }
        layout.packed = count == fields.size();
        for (std::uint32_t i = 0; i < count && layout.packed; ++i)
            layout.packed = steps_[layout.first + i].step == Step::Field && steps_[layout.first + i].field == i;
        layouts_.push_back(layout);
        return static_cast<std::uint32_t>(layouts_.size() - 1);
    }

    // Counts records written inside records, as the general reader limits them.
    struct Nest {
        explicit Nest(RowParser& p) : parser(p)
        {
            if (++parser.depth_ > kMaxNesting) GiveUp();
        }
        ~Nest() { --parser.depth_; }
        RowParser& parser;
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
                default:  // among them runs of nulls, which no member may be
                    GiveUp();
            }
        }
    }

    // An array element: a record, or a run of nulls.
    RowStream::Slot ElementValue(std::uint32_t slotsLeft)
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
            default: {
                p_ = at;
                const std::int32_t id = MemberValue();
                return id == 0 ? RowStream::Slot{0, 1} : RowStream::Slot{static_cast<std::uint32_t>(id), 0};
            }
        }
    }

    // Single-dimensional arrays of records; other arrays are left to the general reader.
    std::int32_t Array(RecordType rt)
    {
        const std::int32_t id = I32();
        std::uint32_t length;
        if (rt == RecordType::ArraySingleObject) {
            length = Count();
        } else {
            if (U8() != static_cast<std::uint8_t>(BinaryArrayType::Single)) GiveUp();
            if (Count() != 1) GiveUp();  // rank
            length = Count();
            switch (static_cast<BinaryType>(U8())) {
                case BinaryType::String:
                case BinaryType::Object:
                case BinaryType::ObjectArray:
                case BinaryType::StringArray:
                    break;
                case BinaryType::PrimitiveArray:
                    if (!IsValuePrimitive(static_cast<PrimitiveType>(U8()))) GiveUp();
                    break;
                case BinaryType::SystemClass:
                    Text();
                    break;
                case BinaryType::Class:
                    Text();
                    CheckLibrary();
                    break;
                default:  // primitive elements, or no member type at all
                    GiveUp();
            }
        }
        const auto index = static_cast<std::uint32_t>(s_.arrays_.size());
        Register(id, RowStream::kArrayTag, index);
        s_.arrays_.push_back({0, 0, length});
        // Elements may be records written inline, arrays among them, so they are gathered
        // apart and moved into the slots once complete.
        std::vector<RowStream::Slot> slots;
        std::uint32_t filled = 0;
        while (filled < length) {
            RowStream::Slot s = ElementValue(length - filled);
            filled += s.ref != 0 ? 1 : s.nulls;
            slots.push_back(s);
        }
        s_.arrays_[index].first = static_cast<std::uint32_t>(s_.slots_.size());
        s_.arrays_[index].count = static_cast<std::uint32_t>(slots.size());
        if (s_.slots_.empty())
            s_.slots_ = std::move(slots);
        else
            s_.slots_.insert(s_.slots_.end(), slots.begin(), slots.end());
        return id;
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    const RowSchema& schema_;
    RowStream& s_;
    IdMap ids_;       // object id -> index << 3 | tag
    IdMap definers_;  // object id of a record that defined metadata -> its layout
    std::int32_t lastMetadataId_ = 0;
    std::uint32_t lastLayout_ = 0;
    std::vector<std::int32_t> libraries_;
    std::vector<Layout> layouts_;
    std::vector<MemberStep> steps_;
    std::vector<std::string_view> names_;  // scratch while metadata is read
    std::vector<MemberDecl> types_;        // scratch while metadata is read
    std::vector<std::int32_t> skipped_;    // ids of records in members the caller does not read
    std::vector<std::uint32_t> records_;   // scratch: the record fields of a table
    int depth_ = 0;
};

std::optional<RowStream> ReadRows(std::span<const std::uint8_t> bytes, const RowSchema& schema)
{
    RowStream rows;
    RowParser parser(bytes, schema, rows);
    if (!parser.Run()) return std::nullopt;
    return rows;
}

}  // namespace engine::nrbf
