/*
 * Converts between Lua tables and protocol buffer bytes by walking field descriptions at run time.
 * Encoding goes from Encode through EncodeMember, EncodeField and EncodeValue, with FastBits as a
 * short cut for common numbers. Decoding goes from Decode through DecodeFields and PushValue,
 * which recurse into nested messages, and Apply then adds defaults to the finished table. PbState
 * keeps the names, default tables and metatables in the Lua registry, so Reset must have made them
 * before a codec is built. Methods take tables and values by stack index, which must be absolute
 * because more values are pushed above them.
 */
#include "protocol/PbCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "protocol/LuaGuard.h"

namespace protocol {

namespace {

using F = gpb::FieldDescriptor;
// Encode and DecodeFields both refuse to go deeper, which bounds their C++ recursion even for a
// Lua table that contains itself.
constexpr int kMaxDepth = 100;
constexpr double kExact = 9007199254740992.0;  // 2^53: every integer up to it is a double

std::uint64_t DoubleBits(double d)
{
    std::uint64_t u;
    // memcpy reads the representation without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&u, &d, 8);
    return u;
}
std::uint32_t FloatBits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

bool IsSignedType(F::Type t)
{
    switch (t) {
        case F::TYPE_INT32:
        case F::TYPE_SINT32:
        case F::TYPE_SFIXED32:
        case F::TYPE_INT64:
        case F::TYPE_SINT64:
        case F::TYPE_SFIXED64:
        // Enums count as signed, so ToInteger accepts a negative enum number.
        case F::TYPE_ENUM:
            return true;
        default:
            return false;
    }
}
bool Is32(F::Type t)
{
    // These types get the 32-bit range check in ToInteger; the other integer types get the 64-bit
    // one.
    switch (t) {
        case F::TYPE_INT32:
        case F::TYPE_SINT32:
        case F::TYPE_SFIXED32:
        case F::TYPE_UINT32:
        case F::TYPE_FIXED32:
        case F::TYPE_ENUM:
            return true;
        default:
            return false;
    }
}
// How many values a packed run holds, so that its table is made at its size (no more than
// a bound, past which the table grows as it fills).
int PackedCount(const PbField& f, std::string_view run)
{
    std::size_t n = 0;
    // Fixed-width runs divide by the element size. In a varint run the last byte of each value has
    // its top bit clear, so counting those bytes counts values: 01 96 01 holds two, 1 and 150.
    if (f.wireType == kFixed32)
        n = run.size() / 4;
    else if (f.wireType == kFixed64)
        n = run.size() / 8;
    else
        for (char c : run) n += !(static_cast<unsigned char>(c) & 0x80);
    // The cap of 65536 keeps a long run in the input from demanding one huge table up front.
    return static_cast<int>(std::min<std::size_t>(n, 1 << 16));
}

// Writes the bits FastBits made in the field's wire type.
void WriteBits(const PbField& f, std::uint64_t bits, WireWriter& w)
{
    if (f.wireType == kFixed64)
        w.Fixed64(bits);
    else if (f.wireType == kFixed32)
        w.Fixed32(static_cast<std::uint32_t>(bits));
    else
        w.Varint(bits);
}

bool IsScalarNumber(F::Type t)
{
    // Bool and enum pass as numbers here, since both travel as varints and may be packed.
    return t != F::TYPE_STRING && t != F::TYPE_BYTES && t != F::TYPE_MESSAGE && t != F::TYPE_GROUP;
}

// "#123", "#-123", "#0x7b", "-0x7b", "123": a 64-bit integer's magnitude and sign.
bool ParseInteger(std::string_view s, std::uint64_t& magnitude, bool& negative)
{
    // The order is fixed: an optional '#', then an optional sign, then an optional 0x. "#-0x7b"
    // gives magnitude 123 and negative true, while "-#5" fails at the '#'.
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    negative = !s.empty() && s.front() == '-';
    if (negative || (!s.empty() && s.front() == '+')) s.remove_prefix(1);
    int base = 10;
    // At least one digit must follow the prefix. A bare "0x" stays in base 10 and fails at the
    // 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Tests for overflow before multiplying. In base 10, with v at 1844674407370955161, a next
        // digit of 5 just fits 64 bits and a 6 is refused.
        if (v > (~std::uint64_t{0} - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    magnitude = v;
    return true;
}

// The values a loop reads from a table stay on the stack and are dropped a batch at a time,
// which saves a call per value in the hot loops; the stack is as it was once the run ends.
class ValueRun {
public:
    static constexpr int kBatch = 16;
    // The room covers a full batch and a few working slots for the loop body. The table being read
    // must lie below base_, or dropping a batch would remove it.
    explicit ValueRun(lua_State* L) : L_(L), base_(lua_gettop(L)), top_(base_) { NeedStack(L, kBatch + 8); }
    // Runs on an exception too, so a failed encode does not leave values behind.
    ~ValueRun() { lua_settop(L_, base_); }
    ValueRun(const ValueRun&) = delete;
    ValueRun& operator=(const ValueRun&) = delete;

    // The stack slot the next value is pushed to.
    int Next()
    {
        // With base_ at 5 the slots run from 6 to 21 and then start again at 6. The caller must
        // push exactly one value for each call, and an index from an earlier batch is no longer
        // valid after the drop.
        if (top_ - base_ == kBatch) {
            lua_settop(L_, base_);
            top_ = base_;
        }
        return ++top_;
    }

private:
    lua_State* L_;
    int base_;
    int top_;
};

}  // namespace

// Replaces the registry tables with empty ones, releasing the old ones first; a reference still at
// LUA_NOREF has nothing to release. Cached defaults and metatables go with them, so they are
// rebuilt on next use.
void PbState::Reset(lua_State* L)
{
    for (int* ref : {&namesRef, &defaultsRef, &metasRef, &typesRef}) {
        if (*ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
        lua_newtable(L);
        *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // The new names table is empty, so mirroring has to start again from the first string.
    mirrored = 0;
    lastTypeName = nullptr;
    lastType = nullptr;
}

// Leaves the names table on the stack. Only strings added to the schema since the last call are
// copied, so repeated calls are cheap; this relies on existing strings keeping their positions
// until Reset.
void PbState::PushNames(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, namesRef);
    const auto& strings = schema->strings();
    for (; mirrored < strings.size(); ++mirrored) {
        lua_pushlstring(L, strings[mirrored].data(), strings[mirrored].size());
        // Lua arrays start at 1, so string 0 of the schema goes to slot 1.
        lua_rawseti(L, -2, static_cast<int>(mirrored) + 1);
    }
}

// The names table stays on the stack at names_ for as long as the codec is used, which saves a
// registry lookup per field. Callers must not pop below it.
PbCodec::PbCodec(lua_State* L, PbState& state) : L_(L), state_(state)
{
    NeedStack(L, 8);
    state.PushNames(L);
    names_ = lua_gettop(L);
}

// The names table pushed by the constructor is not popped here.
PbCodec::~PbCodec() = default;

// Asks whether the type could be packed, not whether the schema declares it so. DecodeFields
// relies on this to accept a packed run for a field declared unpacked.
bool PbCodec::IsPackable(const PbField& f) { return f.repeated && !f.map && IsScalarNumber(f.type); }

// Message and enum names get a leading dot, as in ".pkg.Msg"; scalars give their plain type name,
// such as "int32".
std::string PbCodec::TypeName(const PbField& f)
{
    if (f.d->message_type()) return "." + f.d->message_type()->full_name();
    if (f.d->enum_type()) return "." + f.d->enum_type()->full_name();
    return F::TypeName(f.type);
}

// Always throws, and the callers count on that by not returning after it. v is the stack index of
// the offending value, whose Lua type is added to the text; 0 means there is no type worth naming.
void PbCodec::Fail(const PbField& f, const std::string& what, int v)
{
    std::string got = v ? std::string(", got ") + luaL_typename(L_, v) : std::string();
    throw ScriptError("field '" + f.d->name() + "' of '." + f.d->containing_type()->full_name() + "': " + what + got);
}

// --- encoding ---

std::uint64_t PbCodec::ToInteger(const PbField& f, int v, int type)
{
    // The value is held as magnitude and sign until all range checks are done, because neither a
    // signed nor an unsigned 64-bit type covers both ranges.
    const bool isSigned = IsSignedType(f.type);
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (type == LUA_TNUMBER) {
        double d = lua_tonumber(L_, v);
        // NaN is refused here as well, since it does not equal its own floor.
        if (d != std::floor(d) || std::isinf(d)) Fail(f, "integer expected, got a number with a fraction", 0);
        negative = d < 0;
        double m = std::fabs(d);
        // The limit is 2^64. It must be tested before the cast, because converting a double that
        // does not fit is undefined.
        if (m >= 18446744073709551616.0) Fail(f, "integer out of range", 0);
        magnitude = static_cast<std::uint64_t>(m);
    } else if (type == LUA_TSTRING) {
        std::size_t len = 0;
        const char* s = lua_tolstring(L_, v, &len);
        if (!ParseInteger(std::string_view(s, len), magnitude, negative))
            Fail(f, "integer expected, got the string \"" + std::string(s, std::min<std::size_t>(len, 40)) + "\"", 0);
    } else {
        Fail(f, "integer expected", v);
    }
    // "-0" becomes plain zero, so an unsigned field accepts it.
    if (negative && magnitude == 0) negative = false;
    if (negative && !isSigned) Fail(f, "integer out of range (negative value for an unsigned type)", 0);
    if (Is32(f.type)) {
        // The negative side reaches one further: -2147483648 has magnitude 0x80000000 and passes
        // for int32, while +2147483648 does not.
        if (isSigned ? (negative ? magnitude > 0x80000000u : magnitude > 0x7fffffffu) : magnitude > 0xffffffffu)
            Fail(f, "integer out of the 32-bit range", 0);
    } else if (isSigned && (negative ? magnitude > (std::uint64_t{1} << 63) : magnitude >= (std::uint64_t{1} << 63))) {
        Fail(f, "integer out of the 64-bit range", 0);
    }
    // Two's complement in 64 bits: -5 comes back as 0xfffffffffffffffb. Callers cut this down to
    // the width they write.
    return negative ? ~magnitude + 1 : magnitude;
}

// A string is tried as a value name first and only then as a number such as "5" or "#5". The
// second parse in ToInteger applies the 32-bit range check.
std::int64_t PbCodec::ToEnum(const PbField& f, int v, int type)
{
    if (type == LUA_TSTRING) {
        std::size_t len = 0;
        const char* s = lua_tolstring(L_, v, &len);
        auto it = f.enumType->numberByName.find(std::string(s, len));
        if (it != f.enumType->numberByName.end()) return it->second;
        std::uint64_t m;
        bool neg;
        if (!ParseInteger(std::string_view(s, len), m, neg))
            Fail(f, "no value \"" + std::string(s, len) + "\" in enum '." + f.enumType->d->full_name() + "'", 0);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ToInteger(f, v, type)));
}

void PbCodec::EncodeValue(const PbField& f, int v, WireWriter& w, int depth)
{
    EncodeValue(f, v, lua_type(L_, v), w, depth);
}

// Produces the wire bits of a value without touching the writer, so Encode can drop a zero before
// writing a tag. False means only that the value needs the slow path, where EncodeValue converts
// it or reports the fault.
bool PbCodec::FastBits(const PbField& f, int v, int type, std::uint64_t& bits)
{
    if (type == LUA_TBOOLEAN) {
        if (f.type != F::TYPE_BOOL) return false;
        bits = lua_toboolean(L_, v) ? 1 : 0;
        return true;
    }
    if (type != LUA_TNUMBER) return false;
    const double d = lua_tonumber(L_, v);
    switch (f.type) {
        case F::TYPE_DOUBLE:
            bits = DoubleBits(d);
            return true;
        case F::TYPE_FLOAT:
            bits = FloatBits(static_cast<float>(d));
            return true;
        case F::TYPE_BOOL:
        case F::TYPE_STRING:
        case F::TYPE_BYTES:
        case F::TYPE_MESSAGE:
        case F::TYPE_GROUP:
            return false;
        default:
            break;
    }
    // Written as a negated range test so that NaN fails it too. Passing it also makes the cast
    // below well defined.
    if (!(d >= 0 && d <= 2147483647.0)) return false;
    const auto u = static_cast<std::uint32_t>(d);
    // A fraction is lost in the cast, so 1.5 compares unequal and goes on to ToInteger, which
    // reports it.
    if (u != d) return false;
    // ZigZag of a non-negative number is its double, so 3 is stored as 6.
    bits = f.type == F::TYPE_SINT32 || f.type == F::TYPE_SINT64 ? std::uint64_t{u} << 1 : u;
    return true;
}

void PbCodec::EncodeValue(const PbField& f, int v, int type, WireWriter& w, int depth)
{
    if (std::uint64_t bits; FastBits(f, v, type, bits)) {
        WriteBits(f, bits, w);
        return;
    }
    switch (f.type) {
        case F::TYPE_DOUBLE:
            // FastBits has already taken Lua numbers, so what passes here is a string that Lua can
            // convert, such as "1.5".
            if (type != LUA_TNUMBER && !lua_isnumber(L_, v)) Fail(f, "number expected", v);
            w.Fixed64(DoubleBits(lua_tonumber(L_, v)));
            break;
        case F::TYPE_FLOAT:
            if (type != LUA_TNUMBER && !lua_isnumber(L_, v)) Fail(f, "number expected", v);
            w.Fixed32(FloatBits(static_cast<float>(lua_tonumber(L_, v))));
            break;
        case F::TYPE_INT32:
        case F::TYPE_INT64:
        case F::TYPE_UINT32:
        case F::TYPE_UINT64:
            // A negative int32 is written sign-extended, as every other encoder does.
            w.Varint(f.type == F::TYPE_INT32
                         ? static_cast<std::uint64_t>(static_cast<std::int64_t>(
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(ToInteger(f, v, type)))))
                         : ToInteger(f, v, type));
            break;
        case F::TYPE_SINT32:
        case F::TYPE_SINT64:
            w.Varint(ZigZag(static_cast<std::int64_t>(ToInteger(f, v, type))));
            break;
        case F::TYPE_FIXED32:
        case F::TYPE_SFIXED32:
            w.Fixed32(static_cast<std::uint32_t>(ToInteger(f, v, type)));
            break;
        case F::TYPE_FIXED64:
        case F::TYPE_SFIXED64:
            w.Fixed64(ToInteger(f, v, type));
            break;
        case F::TYPE_BOOL:
            if (type != LUA_TBOOLEAN) Fail(f, "boolean expected", v);
            w.Varint(lua_toboolean(L_, v) ? 1 : 0);
            break;
        case F::TYPE_ENUM:
            // A negative enum number is sign-extended by the 64-bit cast and so takes ten varint
            // bytes.
            w.Varint(static_cast<std::uint64_t>(ToEnum(f, v, type)));
            break;
        case F::TYPE_STRING:
        case F::TYPE_BYTES: {
            if (type != LUA_TSTRING) Fail(f, "string expected", v);
            std::size_t len = 0;
            const char* s = lua_tolstring(L_, v, &len);
            w.Bytes(std::string_view(s, len));
            break;
        }
        case F::TYPE_MESSAGE: {
            if (type != LUA_TTABLE) Fail(f, "table expected", v);
            // The length comes before a body whose size is not yet known, so Begin and End bracket
            // the nested Encode.
            std::size_t start = w.Begin();
            Encode(*f.message, v, w, depth + 1);
            w.End(start);
            break;
        }
        case F::TYPE_GROUP:
            if (type != LUA_TTABLE) Fail(f, "table expected", v);
            // A group has no length; EncodeField closes it with an end tag.
            Encode(*f.message, v, w, depth + 1);
            break;
    }
}

void PbCodec::EncodeField(const PbField& f, int v, WireWriter& w, int depth)
{
    EncodeField(f, v, lua_type(L_, v), w, depth);
}

void PbCodec::EncodeField(const PbField& f, int v, int type, WireWriter& w, int depth)
{
    w.Tag(f.number, f.wireType);
    EncodeValue(f, v, type, w, depth);
    if (f.type == F::TYPE_GROUP) w.Tag(f.number, kEndGroup);
}

// Goes through the schema's fields in their order and looks each one up in the table at t, so keys
// the schema does not know are ignored. The reads are raw: defaults that a decoded table shows
// through its metatable are not encoded.
void PbCodec::Encode(const PbMessage& m, int t, WireWriter& w, int depth)
{
    if (depth > kMaxDepth) throw ScriptError("message nested more than 100 levels deep");
    ValueRun run(L_);
    for (const PbField& f : m.fields) {
        int v = run.Next();
        PushName(f.nameId);
        lua_rawget(L_, t);
        int type = lua_type(L_, v);
        if (type == LUA_TNIL) continue;
        // Repeated fields are kept out of the short cut, so that a bare number given for one
        // reaches the table check in EncodeMember.
        if (std::uint64_t bits; !f.repeated && FastBits(f, v, type, bits)) {
            // All-zero bits are a proto3 default, which is not written.
            if (bits || f.presence || state_.options.encodeDefaults) {
                w.Tag(f.number, f.wireType);
                WriteBits(f, bits, w);
            }
            continue;
        }
        EncodeMember(f, v, type, w, depth);
    }
}

void PbCodec::EncodeMember(const PbField& f, int v, WireWriter& w, int depth)
{
    EncodeMember(f, v, lua_type(L_, v), w, depth);
}

void PbCodec::EncodeMember(const PbField& f, int v, int type, WireWriter& w, int depth)
{
    if (f.map) {
        if (type != LUA_TTABLE) Fail(f, "table expected for a map", v);
        // A map field is a repeated message with the key as field 1 and the value as field 2; each
        // pair of the Lua table becomes one such entry.
        const PbField& key = f.message->fields[0];
        const PbField& value = f.message->fields[1];
        lua_pushnil(L_);
        while (lua_next(L_, v)) {
            lua_pushvalue(L_, -2);  // encoded from a copy, so lua_next keeps its key as it was
            w.Tag(f.number, kLengthDelimited);
            std::size_t start = w.Begin();
            // The key copy is on top and the value just below it. Both parts are written even when
            // zero.
            EncodeField(key, lua_gettop(L_), w, depth);
            EncodeField(value, lua_gettop(L_) - 1, w, depth);
            w.End(start);
            lua_pop(L_, 2);
        }
    } else if (f.repeated) {
        if (type != LUA_TTABLE) Fail(f, "table expected for a repeated field", v);
        int n = static_cast<int>(lua_objlen(L_, v));
        // Returning before the tag keeps an empty list off the wire, even for a packed field.
        if (n == 0) return;
        ValueRun run(L_);
        std::size_t start = 0;
        if (f.packed) {
            w.Tag(f.number, kLengthDelimited);
            start = w.Begin();
        }
        for (int i = 1; i <= n; ++i) {
            int e = run.Next();
            // A nil inside the counted length is not skipped: EncodeValue refuses it with a type
            // error.
            lua_rawgeti(L_, v, i);
            if (f.packed)
                EncodeValue(f, e, lua_type(L_, e), w, depth);
            else
                EncodeField(f, e, lua_type(L_, e), w, depth);
        }
        if (f.packed) w.End(start);
    } else if (f.presence || state_.options.encodeDefaults) {
        EncodeField(f, v, type, w, depth);
    } else {
        // A proto3 default is not written: a value whose bytes are all zero is one (zero,
        // false, the first enum value, ""), so it is written and taken back.
        std::size_t start = w.size();
        EncodeField(f, v, type, w, depth);
        std::string& out = w.out();
        // Steps over the tag, which is never all zero. Tags grow by a byte at fields 16, 2048,
        // 262144 and 33554432: field 16 holding zero is written as 80 01 00, so its value starts
        // at start + 2.
        std::size_t value =
            start + 1 + (f.number >= 16) + (f.number >= 2048) + (f.number >= 262144) + (f.number >= 33554432);
        bool zero = true;
        for (std::size_t i = value; i < out.size() && zero; ++i) zero = out[i] == 0;
        if (zero) out.resize(start);
    }
}

// --- decoding ---

void PbCodec::PushInt64(std::uint64_t bits, bool isSigned)
{
    const bool negative = isSigned && static_cast<std::int64_t>(bits) < 0;
    // Negating as unsigned also works for the lowest int64, whose magnitude 2^63 has no signed
    // form.
    const std::uint64_t magnitude = negative ? ~bits + 1 : bits;
    Int64Form form = state_.options.int64;
    // A larger magnitude falls through to text even in Number form, as a double would round it:
    // 9007199254740993 becomes "#9007199254740993".
    if (form == Int64Form::Number && magnitude <= static_cast<std::uint64_t>(kExact)) {
        lua_pushnumber(L_, negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude));
        return;
    }
    char buf[32];
    // The sign goes between '#' and the digits, which is the order ParseInteger reads, so a
    // decoded string can be encoded again unchanged.
    int n = form == Int64Form::HexString ? std::snprintf(buf, sizeof buf, "#%s0x%llx", negative ? "-" : "",
                                                         static_cast<unsigned long long>(magnitude))
                                         : std::snprintf(buf, sizeof buf, "#%s%llu", negative ? "-" : "",
                                                         static_cast<unsigned long long>(magnitude));
    lua_pushlstring(L_, buf, static_cast<std::size_t>(n));
}

void PbCodec::PushEnum(const PbEnum* e, int number)
{
    if (state_.options.enumAsName) {
        auto it = e->nameIdByNumber.find(number);
        if (it != e->nameIdByNumber.end()) {
            PushName(it->second);
            return;
        }
    }
    lua_pushnumber(L_, number);  // a number the enum does not name stays a number
}

// Reads one value and pushes exactly one Lua value, which the callers' rawset, rawseti and replace
// calls depend on. The wire type must have been matched to the field beforehand.
void PbCodec::PushValue(const PbField& f, WireReader& r, int depth)
{
    switch (f.type) {
        case F::TYPE_DOUBLE: {
            std::uint64_t u = r.Fixed64();
            double d;
            std::memcpy(&d, &u, 8);
            lua_pushnumber(L_, d);
            break;
        }
        case F::TYPE_FLOAT: {
            std::uint32_t u = r.Fixed32();
            float x;
            std::memcpy(&x, &u, 4);
            lua_pushnumber(L_, x);
            break;
        }
        case F::TYPE_INT64:
            PushInt64(r.Varint(), true);
            break;
        case F::TYPE_UINT64:
            PushInt64(r.Varint(), false);
            break;
        case F::TYPE_SINT64:
            PushInt64(static_cast<std::uint64_t>(UnZigZag(r.Varint())), true);
            break;
        case F::TYPE_FIXED64:
            PushInt64(r.Fixed64(), false);
            break;
        case F::TYPE_SFIXED64:
            PushInt64(r.Fixed64(), true);
            break;
        case F::TYPE_INT32:
            // Negative values arrive sign-extended to 64 bits; the low 32 bits hold the number.
            lua_pushnumber(L_, static_cast<std::int32_t>(static_cast<std::uint32_t>(r.Varint())));
            break;
        case F::TYPE_UINT32:
            lua_pushnumber(L_, static_cast<std::uint32_t>(r.Varint()));
            break;
        case F::TYPE_SINT32:
            lua_pushnumber(L_, static_cast<std::int32_t>(UnZigZag(static_cast<std::uint32_t>(r.Varint()))));
            break;
        case F::TYPE_FIXED32:
            lua_pushnumber(L_, r.Fixed32());
            break;
        case F::TYPE_SFIXED32:
            lua_pushnumber(L_, static_cast<std::int32_t>(r.Fixed32()));
            break;
        case F::TYPE_BOOL:
            lua_pushboolean(L_, r.Varint() != 0);
            break;
        case F::TYPE_ENUM:
            PushEnum(f.enumType, static_cast<std::int32_t>(static_cast<std::uint32_t>(r.Varint())));
            break;
        case F::TYPE_STRING:
        case F::TYPE_BYTES: {
            std::string_view s = r.Bytes();
            lua_pushlstring(L_, s.data(), s.size());
            break;
        }
        case F::TYPE_MESSAGE: {
            std::string_view s = r.Bytes();
            // The sub-reader sees only this message's bytes, so its end marks the end of the
            // message. Its base is the body's start within the outer data, which keeps offsets
            // relative to the whole input.
            WireReader sub(s, r.offset() - s.size());
            lua_createtable(L_, 0, static_cast<int>(f.message->fields.size()));
            Apply(*f.message, lua_gettop(L_), DecodeFields(*f.message, sub, lua_gettop(L_), true, depth + 1, 0), true);
            break;
        }
        case F::TYPE_GROUP:
            lua_createtable(L_, 0, static_cast<int>(f.message->fields.size()));
            // A group has no length, so it reads on from the same reader until the end tag
            // carrying its own field number.
            Apply(*f.message, lua_gettop(L_), DecodeFields(*f.message, r, lua_gettop(L_), true, depth + 1, f.number),
                  true);
            break;
    }
}

void PbCodec::DecodeMapEntry(const PbField& f, std::string_view data, std::size_t base, int map, int depth)
{
    const PbField& key = f.message->fields[0];
    const PbField& value = f.message->fields[1];
    WireReader r(data, base);
    int top = lua_gettop(L_);
    // Two slots wait for key and value, at top + 1 and top + 2. The field number picks the slot,
    // so the parts may come in either order and a repeated part replaces the earlier one.
    lua_pushnil(L_);
    lua_pushnil(L_);
    while (!r.done()) {
        std::uint32_t number = 0;
        std::uint32_t type = r.Tag(number);
        const PbField* which = number == 1 ? &key : number == 2 ? &value : nullptr;
        if (!which || type != which->wireType) {
            r.Skip(type, number);
            continue;
        }
        PushValue(*which, r, depth);
        lua_replace(L_, top + static_cast<int>(number));
    }
    // A part left out of the entry takes its default; a message value becomes an empty table with
    // its own defaults applied. Without this a missing key would be nil, which Lua refuses as a
    // table key.
    for (int i = 1; i <= 2; ++i) {
        if (!lua_isnil(L_, top + i)) continue;
        const PbField& part = i == 1 ? key : value;
        if (part.message) {
            lua_newtable(L_);
            Apply(*part.message, lua_gettop(L_), 0, true);
        } else {
            PushDefault(part);
        }
        lua_replace(L_, top + i);
    }
    // Consumes both slots, leaving the stack as it was; a later entry with the same key overwrites
    // the earlier one.
    lua_rawset(L_, map);
}

// Reads fields into the table at t until the data ends or, inside a group, until its end tag.
// fresh says the table was made for this call, which lets lookups be skipped. The result has a bit
// for each of the first 64 fields that was met, by position in m.fields, and Apply uses it to skip
// them.
std::uint64_t PbCodec::DecodeFields(const PbMessage& m, WireReader& r, int t, bool fresh, int depth,
                                    std::uint32_t endGroup)
{
    if (depth > kMaxDepth) r.Fail("message nested more than 100 levels deep");
    NeedStack(L_, 8);
    std::uint64_t seen = 0;
    for (;;) {
        if (r.done()) {
            // Only a matching end tag may finish a group; running out of data is an error there
            // and the normal end elsewhere.
            if (endGroup) r.Fail("unterminated group");
            break;
        }
        std::uint32_t number = 0;
        std::uint32_t type = r.Tag(number);
        if (type == kEndGroup) {
            // Outside a group endGroup is 0, so a stray end tag is refused here.
            if (number != endGroup) r.Fail("unexpected end of group");
            break;
        }
        const PbField* f = m.FindByNumber(number);
        // The short path stores the value at once, without the list, merge and oneof handling
        // below; a repeat of the field overwrites the first value.
        if (f && f->plain && type == f->wireType) {
            // A shift by 64 or more is undefined, so later fields have no bit and are looked up in
            // the table instead.
            if (std::size_t index = static_cast<std::size_t>(f - m.fields.data()); index < 64)
                seen |= std::uint64_t{1} << index;
            PushName(f->nameId);
            PushValue(*f, r, depth);
            lua_rawset(L_, t);
            continue;
        }
        // An element type with a fixed or varint wire type may also arrive as one length-delimited
        // run, whatever the schema declares.
        bool packedRun = f && type == kLengthDelimited && IsPackable(*f);
        if (!f || (type != f->wireType && !packedRun)) {
            r.Skip(type, number);  // an unknown field, or one whose wire type does not match its type
            continue;
        }
        // In a table made for this decode, a field not met before has no value yet.
        bool absent = false;
        if (std::size_t index = static_cast<std::size_t>(f - m.fields.data()); index < 64) {
            absent = fresh && !(seen >> index & 1);
            seen |= std::uint64_t{1} << index;
        }
        if (f->map || f->repeated) {
            // The run is read before the table is made, so that PackedCount can size it.
            std::string_view packed = packedRun ? r.Bytes() : std::string_view();
            if (!absent) {
                PushName(f->nameId);
                lua_rawget(L_, t);
            }
            // A missing list, or a value there that is not a table, is replaced by a new table.
            // One copy is stored under the name and one stays on the stack to be filled.
            if (absent || !lua_istable(L_, -1)) {
                if (!absent) lua_pop(L_, 1);
                lua_createtable(L_, packedRun ? PackedCount(*f, packed) : 0, 0);
                PushName(f->nameId);
                lua_pushvalue(L_, -2);
                lua_rawset(L_, t);
            }
            int list = lua_gettop(L_);
            if (f->map) {
                std::string_view s = r.Bytes();
                DecodeMapEntry(*f, s, r.offset() - s.size(), list, depth + 1);
            } else if (packedRun) {
                WireReader sub(packed, r.offset() - packed.size());
                // Appending starts after the elements already present, so several runs of one
                // field, or runs mixed with single elements, join in wire order.
                int n = static_cast<int>(lua_objlen(L_, list));
                while (!sub.done()) {
                    PushValue(*f, sub, depth);
                    lua_rawseti(L_, list, ++n);
                }
            } else {
                PushValue(*f, r, depth);
                lua_rawseti(L_, list, static_cast<int>(lua_objlen(L_, list)) + 1);
            }
            lua_pop(L_, 1);
            continue;
        }
        // With absent false there may be an earlier value: from this input, from a table the
        // caller passed in, or for a field past the 64 tracked ones.
        if (f->message && !absent) {
            // A message met twice merges into the first, as protocol buffers define it.
            PushName(f->nameId);
            lua_rawget(L_, t);
            if (lua_istable(L_, -1)) {
                int into = lua_gettop(L_);
                if (f->type == F::TYPE_GROUP) {
                    // fresh is false for the merge, so values the table already holds are looked
                    // up and kept.
                    Apply(*f->message, into, DecodeFields(*f->message, r, into, false, depth + 1, f->number), false);
                } else {
                    std::string_view s = r.Bytes();
                    WireReader sub(s, r.offset() - s.size());
                    Apply(*f->message, into, DecodeFields(*f->message, sub, into, false, depth + 1, 0), false);
                }
                lua_pop(L_, 1);
                continue;
            }
            lua_pop(L_, 1);
        }
        if (f->oneof) {
            // The last member of a oneof on the wire is the one that is set.
            for (int i = 0; i < f->oneof->field_count(); ++i) {
                const PbField* other = m.FindByNumber(static_cast<std::uint32_t>(f->oneof->field(i)->number()));
                if (other == f) continue;
                PushName(other->nameId);
                lua_pushnil(L_);
                lua_rawset(L_, t);
            }
        }
        PushName(f->nameId);
        PushValue(*f, r, depth);
        lua_rawset(L_, t);
    }
    return seen;
}

// The outermost call: depth 0 and no enclosing group. Pass fresh only for an empty table, since it
// makes the lookups for existing values be skipped.
void PbCodec::Decode(const PbMessage& m, std::string_view data, int t, bool fresh)
{
    WireReader r(data);
    Apply(m, t, DecodeFields(m, r, t, fresh, 0, 0), fresh);
}

// --- defaults ---

bool PbCodec::PushDefault(const PbField& f)
{
    // Pushes the schema's default in the same form PushValue would give, including the int64 and
    // enum options. For a message or group it pushes nothing and returns false, so the caller must
    // make the table itself.
    const F* d = f.d;
    switch (f.type) {
        case F::TYPE_DOUBLE:
            lua_pushnumber(L_, d->default_value_double());
            return true;
        case F::TYPE_FLOAT:
            lua_pushnumber(L_, d->default_value_float());
            return true;
        case F::TYPE_INT64:
        case F::TYPE_SINT64:
        case F::TYPE_SFIXED64:
            PushInt64(static_cast<std::uint64_t>(d->default_value_int64()), true);
            return true;
        case F::TYPE_UINT64:
        case F::TYPE_FIXED64:
            PushInt64(d->default_value_uint64(), false);
            return true;
        case F::TYPE_INT32:
        case F::TYPE_SINT32:
        case F::TYPE_SFIXED32:
            lua_pushnumber(L_, d->default_value_int32());
            return true;
        case F::TYPE_UINT32:
        case F::TYPE_FIXED32:
            lua_pushnumber(L_, d->default_value_uint32());
            return true;
        case F::TYPE_BOOL:
            lua_pushboolean(L_, d->default_value_bool());
            return true;
        case F::TYPE_ENUM:
            PushEnum(f.enumType,
                     d->default_value_enum() ? d->default_value_enum()->number() : f.enumType->defaultNumber);
            return true;
        case F::TYPE_STRING:
        case F::TYPE_BYTES: {
            const std::string& s = d->default_value_string();
            lua_pushlstring(L_, s.data(), s.size());
            return true;
        }
        default:
            return false;
    }
}

// Adds defaults for fields the table at t lacks and never overwrites a value that is there. seen
// and fresh come from DecodeFields and spare it most lookups.
void PbCodec::FillDefaults(const PbMessage& m, int t, bool forDefaultsTable, int depth, std::uint64_t seen, bool fresh)
{
    const PbOptions& o = state_.options;
    const bool scalarsAlways = forDefaultsTable || o.defaults == DefaultsMode::Use;
    const bool scalarsProto3 = o.defaults == DefaultsMode::Auto && m.proto3;
    NeedStack(L_, 4);
    for (std::size_t i = 0; i < m.fields.size(); ++i) {
        const PbField& f = m.fields[i];
        const bool known = i < 64;
        if (known && (seen >> i & 1)) {
            // Jumps over a whole run of decoded fields. With seen at 0111 in binary and i at 0,
            // three ones move i to 2, and the loop's own step continues at field 3.
            i += static_cast<std::size_t>(std::countr_one(seen >> i)) - 1;  // decoded just now
            continue;
        }
        // Lists and messages follow their own options and scalars follow the mode. Proto3 fields
        // with presence get no default, so the script can still tell unset from zero.
        bool wanted;
        if (f.map || f.repeated)
            wanted = o.decodeDefaultArray;
        else if (f.message)
            wanted = o.decodeDefaultMessage && depth == 0 && !f.oneof;
        else if (f.oneof)
            wanted = false;  // defaults would set every member of the oneof
        else
            wanted = scalarsAlways ? (!m.proto3 || !f.presence) : scalarsProto3 && !f.presence;
        if (!wanted) continue;
        // In a fresh table a tracked field without its bit is surely absent, so the raw lookup is
        // needed only in the other cases.
        if (!(fresh && known)) {
            PushName(f.nameId);
            lua_rawget(L_, t);
            bool absent = lua_isnil(L_, -1);
            lua_pop(L_, 1);
            if (!absent) continue;
        }
        PushName(f.nameId);
        if (f.map || f.repeated) {
            lua_newtable(L_);
        } else if (f.message) {
            lua_newtable(L_);
            // At depth 1 no further message defaults are wanted, which stops the recursion for a
            // message type that contains itself.
            FillDefaults(*f.message, lua_gettop(L_), forDefaultsTable, depth + 1);
        } else {
            PushDefault(f);
        }
        lua_rawset(L_, t);
    }
}

// Finishes a decoded table. Defaults are either copied in or, in Metatable mode, shown through
// __index; lists and messages may be copied in under any mode when their options ask for it.
void PbCodec::Apply(const PbMessage& m, int t, std::uint64_t seen, bool fresh)
{
    const PbOptions& o = state_.options;
    if ((o.defaults == DefaultsMode::Auto && m.proto3) || o.defaults == DefaultsMode::Use || o.decodeDefaultArray ||
        o.decodeDefaultMessage)
        FillDefaults(m, t, false, 0, seen, fresh);
    if (o.defaults != DefaultsMode::Metatable) return;
    const std::string& name = m.d->full_name();
    lua_rawgeti(L_, LUA_REGISTRYINDEX, state_.metasRef);
    lua_pushlstring(L_, name.data(), name.size());
    lua_rawget(L_, -2);
    // The metatable is built on first use and shared by every table of this message type, keyed by
    // full name.
    if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        lua_createtable(L_, 0, 1);
        PushDefaults(m);
        lua_setfield(L_, -2, "__index");
        lua_pushlstring(L_, name.data(), name.size());
        lua_pushvalue(L_, -2);
        lua_rawset(L_, -4);
    }
    // t has to be absolute, because the metatable and the cache are on the stack above it.
    lua_setmetatable(L_, t);
    lua_pop(L_, 1);
}

// Pushes the one shared defaults table of a message type. It is filled on first use with the
// options then in force and stays cached until Reset.
void PbCodec::PushDefaults(const PbMessage& m)
{
    const std::string& name = m.d->full_name();
    lua_rawgeti(L_, LUA_REGISTRYINDEX, state_.defaultsRef);
    lua_pushlstring(L_, name.data(), name.size());
    lua_rawget(L_, -2);
    if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        lua_newtable(L_);
        FillDefaults(m, lua_gettop(L_), true);
        lua_pushlstring(L_, name.data(), name.size());
        lua_pushvalue(L_, -2);
        lua_rawset(L_, -4);
    }
    // Takes the cache table out from under the result, so exactly one value is added to the stack.
    lua_remove(L_, -2);
}

}  // namespace protocol
