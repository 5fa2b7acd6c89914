/*
 * Decodes sproto structs, turns a binary schema into linked type and protocol tables, and packs or
 * unpacks the format's zero-compressed bytes. Parse reads the outer group with SprotoStruct::Read,
 * splits its arrays into more structs, then resolves type indexes to pointers and main keys to
 * field positions. Structs read on the way hold views into the input, while the finished schema
 * owns copies of its names. Packing works apart from the schema: packed bytes have to pass through
 * SprotoUnpack before Read can make sense of them.
 */
#include "protocol/SprotoSchema.h"

#include <algorithm>

namespace protocol {

namespace {

// The casts to unsigned matter where char is signed: a byte of 0x80 or more would otherwise
// sign-extend and set the high bits. Callers check that the bytes exist.
std::uint32_t Le16(const char* p) { return static_cast<std::uint8_t>(p[0]) | (static_cast<std::uint8_t>(p[1]) << 8); }
std::uint32_t Le32(const char* p)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[3])) << 24);
}

// An integer field of a schema struct, in its word or as 4 data bytes.
std::int64_t SchemaInt(const SprotoStruct& s, int tag, std::int64_t missing)
{
    const SprotoStruct::Field* f = s.Find(tag);
    if (!f) return missing;
    // A value held in a field word is never negative, so negative integers arrive through the data
    // branches below.
    if (f->inWord) return f->value;
    // The signed cast extends the sign: FF FF FF FF becomes -1, not 4294967295.
    if (f->data.size() == 4) return static_cast<std::int32_t>(Le32(f->data.data()));
    if (f->data.size() == 8) {
        std::uint64_t v = Le32(f->data.data()) | (static_cast<std::uint64_t>(Le32(f->data.data() + 4)) << 32);
        return static_cast<std::int64_t>(v);
    }
    throw SprotoError("invalid schema: an integer of " + std::to_string(f->data.size()) + " bytes");
}

std::string SchemaString(const SprotoStruct& s, int tag)
{
    const SprotoStruct::Field* f = s.Find(tag);
    if (!f || f->inWord) throw SprotoError("invalid schema: a name is missing");
    return std::string(f->data);
}

// The elements of a struct array: each a 32-bit size and the struct.
std::vector<SprotoStruct> SchemaArray(const SprotoStruct& s, int tag)
{
    // An absent array and an empty one both give an empty result. The structs returned still view
    // the bytes behind s, so those must outlive them.
    std::vector<SprotoStruct> out;
    const SprotoStruct::Field* f = s.Find(tag);
    if (!f) return out;
    if (f->inWord) throw SprotoError("invalid schema: an array in a field word");
    std::string_view d = f->data;
    while (!d.empty()) {
        if (d.size() < 4) throw SprotoError("invalid schema: a truncated array element");
        std::uint32_t n = Le32(d.data());
        if (n > d.size() - 4) throw SprotoError("invalid schema: an array element runs past its array");
        SprotoStruct e = SprotoStruct::Read(d.substr(4, n));
        out.push_back(std::move(e));
        d.remove_prefix(4 + n);
    }
    return out;
}

}  // namespace

SprotoStruct SprotoStruct::Read(std::string_view bytes)
{
    SprotoStruct s;
    if (bytes.size() < 2) throw SprotoError("truncated struct header");
    std::size_t count = Le16(bytes.data());
    // Data values start right after the count and its words: with 3 words, at offset 8. From here
    // on, at moves only past data values and stays within bytes.size(), which keeps the
    // subtractions below from wrapping.
    std::size_t at = 2 + 2 * count;
    if (at > bytes.size()) throw SprotoError("the field words run past the end");
    s.fields.reserve(count);
    int tag = -1;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word = Le16(bytes.data() + 2 + 2 * i);
        if (word & 1) {
            // An odd word stores no field, it only skips tags. After tag 0, a word of 3 moves tag
            // to 2, so the next field gets tag 3.
            tag += static_cast<int>((word + 1) / 2);
            continue;
        }
        ++tag;
        // Even words other than 0 carry the value itself, doubled and offset by one to keep 0
        // free: 2 means 0 and 8 means 3. A word of 0 sends the reader to the next value in the
        // data part.
        if (word != 0) {
            s.fields.push_back({tag, true, word / 2 - 1, {}});
            continue;
        }
        if (bytes.size() - at < 4) throw SprotoError("a truncated data size");
        std::uint32_t n = Le32(bytes.data() + at);
        at += 4;
        if (n > bytes.size() - at) throw SprotoError("a data value runs past the end");
        s.fields.push_back({tag, false, 0, bytes.substr(at, n)});
        at += n;
    }
    // Bytes after the last value are not an error; used tells the caller where the struct stopped.
    // The zero padding that unpacking can leave behind is therefore harmless here.
    s.used = at;
    return s;
}

