#pragma once
// Moving values between C++ and the Lua stack. Stack<T> knows, for one C++ type, how to
// push it, how to read it back (throwing ArgumentError when the Lua value does not fit)
// and how well a Lua value fits it (Score: 2 exact, 1 convertible, -1 not at all), which
// is how overloads are chosen.
//
// Numbers, booleans and texts are Lua's own values; vectors, quaternions and colours are
// Lua tables with the value type's metatable; byte buffers are Lua strings; exported
// objects are userdata holding a shared_ptr; Lua functions and tables arrive as
// reference handles; a Lua function where a std::function is wanted becomes a C++
// callable.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "script/ClassInfo.h"
#include "script/LuaException.h"
#include "script/LuaRef.h"

namespace script {

// The runtime's byte-buffer value: bytes that cross to Lua as a string.
struct LuaByteBuffer {
    std::vector<std::uint8_t> buffer;
    LuaByteBuffer() = default;
    LuaByteBuffer(std::vector<std::uint8_t> b) : buffer(std::move(b)) {}
    LuaByteBuffer(std::string_view s) : buffer(s.begin(), s.end()) {}
    std::string str() const { return std::string(buffer.begin(), buffer.end()); }
    bool operator==(const LuaByteBuffer&) const = default;
};

std::string TypeNameAt(lua_State* L, int idx);
[[noreturn]] void Mismatch(lua_State* L, int idx, const char* expected);

// Value types' metatables, by kind.
enum class ValueKind { Vector2, Vector3, Vector4, Quaternion, Color };
void PushValueMetatable(lua_State* L, ValueKind kind);
bool HasValueMetatable(lua_State* L, int idx, ValueKind kind);
float FieldNumber(lua_State* L, int idx, const char* field, const char* expected);

template <class T, class Enable = void>
struct Stack;  // the primary template stands for exported classes, defined below

// True for the types with a Stack of their own; every other class type is an exported
// class, passed by reference to its object.
template <class T>
struct IsValueStack : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T>> {
};

#define SCRIPT_VALUE_STACK(T)                 \
    template <>                               \
    struct IsValueStack<T> : std::true_type { \
    };

template <>
struct Stack<bool> {
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
    static bool Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return false;
        if (lua_type(L, idx) != LUA_TBOOLEAN) Mismatch(L, idx, "boolean");
        return lua_toboolean(L, idx) != 0;
    }
    static int Score(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN ? 2 : -1; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static T Get(lua_State* L, int idx)
    {
        if (lua_type(L, idx) != LUA_TNUMBER) Mismatch(L, idx, "number");
        lua_Number n = lua_tonumber(L, idx);
        // Fractions are cut toward zero, as a cast in the scripts' host language does.
        n = std::trunc(n);
        if (!(n >= static_cast<lua_Number>(std::numeric_limits<T>::min()) &&
              n <= static_cast<lua_Number>(std::numeric_limits<T>::max())))
            throw ArgumentError(idx,
                                "number out of range for an integer of " + std::to_string(sizeof(T) * 8) + " bits");
        return static_cast<T>(n);
    }
    static int Score(lua_State* L, int idx)
    {
        if (lua_type(L, idx) != LUA_TNUMBER) return -1;
        lua_Number n = lua_tonumber(L, idx);
        return n == std::floor(n) ? 2 : -1;
    }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static T Get(lua_State* L, int idx)
    {
        if (lua_type(L, idx) != LUA_TNUMBER) Mismatch(L, idx, "number");
        return static_cast<T>(lua_tonumber(L, idx));
    }
    static int Score(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER ? 1 : -1; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static void Push(lua_State* L, T v) { Stack<U>::Push(L, static_cast<U>(v)); }
    static T Get(lua_State* L, int idx) { return static_cast<T>(Stack<U>::Get(L, idx)); }
    static int Score(lua_State* L, int idx) { return Stack<U>::Score(L, idx); }
};

template <>
struct Stack<std::string> {
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    // nil reads as the empty text, as a null text does in the scripts' host language.
    static std::string Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return {};
        int t = lua_type(L, idx);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) Mismatch(L, idx, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    static int Score(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TSTRING ? 2 : (t == LUA_TNIL || t == LUA_TNUMBER) ? 1 : -1;
    }
};
SCRIPT_VALUE_STACK(std::string)

// A null text (or list) kept apart from an empty one; scripts see nil.
template <class T>
struct Stack<std::optional<T>> {
    static void Push(lua_State* L, const std::optional<T>& v)
    {
        if (v)
            Stack<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
    static std::optional<T> Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return std::nullopt;
        return Stack<T>::Get(L, idx);
    }
    static int Score(lua_State* L, int idx) { return lua_isnil(L, idx) ? 1 : Stack<T>::Score(L, idx); }
};
template <class T>
struct IsValueStack<std::optional<T>> : std::true_type {
};

template <>
struct Stack<std::string_view> {
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};
SCRIPT_VALUE_STACK(std::string_view)

template <>
struct Stack<const char*> {
    static void Push(lua_State* L, const char* v)
    {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
};
SCRIPT_VALUE_STACK(const char*)

template <>
struct Stack<std::nullptr_t> {
    static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};
SCRIPT_VALUE_STACK(std::nullptr_t)

template <>
struct Stack<LuaByteBuffer> {
    static void Push(lua_State* L, const LuaByteBuffer& v)
    {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.buffer.data()), v.buffer.size());
    }
    static LuaByteBuffer Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return {};
        if (lua_type(L, idx) != LUA_TSTRING) Mismatch(L, idx, "string (byte buffer)");
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return LuaByteBuffer(std::string_view(s, n));
    }
    static int Score(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TSTRING ? 2 : t == LUA_TNIL ? 1 : -1;
    }
};
SCRIPT_VALUE_STACK(LuaByteBuffer)

