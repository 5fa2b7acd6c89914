/*
 * Moves values between Any's variant and the Lua stack, and answers what kind of value is held and
 * whether it is null. Going out, Any::Push handles numbers itself and leaves the other kinds to
 * PushOther, which visits the variant. Coming in, FromStack picks the alternative from the Lua
 * type: booleans, numbers and strings are copied, while functions, plain tables and unrecognised
 * userdata are held by reference. Exported objects travel as an ObjectValue, whose flags decide
 * how they are pushed again.
 */
#include "script/Any.h"

namespace script {

// Null covers more than nil: an object that is gone or destroyed counts, and so does an empty Lua
// reference. False, 0 and an empty string are values, not null.
bool Any::IsNull() const
{
    if (std::holds_alternative<std::monostate>(v_)) return true;
    if (auto* o = std::get_if<ObjectValue>(&v_)) {
        // keep is tested before Target, which reads through raw when the object is located. A
        // borrowed object's keep owns nothing but still carries the address, so it passes this
        // test.
        void* p = o->keep ? o->Target() : nullptr;
        if (!p) return true;
        // asObject is set only for classes derived from engine::Object; for others a non-null
        // pointer is enough.
        return o->cls && o->cls->asObject && o->cls->asObject(p)->IsDestroyed();
    }
    if (auto* r = std::get_if<LuaFunction>(&v_)) return r->IsNull();
    if (auto* r = std::get_if<LuaTable>(&v_)) return r->IsNull();
    if (auto* r = std::get_if<LuaRef>(&v_)) return r->IsNull();
    return false;
}

std::string Any::TypeName() const
{
    struct V {
        std::string operator()(std::monostate) const { return "nil"; }
        std::string operator()(bool) const { return "boolean"; }
        std::string operator()(double) const { return "number"; }
        std::string operator()(const std::string&) const { return "string"; }
        std::string operator()(const LuaByteBuffer&) const { return "string"; }
        std::string operator()(engine::Vector2) const { return "Vector2"; }
        std::string operator()(engine::Vector3) const { return "Vector3"; }
        std::string operator()(engine::Vector4) const { return "Vector4"; }
        std::string operator()(engine::Quaternion) const { return "Quaternion"; }
        std::string operator()(engine::Color) const { return "Color"; }
        std::string operator()(const ObjectValue& o) const { return o.cls ? o.cls->path : "object"; }
        std::string operator()(const LuaFunction&) const { return "function"; }
        std::string operator()(const LuaTable&) const { return "table"; }
        std::string operator()(const LuaRef&) const { return "userdata"; }
    };
    return std::visit(V{}, v_);
}

void Any::PushOther(lua_State* L) const
{
    struct V {
        lua_State* L;
        void operator()(std::monostate) const { lua_pushnil(L); }
        void operator()(bool b) const { lua_pushboolean(L, b); }
        // Push takes numbers before they get here, but std::visit needs a call for every
        // alternative.
        void operator()(double d) const { lua_pushnumber(L, d); }
        void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
        void operator()(const LuaByteBuffer& b) const { Stack<LuaByteBuffer>::Push(L, b); }
        void operator()(engine::Vector2 v) const { Stack<engine::Vector2>::Push(L, v); }
        void operator()(engine::Vector3 v) const { Stack<engine::Vector3>::Push(L, v); }
        void operator()(engine::Vector4 v) const { Stack<engine::Vector4>::Push(L, v); }
        void operator()(engine::Quaternion v) const { Stack<engine::Quaternion>::Push(L, v); }
        void operator()(engine::Color v) const { Stack<engine::Color>::Push(L, v); }
        void operator()(const ObjectValue& o) const
        {
            // The order matters: for a located object raw points to a Locator, not to the object,
            // so it must not reach the later branches. The aliasing shared_ptr gives that Locator
            // its type while sharing keep's ownership.
            if (!o.cls)
                lua_pushnil(L);
            else if (o.located)
                PushLocated(L, *o.cls, std::shared_ptr<const Locator>(o.keep, static_cast<const Locator*>(o.raw)));
            else if (o.embedded)
                PushEmbedded(L, *o.cls, *o.embedded, o.raw);
            else
                PushObject(L, *o.cls, o.raw, o.keep);
        }
        void operator()(const LuaFunction& f) const { f.Push(L); }
        void operator()(const LuaTable& t) const { t.Push(L); }
        void operator()(const LuaRef& r) const { r.Push(L); }
    };
    std::visit(V{L}, v_);
}

Any Any::FromStack(lua_State* L, int idx)
{
    switch (lua_type(L, idx)) {
        // An index past the top of the stack reads as nil, so an omitted argument is accepted.
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TBOOLEAN:
            return Any(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER:
            return Any(static_cast<double>(lua_tonumber(L, idx)));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            // The explicit length keeps embedded zero bytes. Byte buffers come back as std::string
            // too, since Lua has one string type.
            return Any(std::string(s, n));
        }
        case LUA_TFUNCTION:
            return Any(LuaFunction(L, idx));
        case LUA_TTABLE:
            // The value types are tables as well, so their metatables are tested before falling
            // back to a LuaTable reference.
            if (HasValueMetatable(L, idx, ValueKind::Vector3)) return Any(Stack<engine::Vector3>::Get(L, idx));
            if (HasValueMetatable(L, idx, ValueKind::Vector2)) return Any(Stack<engine::Vector2>::Get(L, idx));
            if (HasValueMetatable(L, idx, ValueKind::Vector4)) return Any(Stack<engine::Vector4>::Get(L, idx));
            if (HasValueMetatable(L, idx, ValueKind::Quaternion)) return Any(Stack<engine::Quaternion>::Get(L, idx));
            if (HasValueMetatable(L, idx, ValueKind::Color)) return Any(Stack<engine::Color>::Get(L, idx));
            return Any(LuaTable(L, idx));
        case LUA_TUSERDATA:
            if (Holder h = ToHolder(L, idx)) {
                std::shared_ptr<void> keep = Share(L, idx, h);  // first: an embedded object leaves its handle
                // embedded stays null, so the result holds the object through keep and is not a
                // borrowed one.
                return Any(ObjectValue{h.cls, h.raw(), std::move(keep), h.located()});
            }
            return Any(LuaRef(L, idx));
        default:
            // Threads and light userdata end here, and TypeName then calls them "userdata".
            return Any(LuaRef(L, idx));
    }
}

}  // namespace script
