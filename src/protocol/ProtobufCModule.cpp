// The "protobuf.c" module: the low-level half of "protobuf" (the wrapper script does the
// table work). An environment holds the registered types; messages are written field by
// field into a writer object, read back through a callback per field, and flat patterns of
// named fields pack and unpack in one call. It shares the descriptors and the wire code of
// "pb", with its own types and fixed options (enums as names, defaults left to the wrapper).
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/LuaGuard.h"
#include "protocol/Modules.h"
#include "protocol/PbCodec.h"

namespace protocol {

namespace {

constexpr const char* kEnvMeta = "protobuf.c.env";
constexpr const char* kWriterMeta = "protobuf.c.writer";
constexpr const char* kPatternMeta = "protobuf.c.pattern";

using Env = std::shared_ptr<PbState>;

// A message being written: each field's bytes in the order given, and its nested messages.
struct Node {
    const PbMessage* m = nullptr;
    struct Field {
        std::string bytes;  // tagged values, or the payload of a packed run
        std::vector<std::unique_ptr<Node>> children;
    };
    std::map<std::uint32_t, Field> fields;

    void Serialize(WireWriter& w) const
    {
        for (const auto& [number, field] : fields) {
            const PbField* f = m->FindByNumber(number);
            if (f->packed && !field.bytes.empty()) {
                w.Tag(number, kLengthDelimited);
                w.Bytes(field.bytes);
            } else {
                w.out() += field.bytes;
            }
            for (const auto& child : field.children) {
                w.Tag(number, f->wireType);
                if (f->type == gpb::FieldDescriptor::TYPE_GROUP) {
                    child->Serialize(w);
                    w.Tag(number, kEndGroup);
                    continue;
                }
                std::size_t start = w.Begin();
                child->Serialize(w);
                w.End(start);
            }
        }
    }
};

struct EnvBox {
    Env env;
};
struct WriterBox {
    Env env;
    std::shared_ptr<Node> root;  // kept alive by every handle into the tree
    Node* node = nullptr;
};
struct PatternBox {
    Env env;
    const PbMessage* m = nullptr;
    std::vector<const PbField*> fields;
};

template <class T>
T* New(lua_State* L, const char* meta)
{
    auto* p = new (lua_newuserdata(L, sizeof(T))) T();
    luaL_getmetatable(L, meta);
    lua_setmetatable(L, -2);
    return p;
}

template <class T>
int Gc(lua_State* L)
{
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

template <class T>
T& Check(lua_State* L, int i, const char* meta)
{
    return *static_cast<T*>(luaL_checkudata(L, i, meta));
}

std::string_view Str(lua_State* L, int i)
{
    if (lua_type(L, i) != LUA_TSTRING) throw ScriptError("bad argument #" + std::to_string(i) + ": string expected");
    std::size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    return {s, len};
}

const PbMessage& MessageOf(PbState& s, std::string_view name)
{
    const PbMessage* m = s.schema->Message(name);
    if (!m) throw ScriptError("protobuf: type '" + std::string(name) + "' does not exist");
    return *m;
}

const PbField& FieldOf(const PbMessage& m, std::string_view key)
{
    const PbField* f = m.FindByName(key);
    if (!f) throw ScriptError("protobuf: type '" + m.d->full_name() + "' has no field '" + std::string(key) + "'");
    return *f;
}

const char* Kind(const PbField& f)
{
    using F = gpb::FieldDescriptor;
    switch (f.type) {
        case F::TYPE_DOUBLE:
        case F::TYPE_FLOAT:
            return "real";
        case F::TYPE_BOOL:
            return "bool";
        case F::TYPE_STRING:
        case F::TYPE_BYTES:
            return "string";
        case F::TYPE_ENUM:
            return "enum";
        case F::TYPE_MESSAGE:
        case F::TYPE_GROUP:
            return "message";
        default:
            return "integer";
    }
}

int EnvNew(lua_State* L)
{
    auto* box = New<EnvBox>(L, kEnvMeta);
    box->env = std::make_shared<PbState>();
    box->env->options.defaults = DefaultsMode::None;
    box->env->Reset(L);
    return 1;
}

int EnvRegister(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    PbLoadResult r = env->schema->Load(Str(L, 2));
    if (r.ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    std::string e = r.error + " (at byte " + std::to_string(r.offset) + ")";
    lua_pushlstring(L, e.data(), e.size());
    return 2;
}

// _env_type(env, type) -> whether it is a message type;
// _env_type(env, type, field) -> kind, label, type name of a message or enum field, or nothing.
int EnvType(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    const PbMessage* m = env->schema->Message(Str(L, 2));
    if (lua_isnoneornil(L, 3)) {
        lua_pushboolean(L, m != nullptr);
        return 1;
    }
    if (!m) return 0;
    const PbField* f = m->FindByName(Str(L, 3));
    if (!f) return 0;
    lua_pushstring(L, f->map ? "map" : Kind(*f));
    lua_pushstring(L, f->repeated           ? (f->packed ? "packed" : "repeated")
                      : f->d->is_required() ? "required"
                                            : "optional");
    std::string sub = f->message || f->enumType ? PbCodec::TypeName(*f) : std::string();
    if (sub.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, sub.data() + 1, sub.size() - 1);
    return 3;
}

// _env_fields(env, type) -> array of the field names in field-number order.
int EnvFields(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    const PbMessage& m = MessageOf(*env, Str(L, 2));
    lua_createtable(L, static_cast<int>(m.fields.size()), 0);
    int i = 0;
    for (const PbField& f : m.fields) {
        lua_pushstring(L, f.d->name().c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// _env_default(env, type) -> the default value of every plain field (enums by name).
int EnvDefault(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    const PbMessage& m = MessageOf(*env, Str(L, 2));
    PbCodec codec(L, *env);
    codec.PushDefaults(m);
    return 1;
}

int EnvEnumId(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    std::string_view type = Str(L, 2);
    const PbEnum* e = env->schema->Enum(type);
    if (!e) throw ScriptError("protobuf: enum type '" + std::string(type) + "' does not exist");
    auto it = e->numberByName.find(std::string(Str(L, 3)));
    if (it == e->numberByName.end()) return 0;
    lua_pushnumber(L, it->second);
    return 1;
}

int WriterNew(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    const PbMessage& m = MessageOf(*env, Str(L, 2));
    auto* box = New<WriterBox>(L, kWriterMeta);
    box->env = env;
    box->root = std::make_shared<Node>();
    box->root->m = &m;
    box->node = box->root.get();
    return 1;
}

// _wmessage_value(writer, key, value): one value; called once per element of a repeated field.
int WriterValue(lua_State* L)
{
    WriterBox& w = Check<WriterBox>(L, 1, kWriterMeta);
    const PbField& f = FieldOf(*w.node->m, Str(L, 2));
    if (f.message)
        throw ScriptError("protobuf: field '" + f.d->name() + "' is a message: write it with _wmessage_message");
    if (lua_isnoneornil(L, 3)) return 0;
    PbCodec codec(L, *w.env);
    WireWriter out;
    if (f.packed)
        codec.EncodeValue(f, 3, out, 0);
    else if (f.repeated)
        codec.EncodeField(f, 3, out, 0);
    else
        codec.EncodeMember(f, 3, out);
    Node::Field& field = w.node->fields[f.number];
    if (!f.repeated) field.bytes.clear();  // a plain field written again keeps the last value
    field.bytes += out.out();
    return 0;
}

// _wmessage_message(writer, key) -> the writer of a nested message (or of a map entry).
int WriterMessage(lua_State* L)
{
    WriterBox& w = Check<WriterBox>(L, 1, kWriterMeta);
    const PbField& f = FieldOf(*w.node->m, Str(L, 2));
    if (!f.message) throw ScriptError("protobuf: field '" + f.d->name() + "' is not a message");
    Node::Field& field = w.node->fields[f.number];
    if (!f.repeated) field.children.clear();
    field.children.push_back(std::make_unique<Node>());
    field.children.back()->m = f.message;
    auto* box = New<WriterBox>(L, kWriterMeta);
    box->env = w.env;
    box->root = w.root;
    box->node = field.children.back().get();
    return 1;
}

int WriterBuffer(lua_State* L)
{
    WriterBox& w = Check<WriterBox>(L, 1, kWriterMeta);
    WireWriter out;
    w.node->Serialize(out);
    lua_pushlstring(L, out.out().data(), out.out().size());
    return 1;
}

// _decode(env, type, data, callback, ud) -> true, or false and the error. Calls
// callback(ud, key, value, label, subtype) per field on the wire, one call per element of
// a repeated field; a message's value is its bytes and subtype its type, for the caller
// to decode in turn.
int Decode(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    const PbMessage& m = MessageOf(*env, Str(L, 2));
    std::string_view data = Str(L, 3);
    luaL_checktype(L, 4, LUA_TFUNCTION);
    lua_settop(L, 5);
    PbCodec codec(L, *env);
    WireReader r(data);
    std::string error;
    try {
        while (!r.done()) {
            std::uint32_t number = 0;
            std::uint32_t type = r.Tag(number);
            const PbField* f = m.FindByNumber(number);
            bool packedRun = f && type == kLengthDelimited && PbCodec::IsPackable(*f);
            if (!f || (type != f->wireType && !packedRun) || f->type == gpb::FieldDescriptor::TYPE_GROUP) {
                r.Skip(type, number);
                continue;
            }
            std::string_view run = packedRun ? r.Bytes() : std::string_view();
            WireReader sub(run, r.offset() - run.size());
            WireReader& from = packedRun ? sub : r;
            do {
                lua_pushvalue(L, 4);
                lua_pushvalue(L, 5);
                codec.PushName(f->nameId);
                if (f->message) {
                    std::string_view bytes = from.Bytes();
                    lua_pushlstring(L, bytes.data(), bytes.size());
                } else {
                    codec.PushValue(*f, from);
                }
                lua_pushstring(L, f->repeated ? "repeated" : "optional");
                if (f->message)
                    lua_pushstring(L, f->message->d->full_name().c_str());
                else
                    lua_pushnil(L);
                if (lua_pcall(L, 5, 0, 0) != 0) throw ScriptError(lua_tostring(L, -1) ? lua_tostring(L, -1) : "error");
            } while (packedRun && !sub.done());
        }
    } catch (const WireError& e) {
        error = "invalid wire data for '" + m.d->full_name() + "' at offset " + std::to_string(e.offset()) + ": " +
                e.what();
    }
    if (error.empty()) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

// _pattern_new(env, type, "field field ...")
int PatternNew(lua_State* L)
{
    Env& env = Check<EnvBox>(L, 1, kEnvMeta).env;
    const PbMessage& m = MessageOf(*env, Str(L, 2));
    std::vector<const PbField*> fields;
    std::istringstream names{std::string(Str(L, 3))};
    for (std::string name; names >> name;) fields.push_back(&FieldOf(m, name));
    auto* box = New<PatternBox>(L, kPatternMeta);
    box->env = env;
    box->m = &m;
    box->fields = std::move(fields);
    return 1;
}

// _pattern_pack(pattern, v1, v2, ...): the values of the pattern's fields.
int PatternPack(lua_State* L)
{
    PatternBox& p = Check<PatternBox>(L, 1, kPatternMeta);
    int args = lua_gettop(L);
    PbCodec codec(L, *p.env);
    WireWriter w;
    for (std::size_t i = 0; i < p.fields.size() && static_cast<int>(i) + 2 <= args; ++i)
        if (!lua_isnil(L, static_cast<int>(i) + 2)) codec.EncodeMember(*p.fields[i], static_cast<int>(i) + 2, w);
    lua_pushlstring(L, w.out().data(), w.out().size());
    return 1;
}

// _pattern_unpack(pattern, data): the pattern's fields, a missing one at its default.
int PatternUnpack(lua_State* L)
{
    PatternBox& p = Check<PatternBox>(L, 1, kPatternMeta);
    std::string_view data = Str(L, 2);
    PbCodec codec(L, *p.env);
    lua_newtable(L);
    int t = lua_gettop(L);
    try {
        codec.Decode(*p.m, data, t, true);
    } catch (const WireError& e) {
        throw ScriptError("protobuf.unpack: invalid wire data at offset " + std::to_string(e.offset()) + ": " +
                          e.what());
    }
    NeedStack(L, static_cast<int>(p.fields.size()) + 2);
    for (const PbField* f : p.fields) {
        codec.PushName(f->nameId);
        lua_rawget(L, t);
        if (lua_isnil(L, -1) && !f->repeated && !f->message) {
            lua_pop(L, 1);
            codec.PushDefault(*f);
        }
    }
    return static_cast<int>(p.fields.size());
}

}  // namespace

int OpenProtobufC(lua_State* L)
{
    for (auto [name, gc] : {std::pair{kEnvMeta, &Gc<EnvBox>}, std::pair{kWriterMeta, &Gc<WriterBox>},
                            std::pair{kPatternMeta, &Gc<PatternBox>}}) {
        luaL_newmetatable(L, name);
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
    }
    static const luaL_Reg functions[] = {
        {"_env_new", Guarded<EnvNew>},
        {"_env_register", Guarded<EnvRegister>},
        {"_env_type", Guarded<EnvType>},
        {"_env_fields", Guarded<EnvFields>},
        {"_env_default", Guarded<EnvDefault>},
        {"_env_enum_id", Guarded<EnvEnumId>},
        {"_wmessage_new", Guarded<WriterNew>},
        {"_wmessage_value", Guarded<WriterValue>},
        {"_wmessage_message", Guarded<WriterMessage>},
        {"_wmessage_buffer", Guarded<WriterBuffer>},
        {"_decode", Guarded<Decode>},
        {"_pattern_new", Guarded<PatternNew>},
        {"_pattern_pack", Guarded<PatternPack>},
        {"_pattern_unpack", Guarded<PatternUnpack>},
        {nullptr, nullptr},
    };
    lua_newtable(L);
    luaL_register(L, nullptr, functions);
    return 1;
}

}  // namespace protocol
