// The "pb" module: protocol buffers for scripts, with the types loaded from serialized
// FileDescriptorSets (what `protoc -o` writes). Every call but pb.load raises a Lua error
// on a fault; pb.load answers false and the byte offset where the set went wrong.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <new>
#include <string>
#include <vector>

#include "protocol/LuaGuard.h"
#include "protocol/Modules.h"
#include "protocol/PbCodec.h"

namespace protocol {

namespace {

PbState& StateOf(lua_State* L) { return *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1))); }

int StateGc(lua_State* L)
{
    static_cast<PbState*>(lua_touserdata(L, 1))->~PbState();
    return 0;
}

std::string_view Arg(lua_State* L, int i)
{
    std::size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    if (!s || lua_type(L, i) != LUA_TSTRING)
        throw ScriptError("bad argument #" + std::to_string(i) + ": string expected");
    return {s, len};
}

// A type by the name a script passes; the names met are kept in a Lua table, so a call
// with a name seen before costs one lookup of an interned string, and a call with the
// name of the call before none.
const PbMessage& MessageArg(lua_State* L, PbState& s, int i)
{
    std::string_view name = Arg(L, i);
    if (name.data() == s.lastTypeName) return *s.lastType;
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.typesRef);
    lua_pushvalue(L, i);
    lua_rawget(L, -2);
    const auto* m = static_cast<const PbMessage*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!m) {
        m = s.schema->Message(name);
        if (!m) throw ScriptError("type '" + std::string(name) + "' does not exist");
        lua_pushvalue(L, i);
        lua_pushlightuserdata(L, const_cast<PbMessage*>(m));
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    s.lastTypeName = name.data();
    s.lastType = m;
    return *m;
}

// The encoder's output buffer, taken from the state and given back once its bytes are in a
// Lua string; an encode that starts meanwhile (from a finalizer) just makes its own.
class OutputBuffer {
public:
    explicit OutputBuffer(PbState& s) : state_(s), writer_(std::move(s.spare)) {}
    ~OutputBuffer()
    {
        // A buffer grown by one huge message is not kept.
        if (writer_.out().capacity() <= 64 * 1024) state_.spare = writer_.Release();
    }
    WireWriter& writer() { return writer_; }
    // Pushes what was written as a Lua string.
    void Push(lua_State* L) { lua_pushlstring(L, writer_.out().data(), writer_.out().size()); }

private:
    PbState& state_;
    WireWriter writer_;
};

