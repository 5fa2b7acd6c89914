// Arbitrary bytes decoded by "pb" and by "protobuf"'s protobuf.c as a message type that has
// every kind of field (nested, recursive, packed, maps, oneof, groups, enums, 64-bit): each
// ends in a table or a clear Lua error, never a crash, and what pb decoded encodes again.
#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "protocol/Modules.h"

namespace {

// A proto2 file "f.proto": enum E {A = 0; B = 1;} and message M with a field of every kind.
std::string DescriptorSet()
{
    using F = google::protobuf::FieldDescriptorProto;
    // The syntax is left unset, which the descriptor format takes as proto2; the group field below
    // needs that.
    google::protobuf::FileDescriptorSet set;
    auto* file = set.add_file();
    file->set_name("f.proto");
    file->set_package("f");
    auto* e = file->add_enum_type();
    e->set_name("E");
    for (int i = 0; i < 2; ++i) {
        auto* v = e->add_value();
        v->set_name(i ? "B" : "A");
        v->set_number(i);
    }
    auto* m = file->add_message_type();
    m->set_name("M");
    m->add_oneof_decl()->set_name("pick");
    // Hands back the new field so the caller can go on to set packing or a oneof index. Type names
    // begin with a dot, which makes them fully qualified, as in ".f.M.G".
    auto add = [](google::protobuf::DescriptorProto* to, const char* name, int number, F::Label label, F::Type type,
                  const char* typeName = nullptr) {
        auto* f = to->add_field();
        f->set_name(name);
        f->set_number(number);
        f->set_label(label);
        f->set_type(type);
        if (typeName) f->set_type_name(typeName);
        return f;
    };
    const F::Type scalars[] = {F::TYPE_DOUBLE,  F::TYPE_FLOAT,    F::TYPE_INT64,    F::TYPE_UINT64, F::TYPE_INT32,
                               F::TYPE_FIXED64, F::TYPE_FIXED32,  F::TYPE_BOOL,     F::TYPE_STRING, F::TYPE_BYTES,
                               F::TYPE_UINT32,  F::TYPE_SFIXED32, F::TYPE_SFIXED64, F::TYPE_SINT32, F::TYPE_SINT64};
    // The 15 scalars take numbers 1 to 15 and the named fields 16 to 25. A tag is the number
    // shifted left by 3, so from 16 on (16 * 8 = 128) it needs two varint bytes, and both tag
    // sizes get exercised.
    int number = 1;
    for (F::Type t : scalars) add(m, ("v" + std::to_string(number)).c_str(), number++, F::LABEL_OPTIONAL, t);
    add(m, "e", number++, F::LABEL_OPTIONAL, F::TYPE_ENUM, ".f.E");
    // M holds itself here, in the list and in the map's values, so input can nest messages as deep
    // as its bytes allow.
    add(m, "m", number++, F::LABEL_OPTIONAL, F::TYPE_MESSAGE, ".f.M");
    add(m, "list", number++, F::LABEL_REPEATED, F::TYPE_MESSAGE, ".f.M");
    add(m, "packed", number++, F::LABEL_REPEATED, F::TYPE_SINT32)->mutable_options()->set_packed(true);
    add(m, "loose", number++, F::LABEL_REPEATED, F::TYPE_FIXED64);
    add(m, "es", number++, F::LABEL_REPEATED, F::TYPE_ENUM, ".f.E");
    add(m, "g", number++, F::LABEL_OPTIONAL, F::TYPE_GROUP, ".f.M.G");
    add(m, "tags", number++, F::LABEL_REPEATED, F::TYPE_MESSAGE, ".f.M.TagsEntry");
    // Index 0 is "pick", the only oneof declared, so this field and the next share it.
    add(m, "one", number++, F::LABEL_OPTIONAL, F::TYPE_STRING)->set_oneof_index(0);
    add(m, "two", number++, F::LABEL_OPTIONAL, F::TYPE_INT32)->set_oneof_index(0);
    auto* g = m->add_nested_type();
    g->set_name("G");
    add(g, "n", 1, F::LABEL_OPTIONAL, F::TYPE_SINT64);
    // On the wire a map is a repeated message with its key as field 1 and its value as field 2;
    // the map_entry option is what marks it as a map.
    auto* entry = m->add_nested_type();
    entry->set_name("TagsEntry");
    entry->mutable_options()->set_map_entry(true);
    add(entry, "key", 1, F::LABEL_OPTIONAL, F::TYPE_STRING);
    add(entry, "value", 2, F::LABEL_OPTIONAL, F::TYPE_MESSAGE, ".f.M");
    return set.SerializeAsString();
}

// At file scope because an atexit handler takes no arguments and its lambda can capture nothing.
lua_State* g_state = nullptr;

// Built on the first call and then shared by every input, so the loaded schema and the globals of
// the script persist between runs.
lua_State* State()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        protocol::Preload(s, "pb", protocol::OpenPb);
        protocol::Preload(s, "protobuf.c", protocol::OpenProtobufC);
        std::string set = DescriptorSet();
        // Pushed with its length, since serialized descriptors can hold zero bytes.
        lua_pushlstring(s, set.data(), set.size());
        lua_setglobal(s, "set");
        // Only the first pb.decode runs under pcall, so refused input is fine, while an error from
        // encoding or the second decode leaves run and ends the process. pbc_decode feeds
        // submessage bytes from the callback back in as "f.M", skips map entries and stops past
        // depth 20.
        const char* setup = R"(
            pb = require "pb"
            assert(pb.load(set))
            c = require "protobuf.c"
            env = c._env_new()
            assert(c._env_register(env, set))
            function pbc_decode(data, depth)
                if depth > 20 then return end
                local ok, err = c._decode(env, "f.M", data, function(_, key, value, label, subtype)
                    if subtype and subtype ~= "f.M.TagsEntry" then pbc_decode(value, depth + 1) end
                end)
                assert(ok or type(err) == "string")
            end
            function run(data)
                local ok, t = pcall(pb.decode, "f.M", data)
                if ok then
                    assert(type(t) == "table")
                    local again = pb.encode("f.M", t)
                    assert(pb.decode("f.M", again))
                else
                    assert(type(t) == "string")
                end
                pbc_decode(data, 0)
            end
        )";
        if (luaL_dostring(s, setup) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(s, -1));
            std::abort();
        }
        // Closed at exit, so what its values own is released before the leak check.
        g_state = s;
        std::atexit([] { lua_close(g_state); });
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lua_State* L = State();
    lua_getglobal(L, "run");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // On success the call pops the function and its argument and leaves no result, so the stack is
    // level again for the next input.
    if (lua_pcall(L, 1, 0, 0) != 0) {
        // Decoding may fail; what it decoded must encode and decode again.
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    // One collection step per input spreads the cleanup of decoded tables over the run, as the
    // state is never rebuilt.
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