// Byte vectors (any allocator) go out as byte strings.
template <class Alloc>
struct Stack<std::vector<std::uint8_t, Alloc>> {
    static void Push(lua_State* L, const std::vector<std::uint8_t, Alloc>& v)
    {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static std::vector<std::uint8_t, Alloc> Get(lua_State* L, int idx)
    {
        auto b = Stack<LuaByteBuffer>::Get(L, idx);
        return std::vector<std::uint8_t, Alloc>(b.buffer.begin(), b.buffer.end());
    }
    static int Score(lua_State* L, int idx) { return Stack<LuaByteBuffer>::Score(L, idx); }
};
template <class Alloc>
struct IsValueStack<std::vector<std::uint8_t, Alloc>> : std::true_type {
};

#define SCRIPT_VECTOR_STACK(T, KIND)                                   \
    template <>                                                        \
    struct Stack<engine::T> {                                          \
        static void Push(lua_State* L, const engine::T& v);            \
        static engine::T Get(lua_State* L, int idx);                   \
        static int Score(lua_State* L, int idx)                        \
        {                                                              \
            if (lua_type(L, idx) != LUA_TTABLE) return -1;             \
            return HasValueMetatable(L, idx, ValueKind::KIND) ? 2 : 1; \
        }                                                              \
    };                                                                 \
    SCRIPT_VALUE_STACK(engine::T)

SCRIPT_VECTOR_STACK(Vector2, Vector2)
SCRIPT_VECTOR_STACK(Vector3, Vector3)
SCRIPT_VECTOR_STACK(Vector4, Vector4)
SCRIPT_VECTOR_STACK(Quaternion, Quaternion)
SCRIPT_VECTOR_STACK(Color, Color)
#undef SCRIPT_VECTOR_STACK

inline void Stack<engine::Vector3>::Push(lua_State* L, const engine::Vector3& v)
{
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, v.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, v.z);
    lua_setfield(L, -2, "z");
    PushValueMetatable(L, ValueKind::Vector3);
    lua_setmetatable(L, -2);
}

inline engine::Vector3 Stack<engine::Vector3>::Get(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "Vector3");
    return {FieldNumber(L, idx, "x", "Vector3"), FieldNumber(L, idx, "y", "Vector3"),
            FieldNumber(L, idx, "z", "Vector3")};
}

template <>
struct Stack<LuaFunction> {
    static void Push(lua_State* L, const LuaFunction& f) { f.Push(L); }
    static LuaFunction Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return {};
        if (lua_type(L, idx) != LUA_TFUNCTION) Mismatch(L, idx, "function");
        return LuaFunction(L, idx);
    }
    static int Score(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TFUNCTION ? 2 : t == LUA_TNIL ? 1 : -1;
    }
};
SCRIPT_VALUE_STACK(LuaFunction)

template <>
struct Stack<LuaTable> {
    static void Push(lua_State* L, const LuaTable& t) { t.Push(L); }
    static LuaTable Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return {};
        if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "table");
        return LuaTable(L, idx);
    }
    static int Score(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TTABLE ? 2 : t == LUA_TNIL ? 1 : -1;
    }
};
SCRIPT_VALUE_STACK(LuaTable)

template <>
struct Stack<LuaRef> {
    static void Push(lua_State* L, const LuaRef& r) { r.Push(L); }
    static LuaRef Get(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? LuaRef() : LuaRef(L, idx); }
    static int Score(lua_State*, int) { return 1; }
};
SCRIPT_VALUE_STACK(LuaRef)