const SprotoStruct::Field* SprotoStruct::Find(int tag) const
{
    for (auto& f : fields)
        if (f.tag == tag) return &f;
    return nullptr;
}

const SprotoField* SprotoType::FindByTag(int tag) const
{
    // The binary search relies on strictly ascending tags, which Parse enforces as it adds fields.
    auto it =
        std::lower_bound(fields.begin(), fields.end(), tag, [](const SprotoField& f, int t) { return f.tag < t; });
    return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

std::shared_ptr<const SprotoSchema> SprotoSchema::Parse(std::string_view bin)
{
    auto schema = std::make_shared<SprotoSchema>();
    SprotoStruct group = SprotoStruct::Read(bin);
    auto types = SchemaArray(group, 0);
    auto protocols = SchemaArray(group, 1);
    // Sized once, before any address is taken: st, request and response point into this vector, so
    // growing it later would leave them dangling. It also lets a field refer to its own type or to
    // one that is filled in later.
    schema->types_.resize(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        SprotoType& t = schema->types_[i];
        t.name = SchemaString(types[i], 0);
        for (const SprotoStruct& fs : SchemaArray(types[i], 1)) {
            SprotoField f;
            f.name = SchemaString(fs, 0);
            f.tag = static_cast<int>(SchemaInt(fs, 3, -1));
            // A missing buildin reads as -1 and so selects the struct case in the switch, where
            // extra is a type index.
            std::int64_t buildin = SchemaInt(fs, 1, -1);
            std::int64_t extra = SchemaInt(fs, 2, -1);
            f.array = fs.Find(4) && SchemaInt(fs, 4, 0) != 0;
            f.key = static_cast<int>(SchemaInt(fs, 5, -1));
            if (f.tag < 0 || f.tag > 0xffff) throw SprotoError("invalid schema: field " + f.name + " has no valid tag");
            // Equal tags are refused too, so a tag identifies one field within its type.
            if (!t.fields.empty() && t.fields.back().tag >= f.tag)
                throw SprotoError("invalid schema: the tags of " + t.name + " do not ascend");
            switch (buildin) {
                case 0:
                    f.type = SpType::Integer;
                    if (extra > 0) f.decimal = extra;
                    break;
                case 1:
                    f.type = SpType::Boolean;
                    break;
                case 2:
                    f.type = SpType::String;
                    f.binary = extra == 1;
                    break;
                case 3:
                    f.type = SpType::Double;
                    break;
                case -1:
                    if (extra < 0 || static_cast<std::size_t>(extra) >= types.size())
                        throw SprotoError("invalid schema: field " + f.name + " names no type");
                    f.type = SpType::Struct;
                    f.structIndex = static_cast<int>(extra);
                    f.st = &schema->types_[static_cast<std::size_t>(extra)];
                    break;
                default:
                    throw SprotoError("invalid schema: unknown built-in type " + std::to_string(buildin));
            }
            // The main key pass below dereferences st for each field with a key, so a key is
            // accepted only where st has been set.
            if (f.key >= 0 && (!f.array || f.type != SpType::Struct))
                throw SprotoError("invalid schema: a main key on " + f.name + ", which is no struct array");
            t.fields.push_back(std::move(f));
        }
    }
    // Main keys once every type has its fields.
    for (SprotoType& t : schema->types_) {
        for (SprotoField& f : t.fields) {
            if (f.key < 0) continue;
            const SprotoField* k = f.st->FindByTag(f.key);
            if (!k || k->array || k->type == SpType::Struct)
                throw SprotoError("invalid schema: the main key of " + f.name + " is no plain field of " + f.st->name);
            // The position can differ from the tag: with field tags 0, 2 and 5, a key of 5 gives
            // keyIndex 2.
            f.keyIndex = static_cast<int>(k - f.st->fields.data());
        }
    }
    for (const SprotoStruct& ps : protocols) {
        SprotoProtocol p;
        p.name = SchemaString(ps, 0);
        p.tag = static_cast<int>(SchemaInt(ps, 1, -1));
        for (int which : {2, 3}) {
            std::int64_t index = SchemaInt(ps, which, -1);
            // An absent request or response leaves its pointer null.
            if (index < 0) continue;
            if (static_cast<std::size_t>(index) >= types.size())
                throw SprotoError("invalid schema: protocol " + p.name + " names no type");
            (which == 2 ? p.request : p.response) = &schema->types_[static_cast<std::size_t>(index)];
        }
        p.confirm = ps.Find(4) && SchemaInt(ps, 4, 0) != 0;
        if (p.tag < 0) throw SprotoError("invalid schema: protocol " + p.name + " has no tag");
        schema->protocols_.push_back(std::move(p));
    }
    return schema;
}

const SprotoType* SprotoSchema::Type(std::string_view name) const
{
    for (auto& t : types_)
        if (t.name == name) return &t;
    return nullptr;
}

const SprotoProtocol* SprotoSchema::Protocol(std::string_view name) const
{
    // A linear scan in schema order, so the first match wins if a name occurs twice.
    for (auto& p : protocols_)
        if (p.name == name) return &p;
    return nullptr;
}

const SprotoProtocol* SprotoSchema::Protocol(int tag) const
{
    for (auto& p : protocols_)
        if (p.tag == tag) return &p;
    return nullptr;
}

std::string SprotoPack(std::string_view in)
{
    std::string out;
    out.reserve(in.size() + in.size() / 8 + 2);
    std::size_t runStart = 0;  // where the 0xFF of the open run is in out
    int runGroups = 0;
    auto closeRun = [&] {
        // The count byte holds the groups minus one, so 1 to 256 groups fit in 0 to 255.
        if (runGroups > 0) out[runStart + 1] = static_cast<char>(runGroups - 1);
        runGroups = 0;
    };
    for (std::size_t at = 0; at < in.size(); at += 8) {
        // A short last group is filled up with zeros. The original length is not recorded: 3 bytes
        // packed come back as 8.
        char group[8] = {};
        std::size_t n = std::min<std::size_t>(8, in.size() - at);
        std::copy_n(in.data() + at, n, group);
        int dense = 0;
        for (char c : group) dense += c != 0;
        // A full group can only be written in a run (a mask of 0xFF announces one); a
        // nearly full one is cheaper inside an open run than on its own.
        if (dense == 8 || (dense >= 6 && runGroups > 0)) {
            if (runGroups == 0) {
                // Kept as an index because out may reallocate while the run grows. The zero pushed
                // below holds the place of the count until closeRun fills it in.
                runStart = out.size();
                out.push_back('\xff');
                out.push_back('\0');
            }
            out.append(group, 8);
            if (++runGroups == 256) closeRun();
            continue;
        }
        // A sparse group ends the run, so the next full group has to open a new one with its own
        // count.
        closeRun();
        std::size_t mask = out.size();
        out.push_back('\0');
        std::uint8_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            if (!group[i]) continue;
            // Bit i stands for byte i: the group 00 07 00 00 09 00 00 00 gives mask 0x12, followed
            // by 07 09. A group of zeros shrinks to a single 0 byte. Groups with eight non-zero
            // bytes never get here, so this mask cannot be mistaken for the 0xFF of a run.
            bits |= static_cast<std::uint8_t>(1u << i);
            out.push_back(group[i]);
        }
        out[mask] = static_cast<char>(bits);
    }
    // Input that ends inside a run still has its count to write.
    closeRun();
    return out;
}

std::string SprotoUnpack(std::string_view in)
{
    std::string out;
    std::size_t at = 0;
    while (at < in.size()) {
        auto mask = static_cast<std::uint8_t>(in[at++]);
        if (mask == 0xff) {
            if (at >= in.size()) throw SprotoError("unpack: a run without its group count");
            // A count byte of 0 means 8 raw bytes, 255 means 2048. These are copied as they are,
            // zeros included, since a run may hold groups that are not quite full.
            std::size_t bytes = (static_cast<std::uint8_t>(in[at++]) + 1u) * 8u;
            if (bytes > in.size() - at) throw SprotoError("unpack: a run longer than the data");
            out.append(in.data() + at, bytes);
            at += bytes;
            continue;
        }
        // Each mask restores exactly 8 bytes, taking input only for the set bits, so the output
        // length is always a multiple of 8.
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                if (at >= in.size()) throw SprotoError("unpack: a group ends early");
                out.push_back(in[at++]);
            } else {
                out.push_back('\0');
            }
        }
    }
    return out;
}

}  // namespace protocol
