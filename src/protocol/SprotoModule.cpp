// The "sproto.core" module: sproto structs between Lua tables and the format's bytes, its
// zero packing, and the schema objects the wrapper "sproto" builds on. A schema is held by
// shared ownership, so a type handle stays valid after deleteproto and nothing dangles.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/LuaGuard.h"
#include "protocol/Modules.h"
#include "protocol/SprotoSchema.h"

namespace protocol {

namespace {

// Converts structs in both directions by walking a schema's fields: the encoder reads Lua tables
// by raw access and appends little-endian bytes, and the decoder checks the bytes and builds
// tables from them. Scripts hold userdata boxes made by New, and a type box carries a reference to
// its whole schema along with the type pointer. The usual order of calls is newproto or loadproto,
// then querytype, then encode or decode with the type handle. The metatables must be registered
// before a box is made, which OpenSprotoCore does. The slot array is the only state shared between
// Lua states here, and a mutex guards it.
constexpr const char* kProtoMeta = "sproto.proto";
constexpr const char* kTypeMeta = "sproto.type";
// Bounds the C++ recursion of both codecs; without it a Lua table that contains itself under a
// recursive type would never finish encoding. The error texts in Encoder and Decoder spell out the
// 64, so they change together with this value.
constexpr int kMaxDepth = 64;
// The message in Slot spells out the range 0 to 15 and must follow this value.
constexpr int kSlots = 16;

using Schema = std::shared_ptr<const SprotoSchema>;

// The reference is null after deleteproto, so functions reach it through ProtoArg, which rejects
// that state.
struct ProtoBox {
    Schema schema;
};
// The type pointer points into the schema, so the box must own a reference to that schema for as
// long as it holds the pointer.
struct TypeBox {
    Schema schema;
    const SprotoType* type;
};

// Schemas shared between states by saveproto / loadproto.
std::mutex g_slotsMutex;
// An empty slot is a null pointer. The schemas are const, so several states can read one at the
// same time, and only the slots themselves need the lock.
Schema g_slots[kSlots];

// Leaves the new userdata on top of the stack, ready to be returned to Lua, and hands back the box
// for the caller to fill.
template <class T>
T* New(lua_State* L, const char* meta)
{
    // The object is constructed before the metatable is attached, so __gc cannot run the
    // destructor on raw memory.
    auto* p = new (lua_newuserdata(L, sizeof(T))) T();
    luaL_getmetatable(L, meta);
    lua_setmetatable(L, -2);
    return p;
}

// Runs only the destructor, which drops the schema reference; Lua owns the memory and frees it
// itself.
template <class T>
int Gc(lua_State* L)
{
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// The result refers to the pointer inside the userdata, so it holds only while the argument stays
// on the stack and its box is not reset.
const Schema& ProtoArg(lua_State* L, int i)
{
    auto* p = static_cast<ProtoBox*>(luaL_checkudata(L, i, kProtoMeta));
    if (!p->schema) throw ScriptError("the sproto object was deleted");
    return p->schema;
}

// Needs no test for a deleted schema: type boxes are made only by PushType with a non-null type,
// and deleteproto resets just the proto box.
const SprotoType& TypeArg(lua_State* L, int i)
{
    return *static_cast<TypeBox*>(luaL_checkudata(L, i, kTypeMeta))->type;
}

// Pushes exactly one value, nil for a missing type, so Protocol can return a fixed number of
// results.
void PushType(lua_State* L, const Schema& schema, const SprotoType* t)
{
    if (!t) {
        lua_pushnil(L);
        return;
    }
    auto* box = New<TypeBox>(L, kTypeMeta);
    box->schema = schema;
    box->type = t;
}

// Tests the exact type because lua_tolstring would otherwise turn a number into a string in place.
// The view points at Lua's own bytes, zeros included, and is valid while the string stays on the
// stack.
std::string_view StringArg(lua_State* L, int i)
{
    if (lua_type(L, i) != LUA_TSTRING) throw ScriptError("bad argument #" + std::to_string(i) + ": string expected");
    std::size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    return {s, len};
}

// --- encoding ---

void Put16(std::string& out, std::uint32_t v)
{
    // Bytes are written by shifting, lowest first, so the output doesn't depend on the byte order
    // of the machine.
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Each struct is built as two parts, the 16-bit field words and the data part, because the words
// come first in the output but their count is known only at the end.
class Encoder {
public:
    explicit Encoder(lua_State* L) : L_(L) {}

    // Appends one struct to out and leaves the Lua stack as it found it. The table index must be
    // absolute, since values are pushed above it. For 5 at tag 0 and true at tag 3 the words are
    // 12, 3 and 4, written after their count: 03 00 0c 00 03 00 04 00.
    void Struct(const SprotoType& t, int table, std::string& out, int depth)
    {
        if (depth > kMaxDepth) throw ScriptError("sproto.encode: structs nested more than 64 levels deep");
        // Asked for at each level, since every enclosing struct keeps its current value on the
        // stack while the nested one is encoded.
        NeedStack(L_, 8);
        std::vector<std::uint16_t> words;
        std::string data;
        // Starts at -1 so that a first field with tag 0 counts no skipped tags. The fields must
        // come in ascending tag order for the gaps to be right.
        int last = -1;
        for (const SprotoField& f : t.fields) {
            lua_pushlstring(L_, f.name.data(), f.name.size());
            lua_rawget(L_, table);
            int v = lua_gettop(L_);
            // An absent field takes no word of its own; the next present field accounts for the
            // gap. A false value isn't nil and is written.
            if (lua_isnil(L_, v)) {
                lua_pop(L_, 1);
                continue;
            }
            int skipped = f.tag - last - 1;
            // An odd word stands for a run of absent tags: going from tag 0 to tag 3 skips two,
            // giving 2 * 2 - 1 = 3. Values held in a word are even, so the two can't be confused.
            if (skipped > 0) words.push_back(static_cast<std::uint16_t>(2 * skipped - 1));
            last = f.tag;
            if (f.array) {
                // A zero word says that the value is in the data part, in the same order as the
                // zero words.
                words.push_back(0);
                std::size_t size = data.size();
                // The length isn't known yet, so four bytes are held for it and filled in after
                // Array. They are found again by index because the string may reallocate as it
                // grows.
                Put32(data, 0);
                Array(f, v, data, depth);
                std::uint32_t n = static_cast<std::uint32_t>(data.size() - size - 4);
                for (int i = 0; i < 4; ++i) data[size + static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
            } else {
                Value(f, v, words, data, depth);
            }
            lua_pop(L_, 1);
        }
        // The count in front of the words has only 16 bits; a larger one would be cut off.
        if (words.size() > 0xffff) throw ScriptError("sproto.encode: too many fields");
        Put16(out, static_cast<std::uint32_t>(words.size()));
        for (std::uint16_t w : words) Put16(out, w);
        out += data;
    }

private:
    [[noreturn]] void Fail(const SprotoField& f, const char* what, int v)
    {
        throw ScriptError(std::string("sproto.encode: field '") + f.name + "': " + what + ", got " +
                          luaL_typename(L_, v));
    }

    // Turns a Lua number into the integer that is written, scaled first for a decimal field. Used
    // for single values and array elements alike.
    std::int64_t Integer(const SprotoField& f, int v)
    {
        if (lua_type(L_, v) != LUA_TNUMBER) Fail(f, "number expected", v);
        double d = lua_tonumber(L_, v);
        // Rounds because the product is often slightly off: with a decimal of 100, 1.15 * 100
        // comes to 114.99999999999999 and must become 115.
        if (f.decimal) d = std::round(d * static_cast<double>(f.decimal));
        // The upper bound is exclusive, as 2^63 itself doesn't fit. NaN fails the first test and
        // the infinities the second, so the cast below is always in range.
        if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            Fail(f, "integer expected", v);
        return static_cast<std::int64_t>(d);
    }

    // Writes one non-array value: exactly one word is pushed, and if that word is zero, a 32-bit
    // length and the bytes follow in data.
    void Value(const SprotoField& f, int v, std::vector<std::uint16_t>& words, std::string& data, int depth)
    {
        switch (f.type) {
            case SpType::Integer: {
                std::int64_t i = Integer(f, v);
                // Small values go in the word as (i + 1) * 2, so 0 becomes 2 and stays distinct
                // from the zero word. The largest is 0x7ffe, giving 0xfffe; 0x7fff would give
                // 0x10000 and wrap to zero.
                if (i >= 0 && i < 0x7fff) {
                    words.push_back(static_cast<std::uint16_t>((i + 1) * 2));
                } else if (i >= INT32_MIN && i <= INT32_MAX) {
                    // Negative numbers land here or in the 8-byte form however small they are; -1
                    // is stored as four ff bytes.
                    words.push_back(0);
                    Put32(data, 4);
                    Put32(data, static_cast<std::uint32_t>(i));
                } else {
                    words.push_back(0);
                    Put32(data, 8);
                    Put64(data, static_cast<std::uint64_t>(i));
                }
                break;
            }
            case SpType::Boolean:
                if (lua_type(L_, v) != LUA_TBOOLEAN) Fail(f, "boolean expected", v);
                // The same coding as for integers 0 and 1: (0 + 1) * 2 and (1 + 1) * 2.
                words.push_back(lua_toboolean(L_, v) ? 4 : 2);
                break;
            case SpType::Double: {
                if (lua_type(L_, v) != LUA_TNUMBER) Fail(f, "number expected", v);
                double d = lua_tonumber(L_, v);
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                words.push_back(0);
                Put32(data, 8);
                Put64(data, bits);
                break;
            }
            case SpType::String: {
                if (lua_type(L_, v) != LUA_TSTRING) Fail(f, "string expected", v);
                std::size_t len = 0;
                const char* s = lua_tolstring(L_, v, &len);
                if (len > 0xffffffffu) Fail(f, "string too long", v);
                words.push_back(0);
                Put32(data, static_cast<std::uint32_t>(len));
                data.append(s, len);
                break;
            }
            case SpType::Struct: {
                if (!lua_istable(L_, v)) Fail(f, "table expected", v);
                words.push_back(0);
                // Encoded into its own string first, because the length goes in front of the
                // bytes.
                std::string inner;
                Struct(*f.st, v, inner, depth + 1);
                Put32(data, static_cast<std::uint32_t>(inner.size()));
                data += inner;
                break;
            }
        }
    }

    // Appends the elements only; Struct writes the length around them. The value at v may be
    // replaced by a temporary list, so v must be a slot the caller is about to pop.
    void Array(const SprotoField& f, int v, std::string& data, int depth)
    {
        if (!lua_istable(L_, v)) Fail(f, "table expected for an array", v);
        // A map-like array is given as a table keyed by the main key; its values are written.
        int n = 0;
        // The values are gathered in lua_next order, which is unspecified, so the same table may
        // give its elements in a different order. The keys are dropped: each element carries its
        // main key as a field.
        if (f.keyIndex >= 0) {
            lua_newtable(L_);
            int list = lua_gettop(L_);
            lua_pushnil(L_);
            while (lua_next(L_, v)) lua_rawseti(L_, list, ++n);
            // Puts the list where the map was, so the loops below read either kind by index 1 to
            // n. The script's own table isn't changed.
            lua_replace(L_, v);
        } else {
            // For a table with holes the length may span a nil, which then fails the element's
            // type check.
            n = static_cast<int>(lua_objlen(L_, v));
        }
        // An empty array is still present, with length zero and no width byte, and decodes to an
        // empty table.
        if (n == 0) return;
        switch (f.type) {
            case SpType::Integer: {
                // The whole array shares one width, so all values are converted before the first
                // byte is written. {1, 2} takes 1 + 2 * 4 = 9 bytes, while {1, 2^40} takes 1 + 2 *
                // 8 = 17.
                std::vector<std::int64_t> values(static_cast<std::size_t>(n));
                bool wide = false;
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L_, v, i);
                    std::int64_t x = Integer(f, lua_gettop(L_));
                    lua_pop(L_, 1);
                    wide = wide || x < INT32_MIN || x > INT32_MAX;
                    values[static_cast<std::size_t>(i - 1)] = x;
                }
                data.push_back(wide ? 8 : 4);
                for (std::int64_t x : values)
                    wide ? Put64(data, static_cast<std::uint64_t>(x)) : Put32(data, static_cast<std::uint32_t>(x));
                break;
            }
            case SpType::Double:
                data.push_back(8);
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L_, v, i);
                    if (lua_type(L_, -1) != LUA_TNUMBER) Fail(f, "number expected in the array", lua_gettop(L_));
                    double d = lua_tonumber(L_, -1);
                    std::uint64_t bits;
                    std::memcpy(&bits, &d, 8);
                    Put64(data, bits);
                    lua_pop(L_, 1);
                }
                break;
            case SpType::Boolean:
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L_, v, i);
                    if (lua_type(L_, -1) != LUA_TBOOLEAN) Fail(f, "boolean expected in the array", lua_gettop(L_));
                    // Booleans take one byte each, with no width byte in front, unlike numbers.
                    data.push_back(lua_toboolean(L_, -1) ? 1 : 0);
                    lua_pop(L_, 1);
                }
                break;
            case SpType::String:
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L_, v, i);
                    if (lua_type(L_, -1) != LUA_TSTRING) Fail(f, "string expected in the array", lua_gettop(L_));
                    std::size_t len = 0;
                    const char* s = lua_tolstring(L_, -1, &len);
                    Put32(data, static_cast<std::uint32_t>(len));
                    data.append(s, len);
                    lua_pop(L_, 1);
                }
                break;
            case SpType::Struct:
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L_, v, i);
                    if (!lua_istable(L_, -1)) Fail(f, "table expected in the array", lua_gettop(L_));
                    std::string inner;
                    Struct(*f.st, lua_gettop(L_), inner, depth + 1);
                    Put32(data, static_cast<std::uint32_t>(inner.size()));
                    data += inner;
                    lua_pop(L_, 1);
                }
                break;
        }
    }

    lua_State* L_;
};

