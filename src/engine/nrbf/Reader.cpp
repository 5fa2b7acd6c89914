/*
 * Turns the bytes of a binary formatter stream into a Graph of pooled values, objects, classes and
 * arrays. ReadGraph runs a Parser over the input once: header first, then top-level records up to
 * the message end record. Records nested in members and array elements are read by recursion
 * between ReadValueRecord, ReadClass and ReadArray, with a depth limit. A reference is kept as a
 * raw id plus a fixup, because its target may come later, and Finish resolves these at the end.
 * Pools point into one another by index, so they can grow during the read. A failed check throws
 * SerializationException with a byte offset.
 */
#include "engine/nrbf/Reader.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace engine::nrbf {

namespace {

std::string RecordName(std::uint8_t rt)
{
    switch (static_cast<RecordType>(rt)) {
        case RecordType::SerializedStreamHeader:
            return "SerializedStreamHeader";
        case RecordType::ClassWithId:
            return "ClassWithId";
        case RecordType::SystemClassWithMembers:
            return "SystemClassWithMembers";
        case RecordType::ClassWithMembers:
            return "ClassWithMembers";
        case RecordType::SystemClassWithMembersAndTypes:
            return "SystemClassWithMembersAndTypes";
        case RecordType::ClassWithMembersAndTypes:
            return "ClassWithMembersAndTypes";
        case RecordType::BinaryObjectString:
            return "BinaryObjectString";
        case RecordType::BinaryArray:
            return "BinaryArray";
        case RecordType::MemberPrimitiveTyped:
            return "MemberPrimitiveTyped";
        case RecordType::MemberReference:
            return "MemberReference";
        case RecordType::ObjectNull:
            return "ObjectNull";
        case RecordType::MessageEnd:
            return "MessageEnd";
        case RecordType::BinaryLibrary:
            return "BinaryLibrary";
        case RecordType::ObjectNullMultiple256:
            return "ObjectNullMultiple256";
        case RecordType::ObjectNullMultiple:
            return "ObjectNullMultiple";
        case RecordType::ArraySinglePrimitive:
            return "ArraySinglePrimitive";
        case RecordType::ArraySingleObject:
            return "ArraySingleObject";
        case RecordType::ArraySingleString:
            return "ArraySingleString";
        case RecordType::MethodCall:
            return "MethodCall";
        case RecordType::MethodReturn:
            return "MethodReturn";
    }
    // Error messages pass raw bytes from the input here, so a value that matches no case is shown
    // by its number.
    return "unknown record type " + std::to_string(rt);
}

// Where a value record appears: a member may not be a run of nulls, an array slot may.
enum class Place { Member, Element };

// Decimal text as the formatter writes it: an optional minus, digits, optionally a point
// and more digits.
bool IsDecimalText(std::string_view s)
{
    // The index moves through the text once and must end exactly at its end. "-12.50" passes: the
    // minus, two digits, the point, two more digits.
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    // At least one digit must come before the point, so "", "-" and ".5" are refused.
    if (digits == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t fraction = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fraction;
        // A point must be followed by a digit, so "1." is refused.
        if (fraction == 0) return false;
    }
    // Leftover text means it is not a plain number: "1e5" stops at index 1 of 3, so exponents,
    // spaces and group separators are refused.
    return i == s.size();
}

// Length of the valid UTF-8 sequence at p, or 0 when it is not one.
std::size_t Utf8SequenceLength(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* codePoint)
{
    // The caller must make sure that p is before end, as the lead byte is read without a check. On
    // a result of 0, *codePoint is left as it was.
    std::uint8_t c = p[0];
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // The lead byte gives the length and the top bits of the code point. Two-byte leads start
        // at C2 because C0 and C1 could only spell values below 0x80, which have a one-byte form.
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as not valid, and the loop below may then
    // read n bytes freely.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = cp << 6 | (p[k] & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    *codePoint = cp;
    return n;
}

}  // namespace

