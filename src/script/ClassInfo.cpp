/*
 * Turns C++ class descriptors into Lua tables and metatables and moves objects between the two
 * languages. RegisterClasses builds the shared registry tables and then one class table and
 * metatable setup per described class, and it has to run before objects are pushed, since
 * PushObject looks them up in those registry tables. Script calls arrive in C closures whose
 * upvalues are raw pointers to descriptors, so descriptors must stay at one address for as long as
 * the Lua state lives. Objects leave as userdata holding a HolderBox and come back through
 * ToHolder, with ToObject and ToSelf adding the class checks. Failures travel as C++ exceptions up
 * to the closure, which turns them into a Lua error.
 */
#include "script/ClassInfo.h"

#include <cstring>
#include <set>
#include <unordered_map>

#include "engine/core/Object.h"
#include "script/LuaException.h"
#include "script/Stack.h"

namespace script {

namespace {

// Only the addresses of these variables matter: they are unique light userdata keys in the Lua
// registry, and their values are not read.
char kCacheKey;
char kClassCachesKey;
char kEqKey;
// Indexed by ValueKind, so a class's non-negative valueKind has to lie in 0 to 4.
char kValueKeys[5];

// Built on first use and not destroyed, so descriptors can be added during static initialization
// in any order and still be reached during static destruction. The order of the list is the order
// of registration.
std::vector<ClassInfo*>& AllClasses()
{
    static auto* v = new std::vector<ClassInfo*>;
    return *v;
}
std::unordered_map<std::type_index, ClassInfo*>& TypeMap()
{
    static auto* m = new std::unordered_map<std::type_index, ClassInfo*>;
    return *m;
}

// Address used to compare two handles. Engine objects are reduced to their engine::Object pointer,
// so handles typed as different classes of one object still agree when a cast shifts the address.
const void* Identity(const Holder& h)
{
    void* p = h.Target();
    if (p && h.cls->asObject) return h.cls->asObject(p);
    return p;
}

// Raw lookup in the registry; leaves nil on the stack when nothing is stored under the key.
void PushRegistry(lua_State* L, const void* key)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pushes an error text with the calling script's position. The caller raises it with
// lua_error once its own C++ values are gone.
void PushErrorText(lua_State* L, const std::string& text)
{
    luaL_where(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
}

// Runs body (which returns a result count, or -1 after pushing an error text) and raises
// the error after body's locals are destroyed.
template <class F>
int Raising(lua_State* L, F body)
{
    int r = body();
    if (r < 0) return lua_error(L);
    return r;
}

std::string MethodLabel(const Method& m) { return m.owner->path + "." + m.name; }

// Entry point of a bound function; upvalue 1 is the Method. For an instance method self sits at
// index 1 and the arguments start at 2, so obj:f(a, b) has a top of 3, a base of 2 and 2
// arguments.
int CallMethodThunk(lua_State* L)
{
    return Raising(L, [L]() -> int {
        auto* m = static_cast<const Method*>(lua_touserdata(L, lua_upvalueindex(1)));
        int base = m->isStatic ? 1 : 2;
        int nargs = lua_gettop(L) - base + 1;
        // An instance method called with nothing at all gives 0 - 2 + 1 = -1, which would read
        // badly in the error text.
        if (nargs < 0) nargs = 0;
        const Overload* pick = nullptr;
        // A single overload is matched by argument count alone and not scored, so a wrong type is
        // reported by the conversion that rejects it, with its argument number, and not as a
        // general overload failure.
        if (m->overloads.size() == 1) {
            if (m->overloads[0].arity == nargs) pick = &m->overloads[0];
        } else {
            // Starting at -1 makes a negative score a rejection and lets 0 win. The strict
            // comparison below keeps the earlier overload on a tie.
            int best = -1;
            for (auto& o : m->overloads) {
                if (o.arity != nargs) continue;
                int s = o.score(L, base);
                if (s > best) {
                    best = s;
                    pick = &o;
                }
            }
        }
        std::string err;
        if (!pick) {
            if (m->overloads.size() == 1)
                err = MethodLabel(*m) + " takes " + std::to_string(m->overloads[0].arity) + " argument(s), " +
                      std::to_string(nargs) + " given" + (m->isStatic ? "" : " (call it with a colon)");
            else
                err = "no overload of " + MethodLabel(*m) + " takes these " + std::to_string(nargs) + " argument(s)";
        } else {
            try {
                return pick->call(L, base);
            } catch (const ArgumentError& e) {
                // The exception carries a stack index, which becomes an argument number here: with
                // a base of 2, index 3 is argument 2.
                err = "bad argument #" + std::to_string(e.index() - base + 1) + " to '" + MethodLabel(*m) + "' (" +
                      e.what() + ")";
            } catch (const std::exception& e) {
                err = e.what();
            }
        }
        PushErrorText(L, err);
        return -1;
    });
}

// The closure stores the address of m without owning it, so the Method may not move or be freed
// while scripts can still call it.
void PushMethod(lua_State* L, const Method& m)
{
    lua_pushlightuserdata(L, const_cast<Method*>(&m));
    lua_pushcclosure(L, CallMethodThunk, 1);
}

// Shared by instance and static properties. A static one gets a null self, and valueIdx is read
// only when setting.
int CallProperty(lua_State* L, const Property& p, bool set, int valueIdx, bool instance)
{
    return Raising(L, [&]() -> int {
        std::string err;
        try {
            // Converts to the class that declared the property, which can be a base of the
            // object's class, so the accessor receives a pointer of its own type. A destroyed or
            // foreign object throws here and is reported below.
            void* self = instance ? ToSelf(L, 1, *p.owner) : nullptr;
            if (set) {
                p.set(L, self, valueIdx);
                return 0;
            }
            return p.get(L, self);
        } catch (const ArgumentError& e) {
            err = "bad value for '" + p.owner->path + "." + p.name + "' (" + e.what() + ")";
        } catch (const std::exception& e) {
            err = e.what();
        }
        PushErrorText(L, err);
        return -1;
    });
}

// __index of instances: upvalues are the methods table, the getters table and the class.
int InstanceIndex(lua_State* L)
{
    // Number keys go to the class's element access when it has one; otherwise they fall through to
    // the lookup by name. The hook is called outside Raising, so it has to turn its own exceptions
    // into Lua errors.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
        if (cls->elementIndex) return cls->elementIndex(L);
    }
    // Methods are looked up before properties, so a method hides a property of the same name.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
        // Popping first leaves the stack as Lua passed it, with the object at 1 and the key at 2.
        lua_pop(L, 1);
        return CallProperty(L, *p, false, 0, true);
    }
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    return Raising(L, [&]() -> int {
        // lua_tostring gives null for keys such as booleans or tables, which are then shown as a
        // question mark.
        const char* key = lua_tostring(L, 2);
        PushErrorText(L, std::string("field or property '") + (key ? key : "?") + "' does not exist in " + cls->path);
        return -1;
    });
}

// __newindex of instances: upvalues are the setters table, the getters table and the class.
int InstanceNewIndex(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TNUMBER) {
        auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
        if (cls->elementNewIndex) return cls->elementNewIndex(L);
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return CallProperty(L, *p, true, 3, true);
    }
    // Not in the setters table. A hit in the getters table then means the property exists but is
    // read-only; a miss in both means there is no such member.
    lua_pop(L, 1);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    const char* key = lua_tostring(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    bool readOnly = !lua_isnil(L, -1);
    return Raising(L, [&]() -> int {
        PushErrorText(L, std::string(readOnly ? "property '" : "field or property '") + (key ? key : "?") +
                             (readOnly ? "' is read-only in " : "' does not exist in ") + cls->path);
        return -1;
    });
}

// The class table's own __index / __newindex for static properties.
int StaticIndex(lua_State* L)
{
    // Runs only for keys the class table does not hold itself. Unlike on instances, an unknown
    // name yields nil and not an error, so scripts can test for a member.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return CallProperty(L, *p, false, 0, false);
    }
    lua_pushnil(L);
    return 1;
}

