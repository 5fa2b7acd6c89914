#pragma once
// Describing an exported class, once per class:
//
//   script::Describe<Util>("LuaFramework.Util", [](script::Class<Util>& c) {
//       c.Static("Log", &Util::Log)
//        .Static("Random", script::Overloads(
//             [](int a, int b) { return Util::Random(a, b); },
//             [](float a, float b) { return Util::Random(a, b); }))
//        .StaticProperty("DataPath", &Util::DataPath);
//   });
//
// Instance methods take the object first (member function pointers, or callables whose
// first parameter is T&, const T&, T*, Ref<T> or shared_ptr<T>); scripts call them with a
// colon. Static members, properties and constructors ("New") are reached with a dot.
// Several callables given to Overloads() make one method whose overload is chosen by the
// number and the types of the arguments.
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/Any.h"
#include "script/ClassInfo.h"
#include "script/ComponentFields.h"
#include "script/Stack.h"
#include "script/TypeNames.h"

namespace script {

template <class M>
struct IsList;
template <class V>
void DescribeList();
template <class T, class M>
void PushMember(lua_State* L, int ownerIdx, T* self, M T::*member);

// --- signatures ---

template <class... T>
struct TypeList {
};
template <class... T>
constexpr std::size_t CountTypes(TypeList<T...>)
{
    return sizeof...(T);
}

template <class F>
struct Signature : Signature<decltype(&F::operator())> {
};
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Ret = R;
    using Args = TypeList<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
    using Ret = R;
    using Args = TypeList<C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
    using Ret = R;
    using Args = TypeList<const C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {
};

// A lambda's call operator is a const member of the closure type; its own parameters are
// the signature.
template <class F>
struct CallableSignature;
template <class R, class L, class... A>
struct CallableSignature<R (L::*)(A...) const> {
    using Ret = R;
    using Args = TypeList<A...>;
};
template <class R, class L, class... A>
struct CallableSignature<R (L::*)(A...)> {
    using Ret = R;
    using Args = TypeList<A...>;
};

template <class F, bool = std::is_class_v<F>>
struct SignatureOf {
    using S = Signature<F>;
};
template <class F>
struct SignatureOf<F, true> {
    using S = CallableSignature<decltype(&F::operator())>;
};

// --- arguments ---

// How one C++ parameter type is filled from the Lua stack.
template <class A, class Enable = void>
struct Arg {
    using D = std::remove_cv_t<std::remove_reference_t<A>>;
    using Hold = D;
    static Hold Get(lua_State* L, int idx) { return Stack<D>::Get(L, idx); }
    static int Score(lua_State* L, int idx) { return Stack<D>::Score(L, idx); }
    static decltype(auto) Pass(Hold& h)
    {
        if constexpr (std::is_rvalue_reference_v<A>)
            return std::move(h);
        else
            return static_cast<Hold&>(h);
    }
};

// References to exported objects: the object itself, never a copy.
template <class A>
struct Arg<A, std::enable_if_t<std::is_reference_v<A> && !IsValueStack<std::remove_cvref_t<A>>::value &&
                               std::is_class_v<std::remove_cvref_t<A>>>> {
    using D = std::remove_cvref_t<A>;
    using Hold = std::shared_ptr<D>;
    static Hold Get(lua_State* L, int idx)
    {
        auto p = detail::GetShared<D>(L, idx);
        if (!p) Mismatch(L, idx, ClassOf<D>().path.c_str());
        return p;
    }
    static int Score(lua_State* L, int idx) { return lua_isnil(L, idx) ? -1 : detail::ScoreObject<D>(L, idx); }
    static D& Pass(Hold& h) { return *h; }
};

// Raw pointers to exported objects (null for nil).
template <class A>
struct Arg<A*, std::enable_if_t<std::is_class_v<A>>> {
    using D = std::remove_cv_t<A>;
    using Hold = std::shared_ptr<D>;
    static Hold Get(lua_State* L, int idx) { return detail::GetShared<D>(L, idx); }
    static int Score(lua_State* L, int idx) { return detail::ScoreObject<D>(L, idx); }
    static A* Pass(Hold& h) { return h.get(); }
};

// Byte spans come from byte strings.
template <>
struct Arg<std::span<const std::uint8_t>> {
    using Hold = LuaByteBuffer;
    static Hold Get(lua_State* L, int idx) { return Stack<LuaByteBuffer>::Get(L, idx); }
    static int Score(lua_State* L, int idx) { return Stack<LuaByteBuffer>::Score(L, idx); }
    static std::span<const std::uint8_t> Pass(Hold& h) { return std::span<const std::uint8_t>(h.buffer); }
};

template <>
struct Arg<std::string_view> {
    using Hold = std::string;
    static Hold Get(lua_State* L, int idx) { return Stack<std::string>::Get(L, idx); }
    static int Score(lua_State* L, int idx) { return Stack<std::string>::Score(L, idx); }
    static std::string_view Pass(Hold& h) { return h; }
};

template <>
struct Arg<const char*> {
    using Hold = std::string;
    static Hold Get(lua_State* L, int idx) { return Stack<std::string>::Get(L, idx); }
    static int Score(lua_State* L, int idx) { return Stack<std::string>::Score(L, idx); }
    static const char* Pass(Hold& h) { return h.c_str(); }
};

// The lua_State itself, for functions that work the stack directly (takes no argument).
template <>
struct Arg<lua_State*> {
    using Hold = lua_State*;
    static constexpr bool kState = true;
};

template <class A>
constexpr bool IsStateArg()
{
    return std::is_same_v<std::remove_cv_t<A>, lua_State*>;
}

// --- calling ---

namespace detail {

template <class A>
constexpr int LuaArity()
{
    return IsStateArg<A>() ? 0 : 1;
}

// Converts the Lua arguments from `base` on and calls f. Arguments are converted left to
// right (braced initialisation guarantees the order).
template <class R, class... A, class F, std::size_t... I>
int InvokeWith(lua_State* L, int base, F& f, TypeList<A...>, std::index_sequence<I...>)
{
    constexpr int offsets[] = {0, (LuaArity<A>())...};
    [[maybe_unused]] constexpr auto pos = [] {
        std::array<int, sizeof...(A) + 1> p{};
        int acc = 0;
        for (std::size_t i = 0; i < sizeof...(A); ++i) {
            p[i] = acc;
            acc += offsets[i + 1];
        }
        return p;
    }();
    [[maybe_unused]] auto get = [L, base]<class X>(std::type_identity<X>, int at) {
        if constexpr (IsStateArg<X>())
            return L;
        else
            return Arg<X>::Get(L, base + at);
    };
    std::tuple<typename Arg<A>::Hold...> held{get(std::type_identity<A>{}, pos[I])...};
    auto pass = [&]<class X, std::size_t J>(std::type_identity<X>,
                                            std::integral_constant<std::size_t, J>) -> decltype(auto) {
        if constexpr (IsStateArg<X>())
            return std::get<J>(held);
        else
            return Arg<X>::Pass(std::get<J>(held));
    };
    if constexpr (std::is_void_v<R>) {
        std::invoke(f, pass(std::type_identity<A>{}, std::integral_constant<std::size_t, I>{})...);
        return 0;
    } else if constexpr (std::is_same_v<R, int> && (IsStateArg<A>() || ...)) {
        // Functions that take the state push their own results and return their count.
        return std::invoke(f, pass(std::type_identity<A>{}, std::integral_constant<std::size_t, I>{})...);
    } else {
        using D = std::remove_cvref_t<R>;
        Stack<D>::Push(L, std::invoke(f, pass(std::type_identity<A>{}, std::integral_constant<std::size_t, I>{})...));
        return 1;
    }
}

template <class... A, std::size_t... I>
int ScoreWith(lua_State* L, int base, TypeList<A...>, std::index_sequence<I...>)
{
    int total = 0;
    int at = 0;
    bool ok = true;
    [[maybe_unused]] auto one = [&]<class X>(std::type_identity<X>) {
        if constexpr (!IsStateArg<X>()) {
            if (!ok) return;
            int s = Arg<X>::Score(L, base + at);
            ++at;
            if (s < 0)
                ok = false;
            else
                total += s;
        }
    };
    (one(std::type_identity<A>{}), ...);
    return ok ? total : -1;
}

template <class... A>
constexpr int CountLuaArgs(TypeList<A...>)
{
    return (0 + ... + LuaArity<A>());
}

// The Lua arguments' type names, and the result's, of a signature.
template <class R, class... A>
void NameTypes(Overload& o, TypeList<A...>)
{
    [[maybe_unused]] auto one = [&]<class X>(std::type_identity<X>) {
        if constexpr (!IsStateArg<X>()) o.params.push_back(&LuaTypeName<X>);
    };
    (one(std::type_identity<A>{}), ...);
    if constexpr (std::is_same_v<R, int> && (IsStateArg<A>() || ...))
        o.ownResults = true;
    else if constexpr (!std::is_void_v<R>)
        o.result = &LuaTypeName<R>;
}

template <class Head, class... Tail>
TypeList<Tail...> DropFirst(TypeList<Head, Tail...>);

template <class Head, class... Tail>
Head FirstOf(TypeList<Head, Tail...>);

// The object a method is called on, as the method's first parameter wants it.
template <class T, class Self>
struct SelfArg {
    using D = std::remove_cvref_t<Self>;
    static auto Get(lua_State* L, const ClassInfo& owner)
    {
        T* t = static_cast<T*>(ToSelf(L, 1, owner));
        if constexpr (std::is_pointer_v<D>) {
            return static_cast<std::remove_pointer_t<D>>(t);
        } else if constexpr (requires { typename D::element_type; }) {
            // shared_ptr<T> / Ref<T>: share ownership with the holder, and take the object
            // again after the share (an embedded object leaves its handle).
            const std::shared_ptr<void>& keep = Share(L, 1, ToHolder(L, 1));
            using E = typename D::element_type;
            return D(std::shared_ptr<E>(keep, static_cast<E*>(static_cast<T*>(ToSelf(L, 1, owner)))));
        } else {
            return std::ref(static_cast<std::remove_reference_t<Self>&>(*t));
        }
    }
};

template <class X>
struct IsRefWrapper : std::false_type {
};
template <class X>
struct IsRefWrapper<std::reference_wrapper<X>> : std::true_type {
};

template <class X>
decltype(auto) Unwrap(X& x)
{
    if constexpr (IsRefWrapper<X>::value)
        return x.get();
    else
        return (x);
}

template <class T, class F>
Overload MakeInstance(F f)
{
    using S = typename SignatureOf<F>::S;
    using All = typename S::Args;
    using Self = decltype(FirstOf(All{}));
    using Rest = decltype(DropFirst(All{}));
    using R = typename S::Ret;
    Overload o;
    o.arity = CountLuaArgs(Rest{});
    NameTypes<R>(o, Rest{});
    const ClassInfo* owner = &ClassOf<T>();
    o.score = [](lua_State* L, int base) {
        return ScoreWith(L, base, Rest{}, std::make_index_sequence<CountTypes(Rest{})>{});
    };
    o.call = [f, owner](lua_State* L, int base) mutable {
        auto self = SelfArg<T, Self>::Get(L, *owner);
        auto bound = [&](auto&&... a) -> decltype(auto) {
            return std::invoke(f, Unwrap(self), std::forward<decltype(a)>(a)...);
        };
        return InvokeWith<R>(L, base, bound, Rest{}, std::make_index_sequence<CountTypes(Rest{})>{});
    };
    return o;
}

template <class F>
Overload MakeStatic(F f)
{
    using S = typename SignatureOf<F>::S;
    using Args = typename S::Args;
    using R = typename S::Ret;
    Overload o;
    o.arity = CountLuaArgs(Args{});
    NameTypes<R>(o, Args{});
    o.score = [](lua_State* L, int base) {
        return ScoreWith(L, base, Args{}, std::make_index_sequence<CountTypes(Args{})>{});
    };
    o.call = [f](lua_State* L, int base) mutable {
        return InvokeWith<R>(L, base, f, Args{}, std::make_index_sequence<CountTypes(Args{})>{});
    };
    return o;
}

}  // namespace detail

template <class... F>
struct OverloadSet {
    std::tuple<F...> fns;
};
template <class... F>
OverloadSet<F...> Overloads(F... f)
{
    return {std::tuple<F...>(std::move(f)...)};
}
template <class X>
struct IsOverloadSet : std::false_type {
};
template <class... F>
struct IsOverloadSet<OverloadSet<F...>> : std::true_type {
};

template <class T>
class Class {
public:
    explicit Class(ClassInfo& info) : info_(info) {}