// A cursor over the input together with the state needed while reading. One Parser serves one Run
// on an empty graph: plans_ is indexed by the graph's class numbers, so classes already present
// would put the two out of step.
class Parser {
public:
    Parser(std::span<const std::uint8_t> bytes, Graph& graph)
        : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()), g_(graph)
    {
        // Sized once and not resized later, because ReadArray holds a reference to its entry while
        // nested arrays use deeper ones. Depth runs from 0 for a top-level record to kMaxNesting,
        // which this size covers.
        scratch_.resize(kMaxNesting + 2);
        // Every id the formatter gives out stands for a record or reference of at least
        // five bytes, so ids up to a quarter of the input size index an array no larger
        // than the input.
        g_.ids_.SetDenseLimit(bytes.size() / 4);
        // Room for what a typical stream holds (a value per seven bytes or so, an object
        // per twenty-five), proportional to the input: growing the pools by doubling
        // costs more than the reading itself.
        g_.values_.reserve(bytes.size() / 5);
        g_.objects_.reserve(bytes.size() / 20);
    }

    void Run()
    {
        // Offsets are stored as 32 bits in objects and fixups; this limit is what makes those
        // narrowing casts lossless.
        if (static_cast<std::size_t>(end_ - begin_) > std::numeric_limits<std::uint32_t>::max())
            Fail("the stream is larger than 4 GiB", 0);
        std::int32_t rootId = ReadHeader();
        // Top-level records come in sequence. The values returned by the Read methods are dropped
        // here, since such an object is reached through its id, from a reference or as the root.
        for (;;) {
            if (p_ == end_) Fail("the stream ends before its message end record", Offset());
            // Taken before the type byte is consumed, so errors and object offsets point at the
            // start of the record.
            std::size_t at = Offset();
            std::uint8_t rt = *p_++;
            switch (static_cast<RecordType>(rt)) {
                case RecordType::MessageEnd:
                    // Only here does reading end normally. Bytes after the message end record are
                    // left unread, and bytesRead_ tells the caller where they start.
                    Finish(rootId);
                    return;
                case RecordType::BinaryLibrary:
                    ReadLibrary(at);
                    break;
                case RecordType::ClassWithId:
                case RecordType::SystemClassWithMembers:
                case RecordType::ClassWithMembers:
                case RecordType::SystemClassWithMembersAndTypes:
                case RecordType::ClassWithMembersAndTypes:
                    ReadClass(static_cast<RecordType>(rt), at);
                    break;
                case RecordType::BinaryArray:
                case RecordType::ArraySinglePrimitive:
                case RecordType::ArraySingleObject:
                case RecordType::ArraySingleString:
                    ReadArray(static_cast<RecordType>(rt), at);
                    break;
                case RecordType::BinaryObjectString:
                    ReadStringObject(at);
                    break;
                case RecordType::MethodCall:
                case RecordType::MethodReturn:
                    Fail("the stream is a remoting message (" + RecordName(rt) +
                             " record), not an object graph; method calls and returns are not supported",
                         at);
                default:
                    // Nulls, references and typed primitives also end up here: they are values and
                    // need a member or an array slot to go into.
                    Fail("unexpected " + RecordName(rt) + " record between objects", at);
            }
        }
    }