// Runs only for keys absent from the class table; assigning to an existing member goes straight
// into the table.
int StaticNewIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        // The table holds read-only properties too, so the setter has to be checked before
        // CallProperty invokes it.
        if (!p->set)
            return Raising(L, [&]() -> int {
                const char* key = lua_tostring(L, 2);
                PushErrorText(L, std::string("property '") + (key ? key : "?") + "' is read-only in " + p->owner->path);
                return -1;
            });
        return CallProperty(L, *p, true, 3, false);
    }
    // With the nil gone the stack is table, key, value again, as rawset expects. This lets scripts
    // add members of their own, and the raw write avoids coming back into this function.
    lua_pop(L, 1);
    lua_rawset(L, 1);
    return 0;
}

// __index of value tables (vectors ...): methods first, then computed properties.
int ValueIndex(lua_State* L)
{
    // Lua calls this only for keys the value table lacks, so stored fields are read without it.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1)) return 1;
    // A computed property is a function called with the value as its one argument, and its result
    // stands for the field. A name found in neither table has already returned nil above.
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// Lua owns the memory of the userdata, so only the destructor is run here, which drops the box's
// hold on the object or locator.
int HolderGc(lua_State* L)
{
    if (Holder h = ToHolder(L, 1)) h.box->~HolderBox();
    return 0;
}

int HolderEq(lua_State* L)
{
    Holder a = ToHolder(L, 1);
    Holder b = ToHolder(L, 2);
    if (!a || !b) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Two handles whose objects are gone compare equal, and a gone one differs from a live one.
    // Target is not compared in either case.
    bool deadA = a.IsGone();
    bool deadB = b.IsGone();
    if (deadA || deadB)
        lua_pushboolean(L, deadA == deadB);
    else
        // A record and its first member share an address; they are still two objects.
        lua_pushboolean(L, Identity(a) == Identity(b) && (a.cls->IsA(*b.cls) || b.cls->IsA(*a.cls)));
    return 1;
}

// Engine objects show as their name followed by the type in parentheses, other objects as their
// class path, and handles to something gone as null.
int HolderToString(lua_State* L)
{
    Holder h = ToHolder(L, 1);
    if (!h) {
        lua_pushstring(L, "?");
        return 1;
    }
    if (h.IsGone()) {
        lua_pushstring(L, "null");
        return 1;
    }
    std::string text = h.cls->path;
    if (h.cls->asObject) {
        engine::Object* o = h.cls->asObject(h.Target());
        text = o->name() + " (" + o->TypeName() + ")";
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Members of a class and its bases, the class's own first.
template <class Member>
void Collect(const ClassInfo& c, std::map<std::string, Member> ClassInfo::*field,
             std::map<std::string, const Member*>& out)
{
    // emplace keeps an entry that is already there, so a class's member hides the base's and an
    // earlier base wins over a later one. A Method is taken whole: redefining one overload in a
    // derived class hides the base's other overloads of that name.
    for (auto& [name, m] : c.*field) out.emplace(name, &m);
    for (auto& b : c.bases) Collect(b.base(), field, out);
}

// Leaves the table at a dotted path of the globals on the stack, creating missing levels.
void PushPathTable(lua_State* L, const std::string& path)
{
    // For the path a.b the stack holds the globals, then a, then b, with the parent dropped at
    // each step so that one table remains at the end.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        // Anything other than a table at this level, not just nil, is replaced by a new table.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}

// Members of a class flattened over its bases, by name. The pointers lead into the descriptors'
// own maps, which therefore must not lose these entries.
struct Members {
    std::map<std::string, const Method*> methods, statics, metas, valueMethods, valueProps;
    std::map<std::string, const Property*> props, staticProps;
};

Members CollectMembers(const ClassInfo& c)
{
    Members m;
    Collect(c, &ClassInfo::methods, m.methods);
    Collect(c, &ClassInfo::statics, m.statics);
    Collect(c, &ClassInfo::metamethods, m.metas);
    Collect(c, &ClassInfo::valueMethods, m.valueMethods);
    Collect(c, &ClassInfo::valueProperties, m.valueProps);
    Collect(c, &ClassInfo::properties, m.props);
    Collect(c, &ClassInfo::staticProperties, m.staticProps);
    return m;
}

// Pushes a table of the methods by name, as functions.
void PushMethodTable(lua_State* L, const std::map<std::string, const Method*>& methods)
{
    lua_newtable(L);
    for (auto& [name, m] : methods) {
        PushMethod(L, *m);
        lua_setfield(L, -2, name.c_str());
    }
}

// Pushes a table of the properties that `keep` accepts by name, as light userdata.
template <class Keep>
void PushPropertyTable(lua_State* L, const std::map<std::string, const Property*>& props, Keep keep)
{
    lua_newtable(L);
    for (auto& [name, p] : props)
        if (keep(*p)) {
            // The light userdata type is what the index functions test for to recognize a
            // property.
            lua_pushlightuserdata(L, const_cast<Property*>(p));
            lua_setfield(L, -2, name.c_str());
        }
}

bool Readable(const Property& p) { return static_cast<bool>(p.get); }
bool Writable(const Property& p) { return static_cast<bool>(p.set); }

// The class table's own members: statics, the value types' methods, enums, and the
// class's descriptor for IsInstanceOf.
void FillClassTable(lua_State* L, const ClassInfo& c, const Members& m, int classTable)
{
    // Value methods go in as well, so they can be called both on a value and through the class
    // table. They come second and replace a static of the same name.
    for (auto* statics : {&m.statics, &m.valueMethods})
        for (auto& [name, method] : *statics) {
            lua_pushlstring(L, name.data(), name.size());
            PushMethod(L, *method);
            lua_rawset(L, classTable);
        }
    for (auto& [name, values] : c.enums) {
        lua_pushlstring(L, name.data(), name.size());
        lua_createtable(L, 0, static_cast<int>(values.size()));
        for (auto& [n, v] : values) {
            lua_pushnumber(L, v);
            lua_setfield(L, -2, n.c_str());
        }
        lua_rawset(L, classTable);
    }
    // A raw pointer to the descriptor, valid for as long as the descriptor itself.
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_setfield(L, classTable, "__typeinfo");
}

// Static properties answer through the class table's metatable.
void SetStaticPropertyMetatable(lua_State* L, const Members& m, int classTable)
{
    // Without static properties the class table stays a plain table and needs no metatable.
    if (m.staticProps.empty()) return;
    lua_newtable(L);  // the class table's metatable
    PushPropertyTable(L, m.staticProps, [](const Property&) { return true; });
    // Both closures share one property table: the copy becomes the upvalue of StaticIndex, the
    // original that of StaticNewIndex.
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, StaticIndex, 1);
    lua_setfield(L, -3, "__index");
    lua_pushcclosure(L, StaticNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, classTable);
}

// Value types (vectors ...) are plain tables sharing one metatable per kind.
void FillValueMetatable(lua_State* L, const ClassInfo& c, const Members& m)
{
    // The metatable was created by RegisterClasses and is filled in place, so value tables that
    // already carry it gain the members too.
    PushValueMetatable(L, static_cast<ValueKind>(c.valueKind));
    int mt = lua_gettop(L);
    PushMethodTable(L, m.valueMethods);
    PushMethodTable(L, m.valueProps);
    lua_pushcclosure(L, ValueIndex, 2);
    lua_setfield(L, mt, "__index");
    for (auto& [name, method] : m.metas) {
        PushMethod(L, *method);
        lua_setfield(L, mt, name.c_str());
    }
    lua_pushstring(L, c.path.c_str());
    lua_setfield(L, mt, "__name");
    lua_pop(L, 1);
}

// The metatable of the class's userdata, kept in the registry under the descriptor.
void RegisterInstanceMetatable(lua_State* L, const ClassInfo& c, const Members& m, int classTable)
{
    // The key waits below the metatable until the last rawset of this function consumes both.
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_newtable(L);
    int mt = lua_gettop(L);
    PushMethodTable(L, m.methods);
    PushPropertyTable(L, m.props, Readable);
    // The order of the three upvalues must match the indices that InstanceIndex reads: methods,
    // getters, class. InstanceNewIndex below has setters, getters, class.
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, InstanceIndex, 3);
    lua_setfield(L, mt, "__index");
    PushPropertyTable(L, m.props, Writable);
    PushPropertyTable(L, m.props, Readable);  // to tell read-only from missing
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
    lua_pushcclosure(L, InstanceNewIndex, 3);
    lua_setfield(L, mt, "__newindex");
    lua_pushcfunction(L, HolderGc);
    lua_setfield(L, mt, "__gc");
    // Lua 5.1 calls __eq only if both operands have the very same function, and each
    // lua_pushcfunction makes a new one. Sharing one from the registry lets handles of different
    // classes be compared.
    PushRegistry(L, &kEqKey);
    lua_setfield(L, mt, "__eq");
    lua_pushcfunction(L, HolderToString);
    lua_setfield(L, mt, "__tostring");
    // Set after the defaults, so a described __tostring replaces HolderToString. The raw
    // metamethods follow and win over both.
    for (auto& [name, method] : m.metas) {
        if (name == "__eq") continue;  // identity and destroyed handles decide equality
        PushMethod(L, *method);
        lua_setfield(L, mt, name.c_str());
    }
    for (auto& [name, fn] : c.rawMetamethods) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, mt, name.c_str());
    }
    lua_pushstring(L, c.path.c_str());
    lua_setfield(L, mt, "__name");
    lua_pushvalue(L, classTable);
    lua_setfield(L, mt, "__class");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void RegisterOne(lua_State* L, const ClassInfo& c)
{
    Members m = CollectMembers(c);
    // A class that is not global gets a table without a name; for userdata classes it stays
    // reachable through the metatable's __class.
    if (c.global)
        PushPathTable(L, c.path);
    else
        lua_newtable(L);
    int classTable = lua_gettop(L);
    FillClassTable(L, c, m, classTable);
    SetStaticPropertyMetatable(L, m, classTable);
    if (c.valueKind >= 0)
        FillValueMetatable(L, c, m);
    else
        RegisterInstanceMetatable(L, c, m, classTable);
    lua_settop(L, classTable - 1);
}

// Gives the new userdata on top the metatable of its class.
void SetInstanceMetatable(lua_State* L, const ClassInfo& cls)
{
    PushRegistry(L, &cls);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        // Unregistered classes still free their object when collected.
        lua_newtable(L);
        lua_pushcfunction(L, HolderGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
}

// Pushes a new userdata holding keep (the object as a pointer of cls's type, or a view's
// locator) with cls's metatable.
void PushHolder(lua_State* L, const ClassInfo& cls, HolderBox::Kind kind, std::shared_ptr<void> keep)
{
    // The box is constructed in Lua's memory before the metatable is attached, so the finalizer
    // cannot meet an unconstructed box.
    new (lua_newuserdata(L, sizeof(HolderBox))) HolderBox(std::move(keep), cls, kind);
    SetInstanceMetatable(L, cls);
}

// An embedded object's handle: the box, the embedding, then the block of the copy.
constexpr std::size_t kEmbeddingAt = sizeof(HolderBox);
constexpr std::size_t kEmbeddedAt = kEmbeddingAt + sizeof(const Embedding*);
// The copied object starts at this offset, so the offset must not spoil the 8-byte alignment of
// the userdata block.
static_assert(kEmbeddedAt % 8 == 0);

// Gives the new userdata on top the metatable of its class without the finalizer, made
// once from the class's and kept in the registry under the embedding.
void SetEmbeddedMetatable(lua_State* L, const ClassInfo& cls, const Embedding& embedding)
{
    // Embedded handles own nothing, so they can do without a finalizer. The rest of the class's
    // metatable is copied, including the shared __eq, which keeps them comparable with ordinary
    // handles.
    PushRegistry(L, &embedding);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        PushRegistry(L, &cls);
        const bool registered = lua_istable(L, -1);
        if (registered) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // The type is checked first because lua_tostring would convert a number key in
                // place and confuse lua_next.
                const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
                if (key && std::strcmp(key, "__gc") == 0) {
                    lua_pop(L, 1);
                    continue;
                }
                // Duplicates the key and moves the copy under the value, so rawset consumes one
                // key and lua_next still finds the other. The target table is then at -5.
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -5);
            }
        }
        lua_pop(L, 1);
        // The bare table of an unregistered class is not stored, so a later push picks up the real
        // metatable once the class is registered.
        if (registered) {
            lua_pushlightuserdata(L, const_cast<Embedding*>(&embedding));
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }
    lua_setmetatable(L, -2);
}