    // T's base class B, which must be exported too; B's members become T's.
    template <class B>
    Class& Base()
    {
        static_assert(std::is_base_of_v<B, T>);
        info_.bases.push_back({&ClassOf<B>, [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }});
        return *this;
    }

    template <class F>
    Class& Method(const std::string& name, F f)
    {
        auto& m = Slot(info_.methods, name, false);
        AddOverloads<true>(m, std::move(f));
        return *this;
    }

    template <class F>
    Class& Static(const std::string& name, F f)
    {
        auto& m = Slot(info_.statics, name, true);
        AddOverloads<false>(m, std::move(f));
        return *this;
    }

    // Class.New(...): the constructors, chosen by arguments like any overloads.
    template <class... A>
    Class& Constructor()
    {
        auto& m = Slot(info_.statics, "New", true);
        m.overloads.push_back(detail::MakeStatic([](A... a) { return std::make_shared<T>(std::move(a)...); }));
        return *this;
    }
    template <class F>
    Class& Constructor(F f)
    {
        auto& m = Slot(info_.statics, "New", true);
        AddOverloads<false>(m, std::move(f));
        return *this;
    }

    // A property from a getter and an optional setter (member functions, or callables
    // taking the object first).
    template <class G>
    Class& Property(const std::string& name, G get)
    {
        return PropertyImpl(name, std::move(get), nullptr);
    }
    template <class G, class S>
    Class& Property(const std::string& name, G get, S set)
    {
        return PropertyImpl(name, std::move(get), std::move(set));
    }
    // A data member, readable and (unless const) writable. A list or a record reads as a
    // view of the member itself (ListView.h); assigning one copies the value in.
    template <class V>
    Class& Field(const std::string& name, V T::*member)
    {
        ReadOnlyField(name, member);
        auto& p = info_.properties.at(name);
        if constexpr (!std::is_const_v<V>)
            p.set = [member](lua_State* L, void* self, int idx) {
                static_cast<T*>(self)->*member = Stack<std::remove_cv_t<V>>::Get(L, idx);
            };
        return *this;
    }
    template <class V>
    Class& ReadOnlyField(const std::string& name, V T::*member)
    {
        if constexpr (IsList<std::remove_cv_t<V>>::value) DescribeList<std::remove_cv_t<V>>();
        auto& p = NewProperty(info_.properties, name);
        p.type = &LuaTypeName<V>;
        p.get = [member](lua_State* L, void* self) {
            // The object is the first value of __index.
            PushMember(L, 1, static_cast<T*>(self), member);
            return 1;
        };
        return *this;
    }