private:
    [[noreturn]] void Fail(const std::string& message, std::size_t offset) const
    {
        throw SerializationException(message, offset);
    }
    std::size_t Offset() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }
    // Compares against the bytes left instead of advancing the pointer first, so a huge n cannot
    // form a pointer past the end.
    void Need(std::size_t n) const
    {
        if (Remaining() < n) Fail("the stream ends inside a record", Offset());
    }

    std::uint8_t U8()
    {
        Need(1);
        return *p_++;
    }
    template <class T>
    T Fixed()
    {
        // Copied with memcpy because fields in the stream are not aligned. The bytes are taken in
        // the host's order, so the host must be little-endian, as the format is.
        Need(sizeof(T));
        T v;
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }
    std::int32_t I32() { return Fixed<std::int32_t>(); }

    // A count that is given as int32 and may not be negative.
    std::uint32_t Count(const char* what)
    {
        // Remembered before reading so that the error points at the count itself, not behind it.
        std::size_t at = Offset();
        std::int32_t n = I32();
        if (n < 0) Fail(std::string("negative ") + what + " " + std::to_string(n), at);
        return static_cast<std::uint32_t>(n);
    }

    // The 7-bit length prefix of a string: at most 5 bytes, at most 2^31 - 1.
    std::size_t Length()
    {
        // On return the prefix is consumed and the length is known to fit in the remaining input,
        // so callers may take that many bytes from p_ without another check.
        std::size_t at = Offset();
        // Almost every string is shorter than 128 bytes: its prefix is one byte.
        if (p_ != end_ && *p_ < 0x80) {
            std::size_t n = *p_++;
            if (n > Remaining())
                Fail("a string of " + std::to_string(n) + " bytes where only " + std::to_string(Remaining()) +
                         " are left",
                     at);
            return n;
        }
        std::uint32_t value = 0;
        // Seven bits per byte, lowest group first; the top bit says that more follow. The bytes 80
        // 01 give 0, then 1 << 7, so a length of 128.
        for (int shift = 0; shift < 35; shift += 7) {
            std::uint8_t b = U8();
            // The fifth byte supplies bits 28 to 30, so 7 is its largest value. A set continuation
            // bit makes the byte larger than 7 and is refused here too.
            if (shift == 28 && b > 0x07) Fail("a string length that does not fit 31 bits", at);
            value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                if (value > Remaining())
                    Fail("a string of " + std::to_string(value) + " bytes where only " + std::to_string(Remaining()) +
                             " are left",
                         at);
                return value;
            }
        }
        Fail("a string length longer than 5 bytes", at);
    }

    // Appends the next length-prefixed string to the text arena, as valid UTF-8 (bytes
    // that are not UTF-8 become U+FFFD, as the class library's decoder makes them).
    std::uint32_t ArenaString()
    {
        // Length moves p_ past the prefix, so it has to run before p_ is used as the start of the
        // text.
        std::size_t n = Length();
        std::size_t start = g_.text_.size();
        AppendUtf8(p_, n, g_.text_);
        p_ += n;
        // The size is measured from the arena rather than taken from n, because a replaced byte
        // grows from one byte to three. A start offset, unlike a pointer, stays correct when the
        // arena is reallocated.
        g_.strings_.push_back({start, g_.text_.size() - start});
        return static_cast<std::uint32_t>(g_.strings_.size() - 1);
    }
    // For class, member and library names, which are kept in their own strings in the metadata
    // rather than in the arena that holds string values.
    std::string OwnString()
    {
        std::size_t n = Length();
        std::string s;
        AppendUtf8(p_, n, s);
        p_ += n;
        return s;
    }
    static void AppendUtf8(const std::uint8_t* p, std::size_t n, std::string& out)
    {
        const std::uint8_t* end = p + n;
        const std::uint8_t* q = p;
        // Skips ASCII eight bytes at a time: a byte of 0x80 or more sets one of the masked bits.
        // The loop after it finds the exact position and handles the last few bytes.
        for (std::uint64_t w; end - q >= 8; q += 8) {
            std::memcpy(&w, q, 8);
            if (w & 0x8080808080808080ull) break;
        }
        while (q < end && *q < 0x80) ++q;
        // Pure ASCII, including the empty string, is copied in one go without decoding.
        if (q == end) {
            out.append(reinterpret_cast<const char*>(p), n);
            return;
        }
        // The ASCII prefix already scanned is copied as a block; only the rest goes through the
        // sequence check.
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
        while (q < end) {
            std::uint32_t cp;
            std::size_t len = Utf8SequenceLength(q, end, &cp);
            if (len == 0) {
                out.append("\xEF\xBF\xBD");
                ++q;
            } else {
                out.append(reinterpret_cast<const char*>(q), len);
                q += len;
            }
        }
    }

    std::int32_t ReadHeader()
    {
        // Must come before the next check, which reads *p_ directly.
        if (Remaining() == 0) Fail("the stream is empty", 0);
        if (*p_ != static_cast<std::uint8_t>(RecordType::SerializedStreamHeader))
            Fail("not a binary formatter stream: it does not start with a header record", 0);
        ++p_;
        // The root may be defined anywhere later in the stream, so the id is only carried along
        // here and looked up in Finish.
        std::int32_t rootId = I32();
        I32();  // header id: only remoting messages give it meaning
        std::size_t at = Offset();
        std::int32_t major = I32();
        std::int32_t minor = I32();
        if (major != 1 || minor != 0)
            Fail("unsupported format version " + std::to_string(major) + "." + std::to_string(minor), at);
        return rootId;
    }

    void ReadLibrary(std::size_t at)
    {
        std::int32_t id = I32();
        if (id == 0) Fail("a library record with id 0", at);
        // Ids must be unique, as classes name their library by id alone. Checking before the name
        // is read keeps the new entry from being its own duplicate.
        if (g_.LibraryName(id)) Fail("a second library record with id " + std::to_string(id), at);
        g_.libraries_.push_back({id, OwnString()});
    }

    void CheckLibrary(std::int32_t id, std::size_t at) const
    {
        // A library has to be defined before the class that uses it. The id is looked up at once
        // instead of being deferred like an object reference.
        if (!g_.LibraryName(id)) Fail("a class of library id " + std::to_string(id) + ", which was not defined", at);
    }

    PrimitiveType ReadPrimitiveType()
    {
        std::size_t at = Offset();
        auto t = static_cast<PrimitiveType>(U8());
        if (!IsValuePrimitive(t)) Fail("invalid primitive type " + std::to_string(static_cast<int>(t)), at);
        return t;
    }

    // Reads what follows the type byte: a primitive type for primitives and their arrays, a name
    // for system classes, a name and library id for other classes. The remaining types have
    // nothing more, and reading a byte for them would shift the rest of the stream.
    MemberType ReadAdditionalInfo(BinaryType type)
    {
        MemberType m;
        m.type = type;
        switch (type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                m.primitive = ReadPrimitiveType();
                break;
            case BinaryType::SystemClass:
                m.className = OwnString();
                break;
            case BinaryType::Class: {
                m.className = OwnString();
                std::size_t at = Offset();
                m.libraryId = I32();
                CheckLibrary(m.libraryId, at);
                break;
            }
            default:
                break;
        }
        return m;
    }

    BinaryType ReadBinaryType()
    {
        std::size_t at = Offset();
        std::uint8_t b = U8();
        // PrimitiveArray is the highest value accepted, so the cast gives a value within the known
        // range.
        if (b > static_cast<std::uint8_t>(BinaryType::PrimitiveArray))
            Fail("invalid member type " + std::to_string(b), at);
        return static_cast<BinaryType>(b);
    }

    void RegisterId(std::int32_t id, std::uint32_t object, std::size_t at)
    {
        if (id == 0) Fail("an object with id 0", at);
        // Insert refuses an id that is already present, so an id keeps meaning one object and
        // references have a single target.
        if (!g_.ids_.Insert(id, object)) Fail("a second object with id " + std::to_string(id), at);
    }

    std::uint32_t NewObject(ObjectKind kind, std::int32_t id, std::uint32_t info, std::size_t at)
    {
        // The index is fixed before the object is pushed, so nothing may be added to objects_
        // between this line and the push_back.
        auto index = static_cast<std::uint32_t>(g_.objects_.size());
        RegisterId(id, index, at);
        Object o;
        o.kind = kind;
        // What info indexes depends on kind: strings_ for a string, classes_ for a class instance,
        // arrays_ for an array. The field first is set later by the class and array readers.
        o.id = id;
        o.info = info;
        o.offset = static_cast<std::uint32_t>(at);
        g_.objects_.push_back(o);
        return index;
    }

    Value ReadStringObject(std::size_t at)
    {
        std::int32_t id = I32();
        std::uint32_t s = ArenaString();
        NewObject(ObjectKind::String, id, s, at);
        // The value carries the text index directly, so a string written in place needs no fixup.
        // Its object entry exists so that later references can find it.
        return {ValueKind::String, PrimitiveType::None, 0, s};
    }

    Value ReadClass(RecordType rt, std::size_t at)
    {
        std::int32_t id;
        std::uint32_t ci;
        // This record has only its own id and the id of an earlier instance; it shares that
        // instance's ClassInfo and its plan. The lookup runs before the new id is registered, so a
        // record cannot name itself.
        if (rt == RecordType::ClassWithId) {
            id = I32();
            std::size_t metaAt = Offset();
            std::int32_t metadataId = I32();
            auto meta = g_.ids_.Find(metadataId);
            if (!meta || g_.objects_[*meta].kind != ObjectKind::Class)
                Fail("a record reusing the metadata of object " + std::to_string(metadataId) +
                         ", which is not an earlier class record",
                     metaAt);
            ci = g_.objects_[*meta].info;
        } else {
            ClassInfo info;
            id = I32();
            info.name = OwnString();
            std::size_t countAt = Offset();
            std::uint32_t count = Count("member count");
            // Every member takes at least a byte for its name and one for its value.
            if (count > Remaining() / 2)
                Fail("a class of " + std::to_string(count) + " members in too few bytes", countAt);
            info.memberNames.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) info.memberNames.push_back(OwnString());
            info.system = rt == RecordType::SystemClassWithMembers || rt == RecordType::SystemClassWithMembersAndTypes;
            info.hasMemberTypes =
                rt == RecordType::SystemClassWithMembersAndTypes || rt == RecordType::ClassWithMembersAndTypes;
            if (info.hasMemberTypes) {
                // Checked before the vector is allocated, because the type bytes take one byte per
                // member.
                Need(count);
                std::vector<BinaryType> kinds(count);
                // Two passes, since the stream holds the type bytes of the whole class first and
                // the additional information for them afterwards.
                for (std::uint32_t i = 0; i < count; ++i) kinds[i] = ReadBinaryType();
                info.memberTypes.reserve(count);
                for (std::uint32_t i = 0; i < count; ++i) info.memberTypes.push_back(ReadAdditionalInfo(kinds[i]));
            }
            if (!info.system) {
                std::size_t libAt = Offset();
                info.libraryId = I32();
                CheckLibrary(info.libraryId, libAt);
            }
            info.valueType = id < 0;
            // Has to run before info is moved away, and once per class, so that plans_[ci] belongs
            // to classes_[ci].
            AddPlan(info);
            g_.classes_.push_back(std::move(info));
            ci = static_cast<std::uint32_t>(g_.classes_.size() - 1);
        }
        // Registered before the members are read, so a nested record can already reuse this
        // object's metadata by id.
        std::uint32_t object = NewObject(ObjectKind::Class, id, ci, at);
        // A copy: records nested in the members may add classes, and so plans.
        const ClassPlan plan = plans_[ci];
        const std::uint32_t count = plan.count;
        // A member takes at least one byte, so this bounds the resize below. It matters for
        // ClassWithId records, which repeat a large member count in just nine bytes.
        if (count > Remaining()) Fail("an object of " + std::to_string(count) + " members in too few bytes", at);
        const auto first = static_cast<std::uint32_t>(g_.values_.size());
        // Goes through the index because nested records may reallocate objects_; a reference to
        // the object must not be held across member reads.
        g_.objects_[object].first = first;
        // When the bytes run short, the slower path is taken, and its check fails at the member
        // that is cut off.
        if (plan.fixed && Remaining() >= plan.fixedBytes) {
            // No member can be a record of its own, so the values go straight to the end
            // of the pool; the bytes are there, so no member needs its own check.
            for (std::uint32_t i = 0; i < count; ++i) g_.values_.push_back(DecodeFixed(codes_[plan.codes + i]));
            return Value::ObjectRef(object);
        }
        // The slots are claimed in one block before nested records append theirs, so the members
        // stay contiguous. With first at 100 and three members, slots 100 to 102 are this object's
        // and a nested object starts at 103 or later.
        g_.values_.resize(first + count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const PrimitiveType t = codes_[plan.codes + i];
            Value v;
            if (t != PrimitiveType::None) {
                // Primitives with a declared type have no record byte in front; the value starts
                // right at p_.
                v = ReadPrimitive(t);
            } else if (Remaining() >= 5 && *p_ == static_cast<std::uint8_t>(RecordType::MemberReference)) {
                // The most common member record by far, read here rather than through the
                // general value reader.
                const std::size_t refAt = Offset();
                ++p_;
                std::int32_t target;
                std::memcpy(&target, p_, 4);
                p_ += 4;
                if (target == 0) Fail("a reference to object id 0", refAt);
                v.kind = ValueKind::Reference;
                // Holds the target's id, not an object index, until Finish rewrites the slot.
                v.index = static_cast<std::uint32_t>(target);
                fixups_.push_back({first + i, static_cast<std::uint32_t>(refAt)});
            } else {
                v = ReadValueRecord(Place::Member, 0);
                if (v.kind == ValueKind::Reference) fixups_.push_back({first + i, lastReferenceAt_});
            }
            // Indexed anew for each member, as a nested read may have moved the pool.
            g_.values_[first + i] = v;
        }
        return Value::ObjectRef(object);
    }

    // How the members of a class are read, worked out once from its metadata rather
    // than for every record of it.
    void AddPlan(const ClassInfo& info)
    {
        ClassPlan plan;
        plan.codes = static_cast<std::uint32_t>(codes_.size());
        plan.count = static_cast<std::uint32_t>(info.memberNames.size());
        // Without member types the primitives cannot be told apart from records, so such a class
        // takes the general path.
        plan.fixed = info.hasMemberTypes;
        for (std::uint32_t i = 0; i < plan.count; ++i) {
            PrimitiveType t = PrimitiveType::None;
            if (info.hasMemberTypes && info.memberTypes[i].type == BinaryType::Primitive)
                t = info.memberTypes[i].primitive;
            codes_.push_back(t);
            const std::size_t size = FixedSize(t);
            if (size == 0) plan.fixed = false;
            // An Int32 and a Double add up to 12 bytes, which ReadClass checks once for the whole
            // object. One member without a fixed size clears fixed, and the sum is then not used.
            plan.fixedBytes += size;
        }
        plans_.push_back(plan);
    }

    Value ReadArray(RecordType rt, std::size_t at)
    {
        ArrayInfo info;
        std::int32_t id = I32();
        switch (rt) {
            case RecordType::ArraySinglePrimitive: {
                info.lengths.push_back(static_cast<std::int32_t>(Count("array length")));
                info.element = MemberType::Primitive(ReadPrimitiveType());
                break;
            }
            case RecordType::ArraySingleObject:
                info.lengths.push_back(static_cast<std::int32_t>(Count("array length")));
                info.element = MemberType::Object();
                break;
            case RecordType::ArraySingleString:
                info.lengths.push_back(static_cast<std::int32_t>(Count("array length")));
                info.element = MemberType::String();
                break;
            default: {
                // Field order in a BinaryArray record: shape, rank, one length per dimension,
                // lower bounds if the shape has them, then the element type.
                std::size_t shapeAt = Offset();
                std::uint8_t shape = U8();
                if (shape > static_cast<std::uint8_t>(BinaryArrayType::RectangularOffset))
                    Fail("invalid array shape " + std::to_string(shape), shapeAt);
                info.shape = static_cast<BinaryArrayType>(shape);
                std::size_t rankAt = Offset();
                std::uint32_t rank = Count("array rank");
                bool rectangular =
                    info.shape == BinaryArrayType::Rectangular || info.shape == BinaryArrayType::RectangularOffset;
                // A single or jagged array has one dimension. Rectangular ones may have up to 32,
                // the most a .NET array can have.
                if (rank < 1 || rank > 32 || (!rectangular && rank != 1))
                    Fail("an array of rank " + std::to_string(rank) + " for its shape", rankAt);
                for (std::uint32_t r = 0; r < rank; ++r)
                    info.lengths.push_back(static_cast<std::int32_t>(Count("array length")));
                bool offsets = info.shape == BinaryArrayType::SingleOffset ||
                               info.shape == BinaryArrayType::JaggedOffset ||
                               info.shape == BinaryArrayType::RectangularOffset;
                if (offsets)
                    for (std::uint32_t r = 0; r < rank; ++r) info.lowerBounds.push_back(I32());
                info.element = ReadAdditionalInfo(ReadBinaryType());
                break;
            }
        }
        // The product of the dimensions: 3 by 4 gives 12. It is tested after each factor, so both
        // operands stay below 2^31 and the 64-bit product cannot overflow.
        std::uint64_t length = 1;
        for (std::int32_t n : info.lengths) {
            length *= static_cast<std::uint64_t>(n);
            if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                Fail("an array of more than 2^31 - 1 elements", at);
        }
        info.length = length;
        // Both are copied out first because info is moved into the pool just below.
        const bool primitive = info.element.type == BinaryType::Primitive;
        const PrimitiveType elementType = info.element.primitive;
        g_.arrays_.push_back(std::move(info));
        const auto ai = static_cast<std::uint32_t>(g_.arrays_.size() - 1);
        std::uint32_t object = NewObject(ObjectKind::Array, id, ai, at);

        if (primitive) {
            // Refuses a length the input cannot hold before memory is claimed for it. With 10
            // bytes left, an Int32 array may have at most 10 / 4 = 2 elements.
            if (length > Remaining() / MinimumSize(elementType))
                Fail("an array of " + std::to_string(length) + " " + std::string(PrimitiveTypeName(elementType)) +
                         " values where only " + std::to_string(Remaining()) + " bytes are left",
                     at);
            const auto first = static_cast<std::uint32_t>(g_.values_.size());
            g_.values_.resize(first + length);
            // This pointer stays valid through the loop because ReadPrimitive appends to the wide
            // values and the string pools, but not to values_.
            Value* out = g_.values_.data() + first;
            for (std::uint64_t i = 0; i < length; ++i) out[i] = ReadPrimitive(elementType);
            g_.objects_[object].first = first;
            g_.arrays_[ai].slots = static_cast<std::uint32_t>(length);
            return Value::ObjectRef(object);
        }

        // Elements may be records written inline, which add objects and values of their
        // own, so they are gathered apart and moved into the pool once complete.
        Scratch& s = scratch_[static_cast<std::size_t>(depth_)];
        s.values.clear();
        s.references.clear();
        std::uint64_t filled = 0;
        bool runs = false;
        // Counts elements, not stored values: a string, a run of three nulls and a reference fill
        // an array of 5 with three values. A length of 0 reads nothing.
        while (filled < length) {
            Value v = ReadValueRecord(Place::Element, length - filled);
            if (v.kind == ValueKind::NullRun) runs = true;
            // lastReferenceAt_ is overwritten by the next reference read, so it must be picked up
            // right after the call.
            if (v.kind == ValueKind::Reference)
                s.references.push_back({static_cast<std::uint32_t>(s.values.size()), lastReferenceAt_});
            filled += v.RunLength();
            s.values.push_back(v);
        }
        const auto first = static_cast<std::uint32_t>(g_.values_.size());
        g_.values_.insert(g_.values_.end(), s.values.begin(), s.values.end());
        // Slots were counted from the start of the scratch; with first at 100, slot 2 becomes 102.
        for (Fixup r : s.references) fixups_.push_back({first + r.slot, r.offset});
        g_.objects_[object].first = first;
        // May be less than the array's length, since a run takes one slot. With hasNullRuns set,
        // slot i need not be element i.
        g_.arrays_[ai].slots = static_cast<std::uint32_t>(s.values.size());
        g_.arrays_[ai].hasNullRuns = runs;
        return Value::ObjectRef(object);
    }

    // A member or element written as a record of its own.
    Value ReadValueRecord(Place place, std::uint64_t slotsLeft)
    {
        for (;;) {
            std::size_t at = Offset();
            std::uint8_t rt = U8();
            switch (static_cast<RecordType>(rt)) {
                case RecordType::BinaryLibrary:
                    ReadLibrary(at);
                    // A library record is not a value. It can stand in front of the class that
                    // needs it, so the loop goes on to the record behind it.
                    continue;
                case RecordType::ObjectNull:
                    return Value::Null();
                case RecordType::ObjectNullMultiple256:
                case RecordType::ObjectNullMultiple: {
                    if (place != Place::Element) Fail("a run of nulls outside an array", at);
                    // The two run records differ only in the width of the count: one byte or an
                    // int32.
                    std::uint64_t n = rt == static_cast<std::uint8_t>(RecordType::ObjectNullMultiple256)
                                          ? U8()
                                          : static_cast<std::uint64_t>(Count("null count"));
                    // A run of zero would fill nothing, and one that is too long would spill past
                    // the end of the array.
                    if (n == 0 || n > slotsLeft)
                        Fail("a run of " + std::to_string(n) + " nulls where " + std::to_string(slotsLeft) +
                                 " elements are left",
                             at);
                    return Value::Nulls(static_cast<std::uint32_t>(n));
                }
                case RecordType::MemberReference: {
                    std::int32_t id = I32();
                    if (id == 0) Fail("a reference to object id 0", at);
                    Value v;
                    v.kind = ValueKind::Reference;
                    v.index = static_cast<std::uint32_t>(id);
                    lastReferenceAt_ = static_cast<std::uint32_t>(at);
                    return v;
                }
                case RecordType::MemberPrimitiveTyped:
                    return ReadPrimitive(ReadPrimitiveType());
                case RecordType::BinaryObjectString:
                    return ReadStringObject(at);
                case RecordType::ClassWithId:
                case RecordType::SystemClassWithMembers:
                case RecordType::ClassWithMembers:
                case RecordType::SystemClassWithMembersAndTypes:
                case RecordType::ClassWithMembersAndTypes: {
                    // Lives until the nested read returns, so the depth drops again on that path
                    // as well as on an exception.
                    Nest nest(*this, at);
                    return ReadClass(static_cast<RecordType>(rt), at);
                }
                case RecordType::BinaryArray:
                case RecordType::ArraySinglePrimitive:
                case RecordType::ArraySingleObject:
                case RecordType::ArraySingleString: {
                    Nest nest(*this, at);
                    return ReadArray(static_cast<RecordType>(rt), at);
                }
                default:
                    Fail("unexpected " + RecordName(rt) + " record where " +
                             (place == Place::Member ? "a member value" : "an array element") + " was expected",
                         at);
            }
        }
    }

    // A primitive of fixed size whose bytes are known to be there.
    Value DecodeFixed(PrimitiveType t)
    {
        // The caller must have checked the size and must pass only kinds of fixed size: another
        // kind would fall into the default case and consume eight bytes.
        switch (t) {
            case PrimitiveType::Boolean:
                return Value::Prim(t, *p_++ != 0 ? 1 : 0);
            case PrimitiveType::Byte:
                return Value::Prim(t, *p_++);
            case PrimitiveType::SByte:
                // Sign-extended to 32 bits before being stored as unsigned: the byte FF is -1 and
                // is kept as FFFFFFFF. Int16 is treated the same way.
                return Value::Prim(t, static_cast<std::uint32_t>(std::int32_t{Load<std::int8_t>()}));
            case PrimitiveType::Int16:
                return Value::Prim(t, static_cast<std::uint32_t>(std::int32_t{Load<std::int16_t>()}));
            case PrimitiveType::UInt16:
                return Value::Prim(t, Load<std::uint16_t>());
            case PrimitiveType::Int32:
            case PrimitiveType::UInt32:
            case PrimitiveType::Single:
                return Value::Prim(t, Load<std::uint32_t>());
            default:  // the kinds of 64 bits
                // A Value has 32 bits of payload, so 64-bit kinds are kept in wide_ and the value
                // holds their index there.
                g_.wide_.push_back(Load<std::uint64_t>());
                return Value::Prim(t, static_cast<std::uint32_t>(g_.wide_.size() - 1));
        }
    }
    template <class T>
    T Load()
    {
        T v;
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }

    Value ReadPrimitive(PrimitiveType t)
    {
        switch (t) {
            case PrimitiveType::Boolean:
            case PrimitiveType::Byte:
            case PrimitiveType::SByte:
            case PrimitiveType::Int16:
            case PrimitiveType::UInt16:
            case PrimitiveType::Int32:
            case PrimitiveType::UInt32:
            case PrimitiveType::Single:
            case PrimitiveType::Int64:
            case PrimitiveType::UInt64:
            case PrimitiveType::Double:
            case PrimitiveType::TimeSpan:
            case PrimitiveType::DateTime:
                Need(FixedSize(t));
                return DecodeFixed(t);
            case PrimitiveType::Char: {
                std::size_t at = Offset();
                Need(1);
                std::uint32_t cp = 0xFFFD;
                // A Char has no length prefix; its first byte tells how many bytes it takes, so
                // the size is only known after decoding.
                std::size_t n = Utf8SequenceLength(p_, end_, &cp);
                if (n == 0) {
                    Fail("a Char that is not UTF-8", at);
                }
                p_ += n;
                return Value::Prim(t, cp);
            }
            case PrimitiveType::Decimal: {
                std::size_t at = Offset();
                std::uint32_t s = ArenaString();
                // The text is already in the arena when it is checked. The value holds its string
                // index, so the digits are kept as written rather than converted to a number.
                if (!IsDecimalText(g_.str(s))) Fail("a Decimal whose text is not a number", at);
                return Value::Prim(t, s);
            }
            default:
                Fail("invalid primitive type " + std::to_string(static_cast<int>(t)), Offset());
        }
    }

    void Finish(std::int32_t rootId)
    {
        g_.bytesRead_ = Offset();
        // Runs after the last record, when the ids are complete, so references forward, backward
        // and in cycles resolve alike.
        for (Fixup f : fixups_) {
            Value& v = g_.values_[f.slot];
            auto id = static_cast<std::int32_t>(v.index);
            auto target = g_.ids_.Find(id);
            if (!target)
                Fail("a reference to object id " + std::to_string(id) + ", which the stream does not contain",
                     f.offset);
            const Object& o = g_.objects_[*target];
            // A referenced string becomes the same kind of value as one written in place, sharing
            // its text index, so users of the graph see no difference.
            if (o.kind == ObjectKind::String)
                v = {ValueKind::String, PrimitiveType::None, 0, o.info};
            else
                v = Value::ObjectRef(*target);
        }
        auto root = g_.ids_.Find(rootId);
        // Offset 1 is where the root id stands, right after the header's record byte.
        if (!root) Fail("the root object id " + std::to_string(rootId) + " is not in the stream", 1);
        g_.root_ = *root;
    }

    // Counts nesting of records written inside records.
    struct Nest {
        Nest(Parser& p, std::size_t at) : parser(p)
        {
            // Bounds the recursion, and with it the call stack and the index into scratch_. If
            // this throws, the destructor does not run and depth_ stays raised, which is harmless
            // as the exception ends the parse.
            if (++parser.depth_ > kMaxNesting)
                parser.Fail("records nested more than " + std::to_string(kMaxNesting) + " deep", at);
        }
        ~Nest() { --parser.depth_; }
        Parser& parser;
    };

    struct Fixup {
        // An index into the graph's values_, or into Scratch::values while an array is still being
        // gathered.
        std::uint32_t slot;
        std::uint32_t offset;  // of the reference record
    };
    struct Scratch {
        std::vector<Value> values;
        std::vector<Fixup> references;  // slots within values
    };
    struct ClassPlan {
        std::uint32_t codes = 0;  // the first of its member codes in codes_
        std::uint32_t count = 0;
        // Every member a primitive of fixed size, taking fixedBytes together.
        bool fixed = false;
        std::uint64_t fixedBytes = 0;
    };

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    Graph& g_;
    std::vector<Fixup> fixups_;
    // Set by ReadValueRecord when it returns a reference, as a second result next to the value.
    std::uint32_t lastReferenceAt_ = 0;
    std::vector<Scratch> scratch_;
    std::vector<ClassPlan> plans_;  // one per class of the graph, in the same order
    // Per member of each class: its primitive type, or None for a member written as a
    // record of its own.
    std::vector<PrimitiveType> codes_;
    // How many records enclose the current one; changed only by Nest, and used by ReadArray to
    // pick its scratch.
    int depth_ = 0;
};

// Applies the same sequence test as the string reader, but stops at the first bad byte instead of
// replacing it. Empty text gives true.
bool IsUtf8(std::span<const std::uint8_t> text)
{
    const std::uint8_t* p = text.data();
    const std::uint8_t* end = p + text.size();
    while (p < end) {
        std::uint32_t cp;
        std::size_t n = Utf8SequenceLength(p, end, &cp);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// The caller gets a graph only when the whole stream was read and its references resolved; on
// failure the exception leaves and the partial graph is destroyed.
Graph ReadGraph(std::span<const std::uint8_t> bytes)
{
    Graph graph;
    Parser parser(bytes, graph);
    parser.Run();
    return graph;
}

}  // namespace engine::nrbf