// Leaves the identity cache for objects of cls on the stack. Engine objects share one, a Lua
// array by the object's live index (8 bytes an entry where a hash node takes 24); any other
// object is keyed by its address, which a record shares with its first member, so each
// class and its bases have a cache of their own.
void PushIdentityCache(lua_State* L, const ClassInfo& cls)
{
    PushRegistry(L, cls.asObject ? &kCacheKey : &kClassCachesKey);
    if (cls.asObject) return;
    // Follows the first base to its end: if C's first base is B and B's is A, objects pushed as
    // any of the three share A's cache, and a handle made for one can be found for another.
    const ClassInfo* root = &cls;
    while (!root->bases.empty()) root = &root->bases.front().base();
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(root));
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        // Weak values: the cache finds a living handle but does not keep it from being collected.
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(root));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

// Pushes the identity cache of raw, an object of cls, and its key in it.
void PushCacheAndKey(lua_State* L, const ClassInfo& cls, void* raw)
{
    // Leaves the cache with the key above it, ready for a rawget or rawset. raw must not be null,
    // as an engine object is asked for its index.
    PushIdentityCache(L, cls);
    if (cls.asObject)
        lua_pushinteger(L, static_cast<lua_Integer>(cls.asObject(raw)->LiveIndex()));
    else
        lua_pushlightuserdata(L, raw);
}