    // Members of this class's type cross as copies, not as views of the storage: for the
    // engine's small value classes.
    Class& ByValue()
    {
        info_.byValue = true;
        return *this;
    }

    // A static property from a function returning its value (and an optional setter).
    template <class G>
    Class& StaticProperty(const std::string& name, G get)
    {
        auto& p = NewProperty(info_.staticProperties, name);
        p.type = &LuaTypeName<decltype(get())>;
        p.get = [get](lua_State* L, void*) {
            Stack<std::remove_cvref_t<decltype(get())>>::Push(L, get());
            return 1;
        };
        return *this;
    }
    template <class G, class S>
    Class& StaticProperty(const std::string& name, G get, S set)
    {
        StaticProperty(name, get);
        auto& p = info_.staticProperties.at(name);
        using V = std::remove_cvref_t<decltype(get())>;
        p.set = [set](lua_State* L, void*, int idx) { set(Stack<V>::Get(L, idx)); };
        return *this;
    }
    // A static variable, read and write.
    template <class V>
    Class& StaticField(const std::string& name, V* variable)
    {
        auto& p = NewProperty(info_.staticProperties, name);
        p.type = &LuaTypeName<V>;
        p.get = [variable](lua_State* L, void*) {
            Stack<std::remove_cv_t<V>>::Push(L, *variable);
            return 1;
        };
        if constexpr (!std::is_const_v<V>)
            p.set = [variable](lua_State* L, void*, int idx) { *variable = Stack<std::remove_cv_t<V>>::Get(L, idx); };
        return *this;
    }
    // A constant value, read only.
    template <class V>
    Class& Constant(const std::string& name, V value)
    {
        auto& p = NewProperty(info_.staticProperties, name);
        p.type = &LuaTypeName<V>;
        p.get = [value](lua_State* L, void*) {
            Stack<std::decay_t<V>>::Push(L, value);
            return 1;
        };
        return *this;
    }

