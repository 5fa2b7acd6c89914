#pragma once
// A value of any type that crosses between C++ and Lua: what the scripts' host language
// calls an "object". Arrays of them are the arguments of calls by name.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "script/ClassInfo.h"
#include "script/LuaRef.h"
#include "script/Stack.h"

namespace script {

// An exported object held without knowing its C++ type (as a Holder holds it: a view of
// storage that moves holds its Locator in raw).
struct ObjectValue {
    const ClassInfo* cls = nullptr;
    void* raw = nullptr;
    std::shared_ptr<void> keep;
    bool located = false;
    // A borrowed object (see Any::Embedded): keep owns nothing, a push copies the object
    // into its handle and As gives a copy.
    const Embedding* embedded = nullptr;

    // The object now (null when a view's element is gone).
    void* Target() const { return located ? static_cast<const Locator*>(raw)->Find() : raw; }
    // The object as a T (T the object's class or one of its bases), or null.
    template <class T>
    std::shared_ptr<T> As() const
    {
        if (!cls || !keep) return nullptr;
        const std::shared_ptr<void> owner = embedded ? embedded->share(raw) : keep;
        void* t = embedded ? owner.get() : Target();
        void* p = t ? cls->CastTo(t, ClassOf<T>()) : nullptr;
        return p ? std::shared_ptr<T>(owner, static_cast<T*>(p)) : nullptr;
    }
};

class Any {
public:
    using Value =
        std::variant<std::monostate, bool, double, std::string, LuaByteBuffer, engine::Vector2, engine::Vector3,
                     engine::Vector4, engine::Quaternion, engine::Color, ObjectValue, LuaFunction, LuaTable, LuaRef>;

    Any() = default;
    Any(std::nullptr_t) {}
    Any(bool b) : v_(b) {}
    template <class N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) Any(N n) : v_(static_cast<double>(n)) {}
    template <class E>
    requires std::is_enum_v<E> Any(E e) : v_(static_cast<double>(static_cast<std::underlying_type_t<E>>(e))) {}
    Any(const char* s) : v_(std::string(s)) {}
    Any(std::string s) : v_(std::move(s)) {}
    Any(std::string_view s) : v_(std::string(s)) {}
    Any(LuaByteBuffer b) : v_(std::move(b)) {}
    Any(engine::Vector2 v) : v_(v) {}
    Any(engine::Vector3 v) : v_(v) {}
    Any(engine::Vector4 v) : v_(v) {}
    Any(engine::Quaternion v) : v_(v) {}
    Any(engine::Color v) : v_(v) {}
    Any(ObjectValue o) : v_(std::move(o)) {}
    // An object borrowed for a script call, which must outlive the value: the script gets a
    // copy of it in its handle (PushEmbedded), C++ asking for it a copy of its own. T is
    // embeddable (see Embedding) and not an engine object.
    template <class T>
    static Any Embedded(const T& object)
    {
        ObjectValue o;
        o.cls = &ClassOf<T>();
        o.raw = const_cast<T*>(&object);
        o.keep = std::shared_ptr<void>(std::shared_ptr<void>(), o.raw);
        o.embedded = &EmbeddingOf<T>();
        return Any(std::move(o));
    }
    Any(LuaFunction f) : v_(std::move(f)) {}
    Any(LuaTable t) : v_(std::move(t)) {}
    Any(LuaRef r) : v_(std::move(r)) {}
    template <class T>
    Any(const std::shared_ptr<T>& p) : v_(Object(p))
    {
    }
    template <class T>
    Any(const engine::Ref<T>& p) : v_(Object(p.shared()))
    {
    }

    const Value& value() const { return v_; }
    bool IsNull() const;
    template <class T>
    bool Is() const
    {
        return std::holds_alternative<T>(v_);
    }
    template <class T>
    const T* Get() const
    {
        return std::get_if<T>(&v_);
    }
    // The object as a T, or null when the value is no such object.
    template <class T>
    std::shared_ptr<T> AsObject() const
    {
        auto* o = std::get_if<ObjectValue>(&v_);
        return o ? o->As<T>() : nullptr;
    }
    // "nil", "boolean", "number", "string", ..., or the object's class path.
    std::string TypeName() const;

    // Numbers are what calls by name pass most; they skip the visit over every kind.
    void Push(lua_State* L) const
    {
        if (const double* d = std::get_if<double>(&v_))
            lua_pushnumber(L, *d);
        else
            PushOther(L);
    }
    static Any FromStack(lua_State* L, int idx);

private:
    void PushOther(lua_State* L) const;
    template <class T>
    static Value Object(const std::shared_ptr<T>& p)
    {
        if (!p) return std::monostate{};
        using U = std::remove_cv_t<T>;
        ObjectValue o;
        o.cls = &ClassOf<U>();
        o.raw = const_cast<U*>(p.get());
        if constexpr (std::is_polymorphic_v<U>) {
            if (typeid(*p) != typeid(U))
                if (ClassInfo* dyn = ClassInfo::ByType(typeid(*p))) {
                    o.cls = dyn;
                    o.raw = dynamic_cast<void*>(const_cast<U*>(p.get()));
                }
        }
        o.keep = std::const_pointer_cast<U>(p);
        return o;
    }
    Value v_;
};

template <>
struct Stack<Any> {
    static void Push(lua_State* L, const Any& v) { v.Push(L); }
    static Any Get(lua_State* L, int idx) { return Any::FromStack(L, idx); }
    static int Score(lua_State*, int) { return 1; }
};
template <>
struct IsValueStack<Any> : std::true_type {
};

}  // namespace script