void ForgetCaches(lua_State* L, PbState& s)
{
    for (int ref : {s.defaultsRef, s.metasRef}) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
    lua_newtable(L);
    s.defaultsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    s.metasRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

int Load(lua_State* L)
{
    PbState& s = StateOf(L);
    std::string_view set = Arg(L, 1);
    PbLoadResult r = s.schema->Load(set);
    if (r.ok) {
        lua_pushboolean(L, 1);
        lua_pushnumber(L, static_cast<double>(set.size()));
        return 2;
    }
    lua_pushboolean(L, 0);
    lua_pushnumber(L, static_cast<double>(r.offset));
    lua_pushlstring(L, r.error.data(), r.error.size());
    return 3;
}

int Clear(lua_State* L)
{
    PbState& s = StateOf(L);
    if (lua_isnoneornil(L, 1)) {
        s.schema = std::make_unique<PbSchema>();
        s.Reset(L);
        return 0;
    }
    s.schema->Clear(Arg(L, 1));
    luaL_unref(L, LUA_REGISTRYINDEX, s.typesRef);
    lua_newtable(L);
    s.typesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    s.lastTypeName = nullptr;
    ForgetCaches(L, s);
    return 0;
}

int Encode(lua_State* L)
{
    PbState& s = StateOf(L);
    const PbMessage& m = MessageArg(L, s, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    PbCodec codec(L, s);
    OutputBuffer out(s);
    codec.Encode(m, 2, out.writer());
    out.Push(L);
    return 1;
}

int Decode(lua_State* L)
{
    PbState& s = StateOf(L);
    const PbMessage& m = MessageArg(L, s, 1);
    std::string_view data = lua_isnoneornil(L, 2) ? std::string_view() : Arg(L, 2);
    const bool fresh = !lua_istable(L, 3);
    if (!fresh) {
        lua_settop(L, 3);
    } else {
        lua_settop(L, 2);
        lua_createtable(L, 0, static_cast<int>(m.fields.size()));
    }
    PbCodec codec(L, s);
    try {
        codec.Decode(m, data, 3, fresh);
    } catch (const WireError& e) {
        throw ScriptError("pb.decode: invalid wire data for '." + m.d->full_name() + "' at offset " +
                          std::to_string(e.offset()) + ": " + e.what());
    }
    lua_settop(L, 3);
    return 1;
}

// pb.pack(type, v1, v2, ...): the values of the fields in field-number order.
int Pack(lua_State* L)
{
    PbState& s = StateOf(L);
    const PbMessage& m = MessageArg(L, s, 1);
    int args = lua_gettop(L);
    PbCodec codec(L, s);
    OutputBuffer out(s);
    for (std::size_t i = 0; i < m.fields.size() && static_cast<int>(i) + 2 <= args; ++i) {
        const PbField& f = m.fields[i];
        int v = static_cast<int>(i) + 2;
        if (!lua_isnil(L, v)) codec.EncodeMember(f, v, out.writer());
    }
    out.Push(L);
    return 1;
}

// pb.unpack(data, type [, field names...]): the decoded fields, flat, in field-number order
// or in the order named.
int Unpack(lua_State* L)
{
    PbState& s = StateOf(L);
    std::string_view data = Arg(L, 1);
    const PbMessage& m = MessageArg(L, s, 2);
    int args = lua_gettop(L);
    lua_newtable(L);
    int t = lua_gettop(L);
    PbCodec codec(L, s);
    try {
        codec.Decode(m, data, t, true);
    } catch (const WireError& e) {
        throw ScriptError("pb.unpack: invalid wire data for '." + m.d->full_name() + "' at offset " +
                          std::to_string(e.offset()) + ": " + e.what());
    }
    int n = 0;
    if (args > 2) {
        NeedStack(L, args);
        for (int i = 3; i <= args; ++i, ++n) {
            const PbField* f = m.FindByName(Arg(L, i));
            if (!f) throw ScriptError("type '." + m.d->full_name() + "' has no field '" + std::string(Arg(L, i)) + "'");
            codec.PushName(f->nameId);
            lua_rawget(L, t);
        }
    } else {
        NeedStack(L, static_cast<int>(m.fields.size()));
        for (const PbField& f : m.fields) {
            codec.PushName(f.nameId);
            lua_rawget(L, t);
            ++n;
        }
    }
    return n;
}

void PushTypeInfo(lua_State* L, const std::string& full, const std::string& base, const char* kind)
{
    lua_pushstring(L, ("." + full).c_str());
    lua_pushlstring(L, base.data(), base.size());
    lua_pushstring(L, kind);
}

// Moves the n values on top of the stack into a new array appended to rows.
void AddRow(lua_State* L, int rows, int n)
{
    lua_createtable(L, n, 0);
    lua_insert(L, -(n + 1));
    int row = lua_gettop(L) - n;
    for (int k = n; k >= 1; --k) lua_rawseti(L, row, k);
    lua_rawseti(L, rows, static_cast<int>(lua_objlen(L, rows)) + 1);
}

int ArrayIterator(lua_State* L)
{
    int i = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2))) + 1;
    lua_rawgeti(L, lua_upvalueindex(1), i);
    if (lua_isnil(L, -1)) return 0;
    lua_pushnumber(L, i);
    lua_replace(L, lua_upvalueindex(2));
    int row = lua_gettop(L);
    int n = static_cast<int>(lua_objlen(L, row));
    for (int k = 1; k <= n; ++k) lua_rawgeti(L, row, k);
    return n;
}

