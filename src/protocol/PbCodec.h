#pragma once
// Lua tables to and from the protocol-buffers wire format, walking the compiled field
// tables of PbSchema directly: no intermediate message object is built on either side.
// Names are pushed from the state's name array (see PbSchema), so the hot loops neither
// hash nor allocate strings for keys.
#include <cstdint>
#include <lua.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/PbSchema.h"
#include "protocol/Wire.h"

namespace protocol {

enum class Int64Form { Number, String, HexString };
enum class DefaultsMode { Auto, None, Use, Metatable };

struct PbOptions {
    bool enumAsName = true;
    Int64Form int64 = Int64Form::Number;
    DefaultsMode defaults = DefaultsMode::Auto;
    bool encodeDefaults = false;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
};

// One Lua state's loaded types, options and caches. The registry holds the name array
// (id -> string) and, per type, its defaults table and the metatable that serves it.
struct PbState {
    std::unique_ptr<PbSchema> schema = std::make_unique<PbSchema>();
    PbOptions options;
    int namesRef = LUA_NOREF;
    int defaultsRef = LUA_NOREF;  // type full name -> defaults table
    int metasRef = LUA_NOREF;     // type full name -> {__index = defaults}
    int typesRef = LUA_NOREF;     // type name as scripts write it -> its PbMessage
    std::size_t mirrored = 0;     // names already in the Lua array
    // The type named last, by the address of its name's Lua string: the string is a key of
    // the types table, so it lives, and no other string has its address, until that table
    // is replaced (which forgets this too).
    const char* lastTypeName = nullptr;
    const PbMessage* lastType = nullptr;
    // The output buffer of the last encode, kept for its capacity.
    std::string spare;

    // Creates the registry tables (again after a clear).
    void Reset(lua_State* L);
    // Pushes the name array, first adding the names compiled since the last call.
    void PushNames(lua_State* L);
};

class PbCodec {
public:
    // Pushes the name array; it stays at that stack slot while the codec is used.
    PbCodec(lua_State* L, PbState& state);
    ~PbCodec();

    // Encodes the table at index t (absolute) as a message of type m.
    void Encode(const PbMessage& m, int t, WireWriter& w, int depth = 0);
    // Encodes a field's value from the stack index v as a message member: every element of
    // a repeated field or map, nothing for a proto3 default.
    void EncodeMember(const PbField& f, int v, WireWriter& w, int depth = 0);
    // Encodes one value of a field (without its tag) from the stack index v.
    void EncodeValue(const PbField& f, int v, WireWriter& w, int depth);
    void EncodeField(const PbField& f, int v, WireWriter& w, int depth);
    // Decodes a message into the table at index t (absolute) and applies the defaults.
    // fresh: the table was made for this decode, so what was not decoded is not there.
    void Decode(const PbMessage& m, std::string_view data, int t, bool fresh);
    // Fills the default values the options ask for into the table at index t.
    // seen: the first 64 fields that were just decoded, which need no look.
    void FillDefaults(const PbMessage& m, int t, bool forDefaultsTable, int depth = 0, std::uint64_t seen = 0,
                      bool fresh = false);
    // Pushes the type's defaults table (made once per type and kept until a clear).
    void PushDefaults(const PbMessage& m);
    // Pushes a field's default value (nothing pushed, false returned, when it has none).
    bool PushDefault(const PbField& f);
    void PushName(int id) { lua_rawgeti(L_, names_, id); }

    static std::string TypeName(const PbField& f);

    // Reads one value of a field (its tag already read) and pushes it.
    void PushValue(const PbField& f, WireReader& r, int depth = 0);
    static bool IsPackable(const PbField& f);

private:
    // The same as the public ones, with the Lua type of the value already known.
    void EncodeMember(const PbField& f, int v, int type, WireWriter& w, int depth);
    void EncodeValue(const PbField& f, int v, int type, WireWriter& w, int depth);
    void EncodeField(const PbField& f, int v, int type, WireWriter& w, int depth);
    // Answers the first 64 fields met, by index. fresh: as for Decode.
    std::uint64_t DecodeFields(const PbMessage& m, WireReader& r, int t, bool fresh, int depth, std::uint32_t endGroup);
    void DecodeMapEntry(const PbField& f, std::string_view data, std::size_t base, int map, int depth);
    void PushInt64(std::uint64_t bits, bool isSigned);
    void PushEnum(const PbEnum* e, int number);
    // The bits a boolean or number writes for its field when that needs no checks:
    // booleans, floating-point values and whole numbers from 0 to 2^31 - 1 (which every
    // integer type holds); false leaves the value to the checked path.
    [[gnu::always_inline]] inline bool FastBits(const PbField& f, int v, int type, std::uint64_t& bits);
    // A stack value as an integer of the field's type, checked for range.
    std::uint64_t ToInteger(const PbField& f, int v, int type);
    std::int64_t ToEnum(const PbField& f, int v, int type);
    [[noreturn]] void Fail(const PbField& f, const std::string& what, int v);
    // The defaults and the metatable the options ask for, on a decoded message.
    void Apply(const PbMessage& m, int t, std::uint64_t seen, bool fresh);

    lua_State* L_;
    PbState& state_;
    int names_;
};

}  // namespace protocol