// --- decoding ---

std::uint32_t Le32(const char* p)
{
    // Goes through an unsigned byte so that values from 0x80 up don't sign-extend into the higher
    // bits. The caller must have checked that four bytes are there.
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
    return v;
}
std::uint64_t Le64(const char* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

// Value and Array each leave exactly one value on the stack, which Struct stores under the name it
// pushed before. Malformed input throws SprotoError, which the module's Decode turns into a
// ScriptError with the type's name.
class Decoder {
public:
    explicit Decoder(lua_State* L) : L_(L) {}

    // Fills the table at t; answers the bytes the struct took.
    std::size_t Struct(const SprotoType& t, std::string_view bytes, int table, int depth)
    {
        if (depth > kMaxDepth) throw SprotoError("structs nested more than 64 levels deep");
        // Nested calls run while the outer key, table and list are still on the stack, so each
        // level asks for its own room.
        NeedStack(L_, 8);
        SprotoStruct s = SprotoStruct::Read(bytes);
        for (const SprotoStruct::Field& w : s.fields) {
            const SprotoField* f = t.FindByTag(w.tag);
            if (!f) continue;  // a newer peer's field
            lua_pushlstring(L_, f->name.data(), f->name.size());
            if (f->array) {
                if (w.inWord) throw SprotoError("field '" + f->name + "': an array in a field word");
                Array(*f, w.data, depth);
            } else {
                Value(*f, w, depth);
            }
            lua_rawset(L_, table);
        }
        return s.used;
    }

private:
    // Undoes the encoder's scaling: 115 with a decimal of 100 gives 1.15. The result is a double,
    // so integers beyond 2^53 may be rounded.
    void PushInteger(const SprotoField& f, std::int64_t v)
    {
        if (f.decimal)
            lua_pushnumber(L_, static_cast<double>(v) / static_cast<double>(f.decimal));
        else
            lua_pushnumber(L_, static_cast<double>(v));
    }

    void Value(const SprotoField& f, const SprotoStruct::Field& w, int depth)
    {
        // The same integer may arrive in three sizes, so the decoder goes by where it is stored
        // and its length. The cast to a signed 32-bit type is what makes four ff bytes -1 and not
        // 4294967295.
        switch (f.type) {
            case SpType::Integer:
                if (w.inWord)
                    PushInteger(f, w.value);
                else if (w.data.size() == 4)
                    PushInteger(f, static_cast<std::int32_t>(Le32(w.data.data())));
                else if (w.data.size() == 8)
                    PushInteger(f, static_cast<std::int64_t>(Le64(w.data.data())));
                else
                    throw SprotoError("field '" + f.name + "': an integer of " + std::to_string(w.data.size()) +
                                      " bytes");
                return;
            case SpType::Boolean:
                if (!w.inWord) throw SprotoError("field '" + f.name + "': a boolean in the data part");
                lua_pushboolean(L_, w.value != 0);
                return;
            case SpType::Double: {
                if (w.inWord || w.data.size() != 8) throw SprotoError("field '" + f.name + "': not an 8-byte double");
                std::uint64_t bits = Le64(w.data.data());
                double d;
                std::memcpy(&d, &bits, 8);
                lua_pushnumber(L_, d);
                return;
            }
            case SpType::String:
                if (w.inWord) throw SprotoError("field '" + f.name + "': a string in a field word");
                lua_pushlstring(L_, w.data.data(), w.data.size());
                return;
            case SpType::Struct:
                if (w.inWord) throw SprotoError("field '" + f.name + "': a struct in a field word");
                lua_newtable(L_);
                Struct(*f.st, w.data, lua_gettop(L_), depth + 1);
                return;
        }
    }

    // Leaves the list on top of the stack, also when there are no bytes. Keyed arrays become a
    // table indexed by the main key, and the others a sequence from 1.
    void Array(const SprotoField& f, std::string_view d, int depth)
    {
        lua_newtable(L_);
        int list = lua_gettop(L_);
        if (d.empty()) return;
        int n = 0;
        switch (f.type) {
            case SpType::Integer:
            case SpType::Double: {
                // The first byte is the element width: 9 bytes with a width of 4 hold two
                // integers.
                std::size_t width = static_cast<std::uint8_t>(d[0]);
                d.remove_prefix(1);
                // The width is tested before the remainder is taken, so a width byte of zero is
                // rejected without a division by zero.
                if ((width != 4 && width != 8) || (f.type == SpType::Double && width != 8) || d.size() % width)
                    throw SprotoError("field '" + f.name + "': a number array of an invalid width");
                for (std::size_t at = 0; at < d.size(); at += width) {
                    if (f.type == SpType::Double) {
                        std::uint64_t bits = Le64(d.data() + at);
                        double x;
                        std::memcpy(&x, &bits, 8);
                        lua_pushnumber(L_, x);
                    } else {
                        PushInteger(f, width == 4 ? static_cast<std::int32_t>(Le32(d.data() + at))
                                                  : static_cast<std::int64_t>(Le64(d.data() + at)));
                    }
                    lua_rawseti(L_, list, ++n);
                }
                return;
            }
            case SpType::Boolean:
                for (char c : d) {
                    lua_pushboolean(L_, c != 0);
                    lua_rawseti(L_, list, ++n);
                }
                return;
            case SpType::String:
            case SpType::Struct:
                while (!d.empty()) {
                    if (d.size() < 4) throw SprotoError("field '" + f.name + "': a truncated array element");
                    std::uint32_t len = Le32(d.data());
                    // The subtraction can't wrap because the line above ensures at least four
                    // bytes. Comparing this way also avoids adding 4 to a length that may be near
                    // the 32-bit limit.
                    if (len > d.size() - 4) throw SprotoError("field '" + f.name + "': an element runs past its array");
                    std::string_view item = d.substr(4, len);
                    d.remove_prefix(4 + len);
                    if (f.type == SpType::String) {
                        lua_pushlstring(L_, item.data(), item.size());
                        lua_rawseti(L_, list, ++n);
                        continue;
                    }
                    lua_newtable(L_);
                    int element = lua_gettop(L_);
                    Struct(*f.st, item, element, depth + 1);
                    if (f.keyIndex < 0) {
                        lua_rawseti(L_, list, ++n);
                        continue;
                    }
                    // The key index counts fields of the element's struct, so a field with a main
                    // key must have its struct type set.
                    const std::string& key = f.st->fields[static_cast<std::size_t>(f.keyIndex)].name;
                    lua_pushlstring(L_, key.data(), key.size());
                    lua_rawget(L_, element);
                    // Checked here because nil can't be a table key, and the raw set below would
                    // raise a Lua error.
                    if (lua_isnil(L_, -1)) throw SprotoError("field '" + f.name + "': an element without its main key");
                    // Swaps the key under the element, the order lua_rawset expects. Of two
                    // elements with the same key, the later one replaces the earlier.
                    lua_insert(L_, -2);
                    lua_rawset(L_, list);
                }
                return;
        }
    }

    lua_State* L_;
};

// --- the module's functions ---

int NewProto(lua_State* L)
{
    std::string_view bin = StringArg(L, 1);
    Schema schema;
    try {
        schema = SprotoSchema::Parse(bin);
    } catch (const SprotoError& e) {
        throw ScriptError(std::string("sproto.newproto: ") + e.what());
    }
    // The box is made only after parsing succeeds, so a failed parse leaves no empty proto object
    // behind.
    New<ProtoBox>(L, kProtoMeta)->schema = std::move(schema);
    return 1;
}

int DeleteProto(lua_State* L)
{
    // Doesn't go through ProtoArg, so deleting twice does nothing the second time. The schema
    // itself lives on while type handles, slots or other proto objects refer to it.
    static_cast<ProtoBox*>(luaL_checkudata(L, 1, kProtoMeta))->schema.reset();
    return 0;
}

const char* TypeWord(const SprotoField& f)
{
    switch (f.type) {
        case SpType::Integer:
            return "integer";
        case SpType::Boolean:
            return "boolean";
        case SpType::Double:
            return "double";
        case SpType::String:
            return f.binary ? "binary" : "string";
        default:
            return "struct";
    }
}

// Writes the schema as text, one block per type and then one line per protocol. An array of Item
// structs keyed by id at tag 2 appears as "items 2 : *Item(id)", and an integer with a decimal of
// 100 as "price 1 : integer(decimal 100)".
int DumpProto(lua_State* L)
{
    const Schema& s = ProtoArg(L, 1);
    std::string out;
    for (const SprotoType& t : s->types()) {
        out += "." + t.name + " {\n";
        for (const SprotoField& f : t.fields) {
            out += "    " + f.name + " " + std::to_string(f.tag) + " : " + (f.array ? "*" : "") +
                   (f.st ? f.st->name : TypeWord(f));
            if (f.decimal) out += "(decimal " + std::to_string(f.decimal) + ")";
            if (f.keyIndex >= 0) out += "(" + f.st->fields[static_cast<std::size_t>(f.keyIndex)].name + ")";
            out += "\n";
        }
        out += "}\n";
    }
    for (const SprotoProtocol& p : s->protocols()) {
        // A missing request prints as "-"; a missing response prints as "nil" when the protocol is
        // marked confirm and as "-" otherwise.
        out += p.name + " " + std::to_string(p.tag) + " { request " + (p.request ? p.request->name : "-") +
               " response " +
               (p.response  ? p.response->name
                : p.confirm ? "nil"
                            : "-") +
               " }\n";
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int QueryType(lua_State* L)
{
    const Schema& s = ProtoArg(L, 1);
    std::string_view name = StringArg(L, 2);
    const SprotoType* t = s->Type(name);
    if (!t) throw ScriptError("sproto: type '" + std::string(name) + "' does not exist");
    PushType(L, s, t);
    return 1;
}

int Encode(lua_State* L)
{
    const SprotoType& t = TypeArg(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    std::string out;
    Encoder(L).Struct(t, 2, out, 0);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// decode(type, blob [, table]): the table and the bytes the struct took.
int Decode(lua_State* L)
{
    const SprotoType& t = TypeArg(L, 1);
    std::string_view blob = StringArg(L, 2);
    // Both branches leave the target table at index 3, which the decoder and the return below rely
    // on. Fields absent from the blob aren't touched, so a table passed in keeps its former values
    // for them.
    if (lua_istable(L, 3)) {
        lua_settop(L, 3);
    } else {
        lua_settop(L, 2);
        lua_newtable(L);
    }
    std::size_t used = 0;
    try {
        used = Decoder(L).Struct(t, blob, 3, 0);
    } catch (const SprotoError& e) {
        throw ScriptError("sproto.decode: " + t.name + ": " + e.what());
    }
    lua_settop(L, 3);
    lua_pushnumber(L, static_cast<double>(used));
    return 2;
}

int Pack(lua_State* L)
{
    std::string out = SprotoPack(StringArg(L, 1));
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int Unpack(lua_State* L)
{
    std::string out;
    try {
        out = SprotoUnpack(StringArg(L, 1));
    } catch (const SprotoError& e) {
        throw ScriptError(std::string("sproto.") + e.what());
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// protocol(proto, name) -> tag, request, response, confirm; protocol(proto, tag) -> name, ...
int Protocol(lua_State* L)
{
    const Schema& s = ProtoArg(L, 1);
    // Goes by the actual type, so the string "12" is looked up as a name and not as a tag. An
    // unknown protocol returns no values at all.
    const SprotoProtocol* p = lua_type(L, 2) == LUA_TNUMBER ? s->Protocol(static_cast<int>(lua_tonumber(L, 2)))
                                                            : s->Protocol(StringArg(L, 2));
    if (!p) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER)
        lua_pushlstring(L, p->name.data(), p->name.size());
    else
        lua_pushnumber(L, p->tag);
    PushType(L, s, p->request);
    PushType(L, s, p->response);
    lua_pushboolean(L, p->confirm);
    return 4;
}

// default(type): every plain field at its zero value, arrays empty; structs are left out.
int Default(lua_State* L)
{
    const SprotoType& t = TypeArg(L, 1);
    lua_createtable(L, 0, static_cast<int>(t.fields.size()));
    for (const SprotoField& f : t.fields) {
        // Skips single structs only; an array of structs still gets its empty table.
        if (f.type == SpType::Struct && !f.array) continue;
        lua_pushlstring(L, f.name.data(), f.name.size());
        if (f.array)
            lua_newtable(L);
        else if (f.type == SpType::Boolean)
            lua_pushboolean(L, 0);
        else if (f.type == SpType::String)
            lua_pushliteral(L, "");
        else
            lua_pushnumber(L, 0);
        lua_rawset(L, -3);
    }
    return 1;
}

int Slot(lua_State* L, int i)
{
    double d = luaL_checknumber(L, i);
    // NaN passes both range tests but fails the comparison with its floor, so only whole numbers
    // from 0 to 15 reach the cast.
    if (d < 0 || d >= kSlots || d != std::floor(d)) throw ScriptError("sproto: the slot must be 0 to 15");
    return static_cast<int>(d);
}

int SaveProto(lua_State* L)
{
    const Schema& s = ProtoArg(L, 1);
    int slot = Slot(L, 2);
    // Taken only after the arguments are checked, since a Lua error raised while it is held could
    // jump past the unlock. Saving to a used slot drops that slot's reference to the former
    // schema.
    std::lock_guard lock(g_slotsMutex);
    g_slots[slot] = s;
    return 0;
}

int LoadProto(lua_State* L)
{
    int slot = Slot(L, 1);
    Schema s;
    {
        // Only the pointer is copied under the lock; making the userdata can raise a Lua error and
        // so happens after it is released. The new object shares the saved schema without parsing
        // it again.
        std::lock_guard lock(g_slotsMutex);
        s = g_slots[slot];
    }
    if (!s) throw ScriptError("sproto: no schema saved in slot " + std::to_string(slot));
    New<ProtoBox>(L, kProtoMeta)->schema = std::move(s);
    return 1;
}

}  // namespace

int OpenSprotoCore(lua_State* L)
{
    for (auto [name, gc] : {std::pair{kProtoMeta, &Gc<ProtoBox>}, std::pair{kTypeMeta, &Gc<TypeBox>}}) {
        // Leaves an existing metatable of that name in place, so opening the module twice in one
        // state only sets the same __gc again.
        luaL_newmetatable(L, name);
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
    }
    static const luaL_Reg functions[] = {
        {"newproto", Guarded<NewProto>},
        {"deleteproto", Guarded<DeleteProto>},
        {"dumpproto", Guarded<DumpProto>},
        {"querytype", Guarded<QueryType>},
        {"encode", Guarded<Encode>},
        {"decode", Guarded<Decode>},
        {"pack", Guarded<Pack>},
        {"unpack", Guarded<Unpack>},
        {"protocol", Guarded<Protocol>},
        {"default", Guarded<Default>},
        {"saveproto", Guarded<SaveProto>},
        {"loadproto", Guarded<LoadProto>},
        {nullptr, nullptr},
    };
    lua_newtable(L);
    // With a null name the functions go into the table on top of the stack and no global is
    // created.
    luaL_register(L, nullptr, functions);
    return 1;
}

}  // namespace protocol