    // A table of named integer values under the class: Class.Name.Value.
    Class& Enum(const std::string& name, std::initializer_list<std::pair<const char*, long long>> values)
    {
        std::vector<std::pair<std::string, double>> v;
        for (auto& [n, e] : values) v.emplace_back(n, static_cast<double>(e));
        info_.enums.emplace_back(name, std::move(v));
        return *this;
    }

    // Operators and other metamethods of the instances: "__eq", "__add", "__tostring", ...
    // Their functions take their operands as ordinary arguments.
    template <class F>
    Class& Meta(const std::string& name, F f)
    {
        auto& m = Slot(info_.metamethods, name, true);
        AddOverloads<false>(m, std::move(f));
        return *this;
    }

    // For value types: the Lua table kind, and members that take the value first.
    Class& ValueType(int kind)
    {
        info_.valueKind = kind;
        return *this;
    }
    template <class F>
    Class& ValueMethod(const std::string& name, F f)
    {
        auto& m = Slot(info_.valueMethods, name, true);
        AddOverloads<false>(m, std::move(f));
        return *this;
    }
    template <class F>
    Class& ValueProperty(const std::string& name, F f)
    {
        auto& m = Slot(info_.valueProperties, name, true);
        AddOverloads<false>(m, std::move(f));
        return *this;
    }

private:
    script::Method& Slot(std::map<std::string, script::Method>& map, const std::string& name, bool isStatic)
    {
        auto& m = map[name];
        m.name = name;
        m.owner = &info_;
        m.isStatic = isStatic;
        return m;
    }
    script::Property& NewProperty(std::map<std::string, script::Property>& map, const std::string& name)
    {
        auto& p = map[name];
        if (p.fromRegistry)
            throw std::logic_error(info_.path + "." + name +
                                   " is a field of the type registry; describe it there only");
        p = {};
        p.name = name;
        p.owner = &info_;
        return p;
    }

