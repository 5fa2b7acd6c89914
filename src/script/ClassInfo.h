#pragma once
// The description of one exported class, from which the Lua side is built: a class table
// at the class's path holding its static members, and a metatable for its instances
// (userdata holding a shared_ptr). A class is described once per process; every state
// registers every described class.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "script/Lua.h"

namespace engine {
class Object;
}

namespace script {

class ClassInfo;

// One C++ signature of a method: how well the Lua arguments at base.. fit it (negative:
// not at all) and the call itself, which returns the number of results it pushed.
struct Overload {
    int arity = 0;
    std::function<int(lua_State* L, int base)> score;
    std::function<int(lua_State* L, int base)> call;
    // For the API reference: the Lua names of the parameters' and the result's types (no
    // result: null), made when asked for (see TypeNames.h). A function that works the
    // stack itself pushes results of its own choosing.
    std::vector<std::string (*)()> params;
    std::string (*result)() = nullptr;
    bool ownResults = false;
};

struct Method {
    std::string name;
    const ClassInfo* owner = nullptr;
    bool isStatic = false;
    std::vector<Overload> overloads;
};

struct Property {
    std::string name;
    const ClassInfo* owner = nullptr;
    // Instance properties get the object as the class's C++ pointer; static ones get null.
    std::function<int(lua_State* L, void* self)> get;
    std::function<void(lua_State* L, void* self, int idx)> set;
    // A field of the type registry, which describes it; the class's own description may
    // not describe it again.
    bool fromRegistry = false;
    // The Lua name of the value's type, for the API reference (null for registry fields,
    // whose shape the registry keeps).
    std::string (*type)() = nullptr;
};

struct BaseLink {
    ClassInfo& (*base)();
    void* (*up)(void*);
};

class ClassInfo {
public:
    explicit ClassInfo(std::type_index type) : type(type) {}

    std::string path;  // "LuaFramework.Util"; a single name is a global
    std::type_index type;
    bool described = false;
    std::vector<BaseLink> bases;
    std::map<std::string, Method> methods;
    std::map<std::string, Method> statics;
    std::map<std::string, Property> properties;
    std::map<std::string, Property> staticProperties;
    std::map<std::string, Method> metamethods;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, double>>>> enums;
    // Set for classes derived from engine::Object: destroyed objects test as null.
    engine::Object* (*asObject)(void*) = nullptr;
    // True for concrete classes derived from engine::Component, which a script can name
    // to add one (AddComponent) once the type registry knows them.
    bool concreteComponent = false;
    // Members of this class cross as copies (as Lua tables do not hold the engine's
    // value types that are not Lua tables, such as boxes), not as views of the storage.
    bool byValue = false;
    // False for classes without a class table among the globals (the lists' views).
    bool global = true;
    // Integer keys of the instances (a list's elements): __index and __newindex for them.
    lua_CFunction elementIndex = nullptr;
    lua_CFunction elementNewIndex = nullptr;
    // Metamethods that work the stack themselves (a list's __len, __ipairs, __pairs).
    std::vector<std::pair<std::string, lua_CFunction>> rawMetamethods;
    // Value types (vectors, quaternions, colours) are Lua tables, not userdata: their
    // metatable kind (0..4), or -1. Their "valueMethods" are statics that also answer
    // value:Method(...), and "valueProperties" answer value.name.
    int valueKind = -1;
    std::map<std::string, Method> valueMethods;
    std::map<std::string, Method> valueProperties;

    // The last part of the path.
    std::string name() const;
    bool IsA(const ClassInfo& other) const;
    // p as a pointer of this class converted to `to` (a base); null when `to` is not one.
    void* CastTo(void* p, const ClassInfo& to) const;