// Exported objects by shared_ptr / Ref.
namespace detail {
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p)
{
    if (!p) {
        lua_pushnil(L);
        return;
    }
    using U = std::remove_cv_t<T>;
    const ClassInfo* cls = nullptr;
    void* raw = const_cast<U*>(p.get());
    if constexpr (std::is_polymorphic_v<U>) {
        // The object's own class when it is exported, so scripts see its members.
        if (typeid(*p) != typeid(U))
            if (ClassInfo* dyn = ClassInfo::ByType(typeid(*p))) {
                cls = dyn;
                raw = dynamic_cast<void*>(const_cast<U*>(p.get()));
            }
    }
    if (!cls) cls = &ClassOf<U>();
    PushObject(L, *cls, raw, std::const_pointer_cast<U>(p));
}

template <class T>
std::shared_ptr<T> GetShared(lua_State* L, int idx)
{
    using U = std::remove_cv_t<T>;
    std::shared_ptr<void> keep;
    void* p = ToObject(L, idx, ClassOf<U>(), &keep);
    if (!p) return nullptr;
    return std::shared_ptr<T>(keep, static_cast<U*>(p));
}

template <class T>
int ScoreObject(lua_State* L, int idx)
{
    int t = lua_type(L, idx);
    if (t == LUA_TNIL) return 1;
    Holder h = ToHolder(L, idx);
    if (!h) return -1;
    const ClassInfo& want = ClassOf<std::remove_cv_t<T>>();
    if (h.cls == &want) return 2;
    return h.cls->IsA(want) ? 1 : -1;
}
}  // namespace detail

template <class T>
struct Stack<std::shared_ptr<T>> {
    static void Push(lua_State* L, const std::shared_ptr<T>& p) { detail::PushShared(L, p); }
    static std::shared_ptr<T> Get(lua_State* L, int idx)
    {
        using U = std::remove_cv_t<T>;
        auto p = detail::GetShared<T>(L, idx);
        // A list's element is found anew on each use (the list's storage moves), which a
        // pointer kept by the program cannot be: the program keeps a copy.
        if constexpr (std::is_copy_constructible_v<U> && !std::is_abstract_v<U> &&
                      !std::is_base_of_v<engine::Object, U>)
            if (p && ToHolder(L, idx).located()) return std::make_shared<U>(*p);
        return p;
    }
    static int Score(lua_State* L, int idx) { return detail::ScoreObject<T>(L, idx); }
};
template <class T>
struct IsValueStack<std::shared_ptr<T>> : std::true_type {
};

template <class T>
struct Stack<engine::Ref<T>> {
    static void Push(lua_State* L, const engine::Ref<T>& p) { detail::PushShared(L, p.shared()); }
    static engine::Ref<T> Get(lua_State* L, int idx) { return engine::Ref<T>(detail::GetShared<T>(L, idx)); }
    static int Score(lua_State* L, int idx) { return detail::ScoreObject<T>(L, idx); }
};
template <class T>
struct IsValueStack<engine::Ref<T>> : std::true_type {
};

// Exported classes by value: pushed as a copy the script owns.
template <class T, class Enable>
struct Stack {
    static void Push(lua_State* L, const T& v) { detail::PushShared(L, std::make_shared<T>(v)); }
    static void Push(lua_State* L, T&& v) { detail::PushShared(L, std::make_shared<T>(std::move(v))); }
    static T Get(lua_State* L, int idx)
    {
        auto p = detail::GetShared<T>(L, idx);
        if (!p) Mismatch(L, idx, ClassOf<T>().path.c_str());
        return *p;
    }
    static int Score(lua_State* L, int idx) { return lua_isnil(L, idx) ? -1 : detail::ScoreObject<T>(L, idx); }
};

