/*
 * Serializes an object graph into the record stream of the .NET binary formatter. Run writes the
 * header, gives the root its id and then works through a queue: writing one object writes its
 * slots, and a slot that meets a new object queues it and leaves a reference, while strings and
 * most value types are written on the spot. Objects, strings and libraries draw their ids from one
 * counter, so the order of look-ups decides the ids as well as the bytes. Libraries and class
 * layouts already written are remembered, so that later records can refer to them.
 */
#include "pipeline/NrbfWriter.h"

#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "engine/io/AtomicFile.h"
#include "engine/core/Errors.h"
#include "engine/nrbf/Reader.h"

namespace pipeline {

using namespace engine::nrbf;

namespace {

// Good for one run: Run moves the buffer out, and the ids and tables are not reset. The graph is
// held by reference, and the string table and class layouts point into it, so it must outlive the
// writer unchanged.
class StreamWriter {
public:
    explicit StreamWriter(const Graph& g) : g_(g), written_(g.objectCount(), 0) {}

    std::vector<std::uint8_t> Run()
    {
        if (!g_.root()) throw engine::ArgumentException("the graph has no root object");
        const std::uint32_t root = *g_.root();
        Byte(RecordType::SerializedStreamHeader);
        I32(1);   // the root's id: it is the first object given one
        I32(-1);  // header id
        I32(1);
        I32(0);
        // Must be the first look-up: the counter still stands at 1 here, which is the root id the
        // header has just announced.
        Identify(Seen::Object, root, written_[root]);
        queue_.push_back(root);
        // First in, first out, so objects follow in the order in which they were first referred
        // to. Each has had its id since it was queued, and it is queued only when that id is new,
        // so none is written twice and cycles end.
        while (!queue_.empty()) {
            std::uint32_t o = queue_.front();
            queue_.pop_front();
            WriteObject(o, written_[o]);
        }
        Byte(RecordType::MessageEnd);
        return std::move(out_);
    }

private:
    void Byte(RecordType rt) { out_.push_back(static_cast<std::uint8_t>(rt)); }
    void U8(std::uint8_t v) { out_.push_back(v); }
    template <class T>
    void Fixed(T v)
    {
        // Copies the value in host byte order, which matches the stream's little-endian order only
        // on a little-endian machine.
        std::size_t at = out_.size();
        out_.resize(at + sizeof(T));
        std::memcpy(out_.data() + at, &v, sizeof(T));
    }
    void I32(std::int32_t v) { Fixed(v); }
    void String(std::string_view s)
    {
        if (s.size() > 0x7FFFFFFF) throw engine::ArgumentException("a string longer than 2^31 - 1 bytes");
        auto n = static_cast<std::uint32_t>(s.size());
        // Runs at least once, so an empty string still gets its zero length byte. A length of 200
        // gives C8 01.
        do {
            std::uint8_t b = n & 0x7F;
            n >>= 7;
            out_.push_back(n ? (b | 0x80) : b);
        } while (n);
        out_.insert(out_.end(), s.begin(), s.end());
    }

    // The stream's id for a library of the graph, writing its record on first use.
    std::int32_t Library(std::int32_t graphId)
    {
        // The graph's library numbers are not used in the stream; each is mapped to an id of the
        // stream's own.
        auto it = libraries_.find(graphId);
        if (it != libraries_.end()) return it->second;
        const std::string* name = g_.LibraryName(graphId);
        if (!name)
            throw engine::ArgumentException("a class names library " + std::to_string(graphId) +
                                            ", which the graph lacks");
        // Takes the counter directly and not through Identify, so the memory of the last look-up
        // stays as it was.
        std::int32_t id = next_++;
        Byte(RecordType::BinaryLibrary);
        I32(id);
        String(*name);
        libraries_.emplace(graphId, id);
        return id;
    }

    void LibrariesOf(const MemberType& m)
    {
        // Has to run before the record that mentions the type is begun: a library record cannot
        // stand in the middle of another record, and AdditionalInfo only looks the id up.
        if (m.type == BinaryType::Class) Library(m.libraryId);
    }