// Turns the rows pushed as arrays into an iterator over them, one row of values per step.
void PushIterator(lua_State* L)
{
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, ArrayIterator, 2);
}

void CollectTypes(lua_State* L, PbState& s, const gpb::Descriptor* d, int rows)
{
    if (s.schema->Cleared(d->full_name())) return;
    PushTypeInfo(L, d->full_name(), d->name(), d->options().map_entry() ? "map" : "message");
    AddRow(L, rows, 3);
    for (int i = 0; i < d->enum_type_count(); ++i) {
        PushTypeInfo(L, d->enum_type(i)->full_name(), d->enum_type(i)->name(), "enum");
        AddRow(L, rows, 3);
    }
    for (int i = 0; i < d->nested_type_count(); ++i) CollectTypes(L, s, d->nested_type(i), rows);
}

int Types(lua_State* L)
{
    PbState& s = StateOf(L);
    lua_newtable(L);
    int rows = lua_gettop(L);
    NeedStack(L, 8);
    for (const gpb::FileDescriptor* file : s.schema->files()) {
        for (int i = 0; i < file->message_type_count(); ++i) CollectTypes(L, s, file->message_type(i), rows);
        for (int i = 0; i < file->enum_type_count(); ++i) {
            PushTypeInfo(L, file->enum_type(i)->full_name(), file->enum_type(i)->name(), "enum");
            AddRow(L, rows, 3);
        }
    }
    PushIterator(L);
    return 1;
}

int Type(lua_State* L)
{
    PbState& s = StateOf(L);
    std::string_view name = Arg(L, 1);
    if (const PbMessage* m = s.schema->Message(name)) {
        PushTypeInfo(L, m->d->full_name(), m->d->name(), m->mapEntry ? "map" : "message");
        return 3;
    }
    if (const PbEnum* e = s.schema->Enum(name)) {
        PushTypeInfo(L, e->d->full_name(), e->d->name(), "enum");
        return 3;
    }
    return 0;
}

// name, number, type, default, label [, oneof name, oneof index]
int PushFieldInfo(lua_State* L, PbCodec& codec, const PbField& f)
{
    lua_pushstring(L, f.d->name().c_str());
    lua_pushnumber(L, f.number);
    lua_pushstring(L, PbCodec::TypeName(f).c_str());
    if (!f.d->has_default_value() || !codec.PushDefault(f)) lua_pushnil(L);
    lua_pushstring(L, f.repeated ? (f.packed ? "packed" : "repeated") : f.d->is_required() ? "required" : "optional");
    if (const gpb::OneofDescriptor* o = f.oneof) {
        lua_pushstring(L, o->name().c_str());
        lua_pushnumber(L, o->index() + 1);
        return 7;
    }
    return 5;
}

int Fields(lua_State* L)
{
    PbState& s = StateOf(L);
    const PbMessage& m = MessageArg(L, s, 1);
    PbCodec codec(L, s);
    lua_newtable(L);
    int rows = lua_gettop(L);
    // Declaration order, as the schema text has them.
    for (int i = 0; i < m.d->field_count(); ++i) {
        const PbField* f = m.FindByNumber(static_cast<std::uint32_t>(m.d->field(i)->number()));
        AddRow(L, rows, PushFieldInfo(L, codec, *f));
    }
    PushIterator(L);
    return 1;
}

int Field(lua_State* L)
{
    PbState& s = StateOf(L);
    const PbMessage& m = MessageArg(L, s, 1);
    const PbField* f = m.FindByName(Arg(L, 2));
    if (!f) return 0;
    PbCodec codec(L, s);
    return PushFieldInfo(L, codec, *f);
}