[[noreturn]] void Gone(int idx, const ClassInfo& cls)
{
    throw ArgumentError(idx, "the " + cls.name() + " was an element of a list that no longer has it");
}

// The object of h as a pointer of class want; null when it is no such object.
void* HeldAs(const Holder& h, int idx, const ClassInfo& want)
{
    // A null target throws, so a null result has one meaning for the callers: the object is of
    // another class.
    void* p = h.Target();
    if (!p) Gone(idx, *h.cls);
    return h.cls == &want ? p : h.cls->CastTo(p, want);
}

}  // namespace

std::string ClassInfo::name() const
{
    auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

bool ClassInfo::IsA(const ClassInfo& other) const
{
    if (this == &other) return true;
    for (auto& b : bases)
        if (b.base().IsA(other)) return true;
    return false;
}

// Walks the bases depth first and adjusts the pointer at each step, since a base can lie at
// another address within the object. It casts upward only and returns null when to is not among
// the bases.
void* ClassInfo::CastTo(void* p, const ClassInfo& to) const
{
    if (this == &to) return p;
    for (auto& b : bases)
        if (void* r = b.base().CastTo(b.up(p), to)) return r;
    return nullptr;
}

const std::vector<ClassInfo*>& ClassInfo::All() { return AllClasses(); }

// Null for a type that has not been described.
ClassInfo* ClassInfo::ByType(std::type_index type)
{
    auto& m = TypeMap();
    auto it = m.find(type);
    return it == m.end() ? nullptr : it->second;
}

// Safe to repeat: the flag keeps a class from being listed twice. Being listed is what makes
// RegisterClasses pick it up.
void ClassInfo::MarkDescribed(ClassInfo& info)
{
    if (info.described) return;
    info.described = true;
    AllClasses().push_back(&info);
    TypeMap()[info.type] = &info;
}

bool Holder::IsDestroyed() const
{
    // Only engine objects held directly can report destruction; views and embedded copies answer
    // false here.
    if (!cls->asObject || kind != HolderBox::kObject) return false;
    return raw() && cls->asObject(raw())->IsDestroyed();
}

static_assert(alignof(ClassInfo) >= 8, "the low bits of a class's address carry a handle's kind");

// Recognizes a handle by its size and by the bits of its word, not by its metatable. The size is
// tested first so that the word of a smaller userdata is not read, and light userdata fails the
// type test. Anything else gives an empty Holder.
Holder ToHolder(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA) return {};
    const std::size_t size = lua_objlen(L, idx);
    if (size < sizeof(HolderBox)) return {};
    auto* box = static_cast<HolderBox*>(lua_touserdata(L, idx));
    const std::uintptr_t word = box->word;
    const auto kind = static_cast<HolderBox::Kind>(word & HolderBox::kKinds);
    // One word packs the kind, the class address and fixed check bits. A box-sized userdata cannot
    // be embedded; a larger one must have room for the embedding and cannot be a view, but it may
    // be a plain object, which is what Share turns it into.
    if ((word & ~(HolderBox::kAddress | HolderBox::kKinds)) != HolderBox::kCheck || kind > HolderBox::kView) return {};
    // An embedded object's handle is larger, before and after C++ shares it.
    if (size == sizeof(HolderBox) ? kind == HolderBox::kEmbedded : size < kEmbeddedAt || kind == HolderBox::kView)
        return {};
    return {box, reinterpret_cast<const ClassInfo*>(word & HolderBox::kAddress), kind};
}