    void AdditionalInfo(const MemberType& m)
    {
        // What follows depends on the type byte written before it: a primitive code, a class name,
        // or a class name with its library. The remaining types say everything in the type byte.
        switch (m.type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                U8(static_cast<std::uint8_t>(m.primitive));
                break;
            case BinaryType::SystemClass:
                String(m.className);
                break;
            case BinaryType::Class:
                String(m.className);
                // Throws if LibrariesOf was not called for this member first.
                I32(libraries_.at(m.libraryId));
                break;
            default:
                break;
        }
    }

    void WriteObject(std::uint32_t index, std::int32_t id)
    {
        const Object& o = g_.object(index);
        switch (o.kind) {
            case ObjectKind::String:
                Byte(RecordType::BinaryObjectString);
                I32(id);
                String(g_.StringOf(o));
                // A string object gets here only as the root, since Record sends string slots to
                // StringValue. Noting the id keeps the string table in step with the stream.
                strings_[g_.StringOf(o)] = id;
                return;
            case ObjectKind::Class:
                WriteClass(o, id);
                return;
            case ObjectKind::Array:
                WriteArray(o, id);
                return;
        }
    }

    static bool SameLayout(const ClassInfo& a, const ClassInfo& b)
    {
        // Order counts as well as content, because the reader assigns values to members by
        // position. The class name and library are not compared here; the look-up key has already
        // matched them.
        if (a.hasMemberTypes != b.hasMemberTypes || a.memberNames != b.memberNames ||
            a.memberTypes.size() != b.memberTypes.size())
            return false;
        for (std::size_t i = 0; i < a.memberTypes.size(); ++i) {
            const MemberType &x = a.memberTypes[i], &y = b.memberTypes[i];
            if (x.type != y.type || x.primitive != y.primitive || x.className != y.className ||
                x.libraryId != y.libraryId)
                return false;
        }
        return true;
    }

    void WriteClass(const Object& o, std::int32_t id)
    {
        const ClassInfo& c = g_.classOf(o);
        // The slot loop below indexes the types by member position, so a shorter list would be
        // read past its end.
        if (c.hasMemberTypes && c.memberTypes.size() != c.memberNames.size())
            throw engine::ArgumentException("class " + c.name + " has member types for only some members");
        // Library records come out before the class record starts. This call also throws for an
        // unknown library, so the name can be dereferenced in the key below.
        if (!c.system) Library(c.libraryId);
        if (c.hasMemberTypes)
            for (const MemberType& m : c.memberTypes) LibrariesOf(m);
        // Keyed by the library's name, not only the class name, so classes of one name from two
        // libraries do not share a record. System classes have no library and use an empty string.
        auto key = std::make_tuple(c.name, c.system, c.system ? std::string() : *g_.LibraryName(c.libraryId));
        auto known = metadata_.find(key);
        // A stream may give one class name two member layouts (names read from outside
        // input can even become equal as they are decoded): only the same layout reuses a
        // record, or the reader would read these members by the other layout.
        if (known != metadata_.end() && SameLayout(*known->second.second, c)) {
            // The short record gives the new object's id and then the id of the object whose full
            // record described the class; names and types are not repeated.
            Byte(RecordType::ClassWithId);
            I32(id);
            I32(known->second.first);
        } else {
            // The newest layout replaces the one before. If a class alternates between layouts A,
            // B and A, all three objects get a full record, since the third is compared with B.
            metadata_.insert_or_assign(std::move(key), std::pair{id, &c});
            if (c.system)
                Byte(c.hasMemberTypes ? RecordType::SystemClassWithMembersAndTypes
                                      : RecordType::SystemClassWithMembers);
            else
                Byte(c.hasMemberTypes ? RecordType::ClassWithMembersAndTypes : RecordType::ClassWithMembers);
            I32(id);
            String(c.name);
            I32(static_cast<std::int32_t>(c.memberNames.size()));
            for (const std::string& n : c.memberNames) String(n);
            if (c.hasMemberTypes) {
                // Two passes, because the format wants all the type bytes together before the
                // first piece of additional information.
                for (const MemberType& m : c.memberTypes) U8(static_cast<std::uint8_t>(m.type));
                for (const MemberType& m : c.memberTypes) AdditionalInfo(m);
            }
            if (!c.system) I32(libraries_.at(c.libraryId));
        }
        std::span<const Value> slots = g_.slots(o);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Without declared types each slot is treated as a plain object, so primitives go
            // through Record and carry their own type byte.
            const MemberType& m = c.hasMemberTypes ? c.memberTypes[i] : kObject;
            if (m.type == BinaryType::Primitive) {
                // A declared primitive is written bare, with no tag. A value of another type could
                // have another width, and the reader would then misread everything after it.
                if (!slots[i].Is(m.primitive))
                    throw engine::ArgumentException("member " + c.memberNames[i] + " of " + c.name +
                                                    " is not of type " + std::string(PrimitiveTypeName(m.primitive)));
                Primitive(slots[i]);
            } else {
                Record(slots[i]);
            }
        }
    }