int Enum(lua_State* L)
{
    PbState& s = StateOf(L);
    std::string_view name = Arg(L, 1);
    const PbEnum* e = s.schema->Enum(name);
    if (!e) throw ScriptError("enum type '" + std::string(name) + "' does not exist");
    if (lua_type(L, 2) == LUA_TNUMBER) {
        auto it = e->nameIdByNumber.find(static_cast<int>(lua_tonumber(L, 2)));
        if (it == e->nameIdByNumber.end()) return 0;
        const std::string& n = s.schema->strings()[static_cast<std::size_t>(it->second) - 1];
        lua_pushlstring(L, n.data(), n.size());
        return 1;
    }
    auto it = e->numberByName.find(std::string(Arg(L, 2)));
    if (it == e->numberByName.end()) return 0;
    lua_pushnumber(L, it->second);
    return 1;
}

// pb.defaults(type): the type's defaults table; pb.defaults(type, t) makes t that table;
// pb.defaults(type, nil) forgets it, so the next call builds it afresh.
int Defaults(lua_State* L)
{
    PbState& s = StateOf(L);
    const PbMessage& m = MessageArg(L, s, 1);
    const std::string& name = m.d->full_name();
    if (lua_gettop(L) >= 2) {
        if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.defaultsRef);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, 2);
        lua_rawset(L, -3);
        // The metatable serving the old table is made again from the new one.
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.metasRef);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_settop(L, 2);
        return 1;
    }
    PbCodec codec(L, s);
    codec.PushDefaults(m);
    return 1;
}

int Option(lua_State* L)
{
    PbState& s = StateOf(L);
    std::string_view name = Arg(L, 1);
    PbOptions& o = s.options;
    if (name == "enum_as_name")
        o.enumAsName = true;
    else if (name == "enum_as_value")
        o.enumAsName = false;
    else if (name == "int64_as_number")
        o.int64 = Int64Form::Number;
    else if (name == "int64_as_string")
        o.int64 = Int64Form::String;
    else if (name == "int64_as_hexstring")
        o.int64 = Int64Form::HexString;
    else if (name == "auto_default_values")
        o.defaults = DefaultsMode::Auto;
    else if (name == "no_default_values")
        o.defaults = DefaultsMode::None;
    else if (name == "use_default_values")
        o.defaults = DefaultsMode::Use;
    else if (name == "use_default_metatable")
        o.defaults = DefaultsMode::Metatable;
    else if (name == "encode_default_values")
        o.encodeDefaults = true;
    else if (name == "no_encode_default_values")
        o.encodeDefaults = false;
    else if (name == "decode_default_array")
        o.decodeDefaultArray = true;
    else if (name == "no_decode_default_array")
        o.decodeDefaultArray = false;
    else if (name == "decode_default_message")
        o.decodeDefaultMessage = true;
    else if (name == "no_decode_default_message")
        o.decodeDefaultMessage = false;
    else if (name == "encode_order" || name == "no_encode_order") {
        // Fields are always written in field-number order, so the bytes are the same either way.
    } else {
        throw ScriptError("pb.option: unknown option '" + std::string(name) + "'");
    }
    ForgetCaches(L, s);  // the defaults tables hold enum and int64 values in the old form
    return 0;
}

int ToHex(lua_State* L)
{
    std::string_view data = Arg(L, 1);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(' ');
        auto b = static_cast<unsigned char>(data[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

}  // namespace

int OpenPb(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"load", Guarded<Load>},     {"clear", Guarded<Clear>}, {"encode", Guarded<Encode>},
        {"decode", Guarded<Decode>}, {"pack", Guarded<Pack>},   {"unpack", Guarded<Unpack>},
        {"types", Guarded<Types>},   {"type", Guarded<Type>},   {"fields", Guarded<Fields>},
        {"field", Guarded<Field>},   {"enum", Guarded<Enum>},   {"defaults", Guarded<Defaults>},
        {"option", Guarded<Option>}, {"tohex", Guarded<ToHex>},
    };
    lua_newtable(L);
    auto* state = new (lua_newuserdata(L, sizeof(PbState))) PbState();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, StateGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    state->Reset(L);
    for (const auto& f : functions) {
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, f.func, 1);
        lua_setfield(L, -3, f.name);
    }
    lua_pop(L, 1);
    return 1;
}

}  // namespace protocol