    // Every class described so far, in the order of description.
    static const std::vector<ClassInfo*>& All();
    static ClassInfo* ByType(std::type_index type);
    static void MarkDescribed(ClassInfo& info);
};

// The descriptor of T (created on first use, filled by its description).
template <class T>
ClassInfo& ClassOf()
{
    static ClassInfo* info = new ClassInfo(typeid(T));
    return *info;
}

// Where a view finds its object on each use, for storage that moves: an element of a
// list (the list's buffer moves as it grows) and the members of one. Find() gives the
// object as a pointer of its view's class, or null when it is gone (the list has no
// element at that place any more). A locator keeps alive what its storage belongs to.
class Locator {
public:
    explicit Locator(std::shared_ptr<const void> keep) : keep_(std::move(keep)) {}
    virtual ~Locator() = default;
    virtual void* Find() const = 0;

private:
    std::shared_ptr<const void> keep_;
};

// How an object can live inside its handle, copied there with what it owns in one block:
// the handle then needs no finalizer, which the collector would run for each one. T gives
// EmbeddedSize() (the block's bytes, the copy's own first) and EmbedInto(mem), a copy in
// the block (8-aligned) that needs no destructor; T's copy constructor makes the object
// C++ shares once it takes a share of such a handle.
struct Embedding {
    std::size_t (*size)(const void* object);
    void* (*into)(void* mem, const void* object);
    std::shared_ptr<void> (*share)(const void* object);
};

template <class T>
const Embedding& EmbeddingOf()
{
    static_assert(alignof(T) <= 8, "a handle's block is 8-aligned");
    static constexpr Embedding embedding{
        [](const void* o) { return static_cast<const T*>(o)->EmbeddedSize(); },
        [](void* mem, const void* o) -> void* { return static_cast<const T*>(o)->EmbedInto(mem); },
        [](const void* o) -> std::shared_ptr<void> { return std::make_shared<T>(*static_cast<const T*>(o)); }};
    return embedding;
}

// The userdata of an exported object: the share that owns the object, whose pointer is the
// object as a pointer of its class's C++ type (an aliasing share) or, for a view of storage
// that moves, its Locator; and one word for the class and the handle's kind. An embedded
// object's handle (PushEmbedded) is larger, the embedding and the copy following the box,
// and is of its own kind until C++ takes a share of it: until then keep points at the copy
// in the handle and owns nothing.
struct HolderBox {
    enum Kind : std::uintptr_t { kObject = 0, kEmbedded = 1, kView = 2 };
    // The word: the class's address (below 2^47, as LuaJIT's own values assume addresses are;
    // a descriptor is aligned to 8), the kind in the low bits and a check in the top 16,
    // which tells a handle from other userdata of its size.
    static constexpr std::uintptr_t kKinds = 3;
    static constexpr std::uintptr_t kAddress = 0x0000'ffff'ffff'fff8;
    static constexpr std::uintptr_t kCheck = 0x7a4b'0000'0000'0000;
    static_assert(sizeof(std::uintptr_t) == 8);

    std::shared_ptr<void> keep;
    std::uintptr_t word;

    HolderBox(std::shared_ptr<void> k, const ClassInfo& cls, Kind kind)
        : keep(std::move(k)), word(reinterpret_cast<std::uintptr_t>(&cls) | kCheck | kind)
    {
    }
    void* raw() const { return keep.get(); }
    Kind kind() const { return static_cast<Kind>(word & kKinds); }
    void SetKind(Kind kind) { word = (word & ~kKinds) | kind; }
};

// An exported object on the stack, as ToHolder reads it.
struct Holder {
    HolderBox* box = nullptr;
    const ClassInfo* cls = nullptr;
    HolderBox::Kind kind = HolderBox::kObject;

    explicit operator bool() const { return box != nullptr; }
    const std::shared_ptr<void>& keep() const { return box->keep; }
    void* raw() const { return box->raw(); }
    bool located() const { return kind == HolderBox::kView; }
    const Locator* locator() const { return located() ? static_cast<const Locator*>(raw()) : nullptr; }
    // The locator, sharing its ownership, for views of its object's members.
    std::shared_ptr<const Locator> SharedLocator() const { return std::shared_ptr<const Locator>(keep(), locator()); }
    // The object now: null when a view's element is gone.
    void* Target() const { return located() ? locator()->Find() : raw(); }
    bool IsDestroyed() const;
    // Nil to a script: released, destroyed, or an element no longer there.
    bool IsGone() const { return !keep() || IsDestroyed() || !Target(); }
};

// The exported object at idx; false when that is not one.
Holder ToHolder(lua_State* L, int idx);
// Pushes an object of class cls (the identity cache gives the same userdata for the same
// object while Lua holds it). A null keep pushes nil.
void PushObject(lua_State* L, const ClassInfo& cls, void* raw, std::shared_ptr<void> keep);
// Pushes a handle holding a copy of object (of class cls, which must not be an engine
// object) made by the embedding, for a script call. Nothing in C++ can push the copy, so
// the handle stays out of the identity cache until C++ takes a share of it (Share).
void PushEmbedded(lua_State* L, const ClassInfo& cls, const Embedding& embedding, const void* object);
// The ownership of the object of h, the handle at idx, for C++ to keep: from now on pushes
// of the object find this handle. An embedded object is copied out of its handle first,
// so the object's pointer is h's after the share, not before.
const std::shared_ptr<void>& Share(lua_State* L, int idx, const Holder& h);
// The object at idx as a pointer of class `want`; null for nil. Throws ArgumentError when
// the value is something else. A destroyed engine object is returned as it is.
void* ToObject(lua_State* L, int idx, const ClassInfo& want, std::shared_ptr<void>* keep = nullptr);
// As ToObject for the object a method is called on: nil and destroyed objects are errors.
void* ToSelf(lua_State* L, int idx, const ClassInfo& want);

// Pushes a view of class cls whose object the locator finds on each use (not cached: the
// object's address changes).
void PushLocated(lua_State* L, const ClassInfo& cls, std::shared_ptr<const Locator> locator);

// Creates the class tables and metatables of every described class in L.
void RegisterClasses(lua_State* L);
// Runs f, turning a C++ exception into a Lua error carrying its text.
int ProtectCall(lua_State* L, const std::function<int()>& f);

}  // namespace script