    void WriteArray(const Object& o, std::int32_t id)
    {
        const ArrayInfo& a = g_.arrayOf(o);
        LibrariesOf(a.element);
        // The compact records have room for one length and no lower bounds, so they suit only
        // plain one-dimensional arrays of primitives, objects or strings. Everything else, such as
        // an array of a named class, takes the general record.
        const bool single = a.shape == BinaryArrayType::Single && a.lengths.size() == 1;
        const BinaryType t = a.element.type;
        if (single && (t == BinaryType::Primitive || t == BinaryType::Object || t == BinaryType::String)) {
            Byte(t == BinaryType::Primitive ? RecordType::ArraySinglePrimitive
                 : t == BinaryType::Object  ? RecordType::ArraySingleObject
                                            : RecordType::ArraySingleString);
            I32(id);
            I32(a.lengths[0]);
            if (t == BinaryType::Primitive) U8(static_cast<std::uint8_t>(a.element.primitive));
        } else {
            Byte(RecordType::BinaryArray);
            I32(id);
            U8(static_cast<std::uint8_t>(a.shape));
            // The rank comes first, then one length per dimension, then the lower bounds as the
            // graph holds them; an empty list of bounds writes nothing.
            I32(static_cast<std::int32_t>(a.lengths.size()));
            for (std::int32_t n : a.lengths) I32(n);
            for (std::int32_t b : a.lowerBounds) I32(b);
            U8(static_cast<std::uint8_t>(t));
            AdditionalInfo(a.element);
        }
        std::span<const Value> slots = g_.slots(o);
        if (t == BinaryType::Primitive) {
            for (const Value& v : slots) {
                // Elements follow each other untagged under the one type code in the header, so
                // each must match it; a null is refused here too.
                if (!v.Is(a.element.primitive))
                    throw engine::ArgumentException("an element of a " +
                                                    std::string(PrimitiveTypeName(a.element.primitive)) +
                                                    " array is of another type");
                Primitive(v);
            }
            return;
        }
        // The formatter folds every stretch of nulls into one record.
        std::uint64_t nulls = 0;
        // A run counts with its full length and joins its neighbours: null, a run of three, then x
        // gives one record for four nulls, followed by x.
        for (const Value& v : slots) {
            if (v.kind == ValueKind::Null || v.kind == ValueKind::NullRun) {
                nulls += v.RunLength();
                continue;
            }
            Nulls(nulls);
            nulls = 0;
            Record(v);
        }
        // Nulls at the end of the array have no value after them to trigger the write.
        Nulls(nulls);
    }