// Pushes the one cached handle of an object where possible, so repeated pushes give the same
// userdata. A null object or an empty keep becomes nil.
void PushObject(lua_State* L, const ClassInfo& cls, void* raw, std::shared_ptr<void> keep)
{
    if (!keep || !raw) {
        lua_pushnil(L);
        return;
    }
    PushCacheAndKey(L, cls, raw);
    const int cache = lua_gettop(L) - 1;
    lua_pushvalue(L, cache + 1);
    lua_rawget(L, cache);
    // An object cached as a derived class serves a push as its base. Cached as the base and now
    // pushed as the derived class, it gets a new handle that takes over the cache entry.
    if (Holder h = ToHolder(L, -1)) {
        // The cached userdata serves unless this push knows a more derived class.
        if (h.keep() && (h.cls == &cls || h.cls->IsA(cls))) {
            // Moves the result into the cache's slot and cuts the rest, so the net effect is one
            // pushed value.
            lua_replace(L, cache);
            lua_settop(L, cache);
            return;
        }
    }
    lua_pop(L, 1);
    // The aliasing constructor shares ownership with keep but points at raw, which may be a part
    // of what keep owns.
    PushHolder(L, cls, HolderBox::kObject, std::shared_ptr<void>(std::move(keep), raw));
    lua_pushvalue(L, cache + 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    lua_replace(L, cache);
    lua_settop(L, cache);
}

// Copies the object into the userdata itself, avoiding a shared allocation. The handle is not
// entered in the identity cache, so pushing twice gives two handles.
void PushEmbedded(lua_State* L, const ClassInfo& cls, const Embedding& embedding, const void* object)
{
    auto* mem = static_cast<unsigned char*>(lua_newuserdata(L, kEmbeddedAt + embedding.size(object)));
    void* copy = embedding.into(mem + kEmbeddedAt, object);
    const Embedding* e = &embedding;
    std::memcpy(mem + kEmbeddingAt, &e, sizeof e);
    // Aliasing an empty shared_ptr gives a pointer that is not null but owns nothing, which is why
    // no finalizer is needed and why checks on keep still pass.
    new (mem) HolderBox(std::shared_ptr<void>(std::shared_ptr<void>(), copy), cls, HolderBox::kEmbedded);
    SetEmbeddedMetatable(L, cls, embedding);
}

// Gives C++ an owning pointer. For an embedded object that means moving it out of the handle once;
// later calls find the kind changed and return the same share.
const std::shared_ptr<void>& Share(lua_State* L, int idx, const Holder& h)
{
    if (h.box->kind() == HolderBox::kEmbedded) {  // the box's own: h may have been read before a share
        // A relative index would shift with the pushes below: with a top of 4, -1 becomes 4.
        // Pseudo-indices are left alone.
        if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = lua_gettop(L) + idx + 1;
        const Embedding* e = nullptr;
        std::memcpy(&e, reinterpret_cast<const unsigned char*>(h.box) + kEmbeddingAt, sizeof e);
        // The copy in the handle stays behind unused: it owns nothing.
        h.box->keep = e->share(h.raw());
        h.box->SetKind(HolderBox::kObject);
        lua_pushvalue(L, idx);
        SetInstanceMetatable(L, *h.cls);  // now with the finalizer that releases the share
        lua_pop(L, 1);
        // From now on the object has an address that C++ may push again, so this handle is entered
        // in the cache to be found then.
        PushCacheAndKey(L, *h.cls, h.raw());
        lua_pushvalue(L, idx);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return h.keep();
}

// The box owns the locator, not an object, and the target is looked up at each use. Views bypass
// the identity cache.
void PushLocated(lua_State* L, const ClassInfo& cls, std::shared_ptr<const Locator> locator)
{
    PushHolder(L, cls, HolderBox::kView, std::const_pointer_cast<Locator>(std::move(locator)));
}

// Converts an argument. Nil or a missing argument gives null and not an error, and a destroyed
// engine object is not refused here, unlike in ToSelf. Asking for keep moves an embedded object
// into shared ownership.
void* ToObject(lua_State* L, int idx, const ClassInfo& want, std::shared_ptr<void>* keep)
{
    if (lua_isnoneornil(L, idx)) return nullptr;
    Holder h = ToHolder(L, idx);
    if (!h) Mismatch(L, idx, want.path.empty() ? "object" : want.path.c_str());
    void* p = HeldAs(h, idx, want);
    if (!p) Mismatch(L, idx, want.path.empty() ? "object" : want.path.c_str());
    if (keep) {
        *keep = Share(L, idx, h);
        p = HeldAs(h, idx, want);  // an embedded object has left its handle
    }
    return p;
}

// Converts the receiver of a call, so nil is an error. Destruction is checked before the class,
// giving a script the more useful message. For an embedded object the pointer leads into the
// userdata and is good only while that is alive.
void* ToSelf(lua_State* L, int idx, const ClassInfo& want)
{
    Holder h = ToHolder(L, idx);
    if (!h) Mismatch(L, idx, want.path.c_str());
    if (h.IsDestroyed() || !h.keep())
        throw ArgumentError(idx, "the " + want.name() + " has been destroyed but you are still trying to access it");
    void* p = HeldAs(h, idx, want);
    if (!p) Mismatch(L, idx, want.path.c_str());
    return p;
}

// Wraps a hand-written C function in the same error handling as bound methods. f returns its
// result count; a negative one means it has left an error text on top of the stack.
int ProtectCall(lua_State* L, const std::function<int()>& f)
{
    return Raising(L, [&]() -> int {
        std::string err;
        try {
            return f();
        } catch (const std::exception& e) {
            err = e.what();
        }
        PushErrorText(L, err);
        return -1;
    });
}

std::string TypeNameAt(lua_State* L, int idx)
{
    if (Holder h = ToHolder(L, idx)) return h.cls->path;
    return lua_typename(L, lua_type(L, idx));
}

void Mismatch(lua_State* L, int idx, const char* expected)
{
    throw ArgumentError(idx, std::string(expected) + " expected, got " + TypeNameAt(L, idx));
}

void PushValueMetatable(lua_State* L, ValueKind kind) { PushRegistry(L, &kValueKeys[static_cast<int>(kind)]); }

// A value's kind is decided by which metatable it carries, not by its fields. lua_getmetatable
// pushes nothing when there is none, so the early return leaves the stack balanced.
bool HasValueMetatable(lua_State* L, int idx, ValueKind kind)
{
    if (!lua_getmetatable(L, idx)) return false;
    PushValueMetatable(L, kind);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

// The value at idx should be a table. The type test is strict, so a string such as "1" is refused
// although Lua could convert it, and the field is popped before throwing to keep the stack
// balanced.
float FieldNumber(lua_State* L, int idx, const char* field, const char* expected)
{
    lua_getfield(L, idx, field);
    if (lua_type(L, -1) != LUA_TNUMBER) {
        lua_pop(L, 1);
        throw ArgumentError(idx, std::string(expected) + " expected, got a table without a number '" + field + "'");
    }
    float v = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}

// Can be called again after more classes have been described: the shared tables are made once, and
// userdata classes that already have a metatable are skipped.
void RegisterClasses(lua_State* L)
{
    int top = lua_gettop(L);
    // The presence of the engine object cache marks the whole shared setup as done.
    PushRegistry(L, &kCacheKey);
    bool fresh = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (fresh) {
        lua_pushlightuserdata(L, &kCacheKey);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, &kClassCachesKey);
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, &kEqKey);
        lua_pushcfunction(L, HolderEq);
        lua_rawset(L, LUA_REGISTRYINDEX);
        for (auto& key : kValueKeys) {
            lua_pushlightuserdata(L, &key);
            lua_newtable(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }
    for (ClassInfo* c : AllClasses()) {
        // Value types have their metatables created above, so presence proves nothing for them;
        // they are filled again on each call.
        if (c->valueKind < 0) {
            PushRegistry(L, c);
            bool done = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (done) continue;
        }
        RegisterOne(L, *c);
    }
    lua_settop(L, top);
}

}  // namespace script