// Arrays go out as Lua arrays (1-based) and come back from them, or from a script's view
// of a program list (ListView.h), copied.
template <class T, class Alloc>
struct Stack<std::vector<T, Alloc>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    using V = std::vector<T, Alloc>;
    static void Push(lua_State* L, const std::vector<T, Alloc>& v)
    {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (std::size_t i = 0; i < v.size(); ++i) {
            Stack<T>::Push(L, v[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    }
    static std::vector<T, Alloc> Get(lua_State* L, int idx)
    {
        std::vector<T, Alloc> out;
        if (lua_isnoneornil(L, idx)) return out;
        if (ToHolder(L, idx)) return *static_cast<V*>(ToObject(L, idx, ClassOf<V>()));
        if (lua_type(L, idx) != LUA_TTABLE) Mismatch(L, idx, "table (array)");
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        int n = static_cast<int>(lua_objlen(L, abs));
        out.reserve(static_cast<std::size_t>(n));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, abs, i);
            out.push_back(Stack<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static int Score(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        if (t == LUA_TUSERDATA) return detail::ScoreObject<V>(L, idx) > 0 ? 2 : -1;
        return t == LUA_TTABLE ? 1 : t == LUA_TNIL ? 1 : -1;
    }
};
template <class T, class Alloc>
struct IsValueStack<std::vector<T, Alloc>> : std::true_type {
};

// Pushes every value, in order (none: L is left alone).
template <class... A>
void PushAll([[maybe_unused]] lua_State* L, const A&... args)
{
    (Stack<std::decay_t<A>>::Push(L, args), ...);
}

// A Lua function where C++ wants a callback: calling it runs the function in protected
// mode; a Lua error reaches the C++ caller as a LuaException.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    using F = std::function<R(A...)>;
    static F Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx)) return {};
        if (lua_type(L, idx) != LUA_TFUNCTION) Mismatch(L, idx, "function");
        LuaFunction fn(L, idx);
        return [fn](A... args) -> R {
            if constexpr (std::is_void_v<R>)
                fn.Call(args...);
            else
                return fn.template Invoke<R>(args...);
        };
    }
    static int Score(lua_State* L, int idx) { return Stack<LuaFunction>::Score(L, idx); }
    static void Push(lua_State* L, const F& f);
};
template <class R, class... A>
struct IsValueStack<std::function<R(A...)>> : std::true_type {
};

// Pushes a C++ callable as a Lua function value.
void PushCallable(lua_State* L, std::function<int(lua_State*)> fn);

namespace detail {
template <class R, class... A, std::size_t... I>
int CallWithStack(lua_State* L, const std::function<R(A...)>& f, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        f(Stack<std::decay_t<A>>::Get(L, static_cast<int>(I) + 1)...);
        return 0;
    } else {
        Stack<std::decay_t<R>>::Push(L, f(Stack<std::decay_t<A>>::Get(L, static_cast<int>(I) + 1)...));
        return 1;
    }
}
}  // namespace detail

template <class R, class... A>
void Stack<std::function<R(A...)>>::Push(lua_State* L, const F& f)
{
    if (!f) {
        lua_pushnil(L);
        return;
    }
    PushCallable(L, [f](lua_State* L) -> int { return detail::CallWithStack(L, f, std::index_sequence_for<A...>{}); });
}

// --- reference handles' templates ---

template <class... A>
void LuaFunction::Call(const A&... args) const
{
    StateCore& core = PushForCall();
    PushAll(core.L, args...);
    CallBelowHandler(core, sizeof...(A), 0);
}

template <class R, class... A>
R LuaFunction::Invoke(const A&... args) const
{
    StateCore& core = PushForCall();
    lua_State* L = core.L;
    int top = lua_gettop(L) - 2;
    PushAll(L, args...);
    CallBelowHandler(core, sizeof...(A), 1);
    try {
        R r = Stack<std::decay_t<R>>::Get(L, -1);
        lua_settop(L, top);
        return r;
    } catch (const ArgumentError& e) {
        lua_settop(L, top);
        throw LuaException(std::string("bad result of a Lua function: ") + e.what());
    }
}

// Indexing may run metamethods, so it happens inside a protected call: table and key on
// top of the stack are replaced by the value, or a LuaException is thrown.
void SafeGetTable(lua_State* L);
// Table, key and value on top of the stack are consumed.
void SafeSetTable(lua_State* L);

template <class T>
T LuaTable::Get(std::string_view key) const
{
    lua_State* L = state();
    if (!L) throw LuaException("attempt to index a disposed Lua table");
    int top = lua_gettop(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    SafeGetTable(L);
    try {
        T r = Stack<T>::Get(L, -1);
        lua_settop(L, top);
        return r;
    } catch (const std::exception&) {
        lua_settop(L, top);
        throw;
    }
}

template <class T>
T LuaTable::Get(int index) const
{
    lua_State* L = state();
    if (!L) throw LuaException("attempt to index a disposed Lua table");
    int top = lua_gettop(L);
    Push(L);
    lua_pushinteger(L, index);
    SafeGetTable(L);
    try {
        T r = Stack<T>::Get(L, -1);
        lua_settop(L, top);
        return r;
    } catch (const std::exception&) {
        lua_settop(L, top);
        throw;
    }
}

template <class T>
void LuaTable::Set(std::string_view key, const T& value) const
{
    lua_State* L = state();
    if (!L) throw LuaException("attempt to index a disposed Lua table");
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    Stack<std::decay_t<T>>::Push(L, value);
    SafeSetTable(L);
}

template <class... A>
bool LuaTable::CallMember(std::string_view name, const A&... args) const
{
    LuaFunction f = GetFunction(name);
    if (!f) return false;
    f.Call(*this, args...);
    return true;
}

}  // namespace script