    void Nulls(std::uint64_t n)
    {
        // Picks the shortest record for the count. Zero is normal, since the array loop calls this
        // before each value; 255 still fits the one-byte count and 256 needs the four-byte one.
        if (n == 0) return;
        if (n == 1) {
            Byte(RecordType::ObjectNull);
        } else if (n < 256) {
            Byte(RecordType::ObjectNullMultiple256);
            U8(static_cast<std::uint8_t>(n));
        } else {
            Byte(RecordType::ObjectNullMultiple);
            I32(static_cast<std::int32_t>(n));
        }
    }

    // A member or element whose declared type is not a primitive.
    void Record(const Value& v)
    {
        switch (v.kind) {
            case ValueKind::Null:
            case ValueKind::NullRun:
                // Reached for class members only, where each slot gets its own null; WriteArray
                // takes nulls out before it calls this method.
                Byte(RecordType::ObjectNull);
                return;
            case ValueKind::Reference:
                throw engine::ArgumentException("the graph holds an unresolved reference");
            case ValueKind::Primitive:
                // The declared type does not tell the reader what this is, so the primitive's type
                // code goes in front of the value.
                Byte(RecordType::MemberPrimitiveTyped);
                U8(static_cast<std::uint8_t>(v.type));
                Primitive(v);
                return;
            case ValueKind::String:
                StringValue(g_.str(v.index));
                return;
            case ValueKind::Object:
                break;
        }
        const Object& o = g_.object(v.index);
        if (o.kind == ObjectKind::String) {
            // String objects and plain string slots share one table keyed by text, so equal text
            // is written once whichever way the graph holds it.
            StringValue(g_.StringOf(o));
            return;
        }
        // Value types go inline, as the formatter writes them, unless a graph of our own
        // making shares one or nests them deeper than a reader accepts: then they are
        // written once and referred to like any object.
        if (o.kind == ObjectKind::Class && g_.classOf(o).valueType && written_[v.index] == 0 &&
            inlineDepth_ < engine::nrbf::kMaxNesting) {
            // Inline values take negative ids: with the counter at 7 this one becomes -7 and the
            // counter moves to 8. The id is set before the contents are written, so a path leading
            // back here finds it non-zero and writes a reference instead of recursing forever.
            written_[v.index] = -next_++;
            // Counts only the nesting of inline values, which is where the writer recurses; queued
            // objects start again from depth zero.
            ++inlineDepth_;
            WriteObject(v.index, written_[v.index]);
            --inlineDepth_;
            return;
        }
        // The reference may precede the object: a new object gets its id now and its record when
        // the queue reaches it.
        if (Identify(Seen::Object, v.index, written_[v.index])) queue_.push_back(v.index);
        Byte(RecordType::MemberReference);
        I32(written_[v.index]);
    }

    void StringValue(std::string_view s)
    {
        // The key is a view of the graph's own characters, not a copy. Zero marks a string that
        // has no id yet.
        auto [it, added] = strings_.try_emplace(s, 0);
        std::int32_t& id = it->second;
        // Strings are identified by their id, and the reference lets Identify store a new one
        // straight into the table. A new string is written in full right here and never queued.
        if (!Identify(Seen::String, static_cast<std::uint32_t>(id), id)) {
            Byte(RecordType::MemberReference);
            I32(id);
            return;
        }
        Byte(RecordType::BinaryObjectString);
        I32(id);
        String(s);
    }

    // The formatter's id counting: every look-up of an object (or string) advances the
    // counter, found or not, unless it is the same object as the look-up before; a new
    // object takes the counter's value. Reproducing it gives the formatter's very ids.
    // Returns true when the object is new (its id is then set).
    enum class Seen { Object, String };
    bool Identify(Seen kind, std::uint32_t key, std::int32_t& id)
    {
        if (id != 0 && previousKind_ == kind && previousKey_ == key) return false;
        bool added = id == 0;
        if (added) id = next_;
        // With the counter at 5, looking up A, A, B, A, C gives A 5 and B 6. The repeated A costs
        // nothing, the later return to A uses up 7, and C gets 8.
        ++next_;
        previousKind_ = kind;
        // A new string came in with key 0, so its fresh id is stored instead; the next look-up of
        // the same string passes that id and is recognized as a repeat.
        previousKey_ = kind == Seen::String ? static_cast<std::uint32_t>(id) : key;
        return added;
    }

