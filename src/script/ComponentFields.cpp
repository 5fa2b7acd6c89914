/*
 * Carries registry field values to and from the Lua stack and builds the properties of component
 * classes on top of that. AddRegistryFields gives each registered field a getter, which ends in
 * PushFieldValue, and a setter, which goes through ToFieldValue with the field's shape as the
 * guide to the expected type. The two conversions and the record helpers call each other, so a
 * record's member may itself be a list of records. Values that do not fit leave as C++ exceptions.
 */
#include "script/ComponentFields.h"

#include "engine/core/Errors.h"
#include "script/ClassInfo.h"
#include "script/LuaException.h"
#include "script/Stack.h"

namespace script {

namespace {

using Records = std::vector<engine::FieldRecord>;

void PushRecords(lua_State* L, const Records& records)
{
    lua_createtable(L, static_cast<int>(records.size()), 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        lua_createtable(L, 0, static_cast<int>(records[i].fields.size()));
        for (auto& [name, value] : records[i].fields) {
            PushFieldValue(L, value);
            lua_setfield(L, -2, name.c_str());
        }
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

const engine::FieldValue* MemberShape(const engine::FieldRecord& shape, const char* name)
{
    for (auto& [member, value] : shape.fields)
        if (member == name) return &value;
    return nullptr;
}

// Raw access only: a metamethod raising an error would jump over this function's
// C++ frames.
Records ToRecords(lua_State* L, int idx, const Records& shape)
{
    Records out;
    if (lua_isnoneornil(L, idx)) return out;
    if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "table (array of records)");
    // Tested before the length, so even an empty table fails for a field without a sample record,
    // while nil has already given an empty list.
    if (shape.empty()) throw ArgumentError(idx, "the field's records have no description");
    int n = static_cast<int>(lua_objlen(L, idx));
    out.resize(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, i);
        int record = lua_gettop(L);
        if (lua_type(L, record) != LUA_TTABLE) Mismatch(L, record, "table (record)");
        lua_pushnil(L);
        while (lua_next(L, record)) {
            // lua_tostring would turn a number key into a string in place and confuse lua_next, so
            // other keys are left alone and reported as '?'.
            const char* name = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            const engine::FieldValue* member = name ? MemberShape(shape.front(), name) : nullptr;
            // A misspelt member is an error, not dropped; a member the table leaves out is simply
            // absent from the record.
            if (!member) throw ArgumentError(idx, std::string("a record has no member '") + (name ? name : "?") + "'");
            out[static_cast<std::size_t>(i - 1)].fields.emplace_back(name, ToFieldValue(L, lua_gettop(L), *member));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return out;
}

}  // namespace

void PushFieldValue(lua_State* L, const engine::FieldValue& value)
{
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Records>)
                PushRecords(L, v);
            else
                Stack<V>::Push(L, v);
        },
        value);
}

engine::FieldValue ToFieldValue(lua_State* L, int idx, const engine::FieldValue& shape)
{
    // Made absolute because ToRecords pushes while it reads: with five values on the stack, -1
    // becomes 5 and stays right.
    if (idx < 0) idx = lua_gettop(L) + idx + 1;
    return std::visit(
        [L, idx](const auto& s) -> engine::FieldValue {
            using V = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<V, Records>)
                return ToRecords(L, idx, s);
            else
                return Stack<V>::Get(L, idx);
        },
        shape);
}

void AddRegistryFields(ClassInfo& info, engine::Component* (*component)(void*))
{
    const auto* type = engine::TypeRegistry::Instance().Find(info.type);
    if (!type) return;
    for (const auto& field : type->fields) {
        Property& p = info.properties[field.name];
        p.name = field.name;
        p.owner = &info;
        p.fromRegistry = true;
        // Both lambdas hold their own copy of field, so they do not depend on the registry entry
        // the loop refers to.
        p.get = [field, component](lua_State* L, void* self) {
            PushFieldValue(L, field.get(*component(self)));
            return 1;
        };
        p.set = [field, component](lua_State* L, void* self, int idx) {
            // Converted in full before the component is touched, so a value of the wrong shape
            // changes nothing.
            engine::FieldValue value = ToFieldValue(L, idx, field.shape);
            try {
                field.set(*component(self), value);
            } catch (const engine::ArgumentException& e) {
                // An object of another class, or a record member of another type.
                throw ArgumentError(idx, std::string(e.what()) + ", got " + TypeNameAt(L, idx));
            }
        };
    }
}

}  // namespace script