    template <bool instance, class F>
    void AddOverloads(script::Method& m, F f)
    {
        if constexpr (IsOverloadSet<F>::value) {
            std::apply([&](auto&... each) { (AddOverloads<instance>(m, each), ...); }, f.fns);
        } else if constexpr (instance) {
            m.overloads.push_back(detail::MakeInstance<T>(std::move(f)));
        } else {
            m.overloads.push_back(detail::MakeStatic(std::move(f)));
        }
    }

    template <class G, class S>
    Class& PropertyImpl(const std::string& name, G get, S set)
    {
        auto& p = NewProperty(info_.properties, name);
        Overload g = detail::MakeInstance<T>(std::move(get));
        p.type = g.result;
        p.get = [call = std::move(g.call)](lua_State* L, void*) { return call(L, 2); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            Overload s = detail::MakeInstance<T>(std::move(set));
            // The setter's value is the third value of __newindex (object, key, value).
            p.set = [call = std::move(s.call)](lua_State* L, void*, int idx) { call(L, idx); };
        }
        return *this;
    }

    ClassInfo& info_;
};

// Describes T under a path, once per process. A component type's registered fields are
// its properties already (see ComponentFields.h), so its types must be registered first.
template <class T, class F>
void Describe(const std::string& path, F describe)
{
    ClassInfo& info = ClassOf<T>();
    if (info.described) return;
    info.path = path;
    if constexpr (std::is_base_of_v<engine::Object, T>)
        info.asObject = [](void* p) -> engine::Object* { return static_cast<engine::Object*>(static_cast<T*>(p)); };
    if constexpr (std::is_base_of_v<engine::Component, T>) {
        info.concreteComponent = !std::is_abstract_v<T>;
        AddRegistryFields(info, [](void* p) -> engine::Component* { return static_cast<T*>(p); });
    }
    Class<T> c(info);
    describe(c);
    ClassInfo::MarkDescribed(info);
}

}  // namespace script

#include "script/ListView.h"