    void Primitive(const Value& v)
    {
        // Values of up to 32 bits sit in the index field itself, 64-bit ones are fetched from the
        // graph, and a decimal is kept and written as text.
        switch (v.type) {
            case PrimitiveType::Boolean:
            case PrimitiveType::Byte:
            case PrimitiveType::SByte:
                U8(static_cast<std::uint8_t>(v.index));
                return;
            case PrimitiveType::Int16:
            case PrimitiveType::UInt16:
                // The low 16 bits are the same bytes whether the value is signed or not, so one
                // cast serves both types.
                Fixed(static_cast<std::uint16_t>(v.index));
                return;
            case PrimitiveType::Int32:
            case PrimitiveType::UInt32:
            case PrimitiveType::Single:
                // Fixed takes its width from the argument's type, so the index field has to be 32
                // bits wide. A float goes out as its raw bits, without conversion.
                Fixed(v.index);
                return;
            case PrimitiveType::Int64:
            case PrimitiveType::UInt64:
            case PrimitiveType::Double:
            case PrimitiveType::TimeSpan:
            case PrimitiveType::DateTime:
                Fixed(g_.Bits(v));
                return;
            case PrimitiveType::Char:
                Char(v.index);
                return;
            case PrimitiveType::Decimal:
                String(g_.str(v.index));
                return;
            default:
                throw engine::ArgumentException("a value of no primitive type");
        }
    }

    void Char(std::uint32_t cp)
    {
        // Encodes one code point as UTF-8 with no length in front, as the lead byte tells the
        // reader how many follow. U+20AC gives E2 82 AC.
        if (cp < 0x80) {
            U8(static_cast<std::uint8_t>(cp));
        } else if (cp < 0x800) {
            U8(static_cast<std::uint8_t>(0xC0 | cp >> 6));
            U8(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            U8(static_cast<std::uint8_t>(0xE0 | cp >> 12));
            U8(static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F)));
            U8(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
        } else {
            U8(static_cast<std::uint8_t>(0xF0 | cp >> 18));
            U8(static_cast<std::uint8_t>(0x80 | (cp >> 12 & 0x3F)));
            U8(static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F)));
            U8(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
        }
    }

    // Stands for the declared type of each member when a class gives no member types.
    static inline const MemberType kObject = MemberType::Object();

    const Graph& g_;
    std::vector<std::uint8_t> out_;
    std::int32_t next_ = 1;
    // Depth of the inline value types being written at the moment, checked against the reader's
    // limit.
    int inlineDepth_ = 0;
    Seen previousKind_ = Seen::Object;
    std::uint32_t previousKey_ = static_cast<std::uint32_t>(-1);
    std::vector<std::int32_t> written_;  // per object: its id in the stream, 0 before it has one
    std::deque<std::uint32_t> queue_;
    std::unordered_map<std::string_view, std::int32_t> strings_;
    // From the graph's library number to the stream's id; an entry means that the library's record
    // is already out.
    std::map<std::int32_t, std::int32_t> libraries_;
    // The last full record of each class name, and the layout it gave.
    std::map<std::tuple<std::string, bool, std::string>, std::pair<std::int32_t, const ClassInfo*>> metadata_;
};

}  // namespace

// A fresh writer for each call, so ids start at 1 and nothing carries over from another graph.
std::vector<std::uint8_t> WriteNrbf(const Graph& graph) { return StreamWriter(graph).Run(); }

void WriteNrbfFile(const std::string& path, const Graph& graph)
{
    // The whole stream is built before the file is opened, so a graph that cannot be written
    // leaves an existing file alone.
    std::vector<std::uint8_t> bytes = WriteNrbf(graph);
    engine::WriteFileAtomically(path, std::span<const unsigned char>(bytes.data(), bytes.size()));
}

}  // namespace pipeline
