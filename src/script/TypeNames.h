#pragma once
// The name a C++ parameter or result type has for scripts ("number", "string",
// "Engine.Vector3", "function", "LuaFramework.ByteBuffer[]"), for the API reference. A
// class's name is its exported path, known only once it is described, so the names are
// made when asked for, not when a method is described. A class that is not exported is a
// "userdata" without members.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "script/Any.h"
#include "script/ClassInfo.h"
#include "script/LuaRef.h"
#include "script/Stack.h"

namespace script {

namespace detail {
template <class T>
struct ElementOf {
    using type = void;
};
template <class T>
struct ElementOf<std::shared_ptr<T>> {
    using type = T;
};
template <class T>
struct ElementOf<engine::Ref<T>> {
    using type = T;
};
template <class T>
struct IsList : std::false_type {
};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {
};
// Bytes cross as Lua strings whatever the vector's allocator (Stack.h).
template <class T>
struct IsByteVector : std::false_type {
};
template <class A>
struct IsByteVector<std::vector<std::uint8_t, A>> : std::true_type {
};
template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};
template <class T>
struct IsCallback : std::false_type {
};
template <class R, class... A>
struct IsCallback<std::function<R(A...)>> : std::true_type {
};

template <class C>
std::string ClassPath()
{
    const auto& path = ClassOf<std::remove_cv_t<C>>().path;
    return path.empty() ? "userdata" : path;
}
}  // namespace detail

template <class T>
std::string LuaTypeName()
{
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>)
        return "boolean";
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return "integer";
    else if constexpr (std::is_floating_point_v<D>)
        return "number";
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                       std::is_same_v<D, const char*>)
        return "string";
    else if constexpr (std::is_same_v<D, LuaByteBuffer> || detail::IsByteVector<D>::value ||
                       std::is_same_v<D, std::span<const std::uint8_t>>)
        return "string (bytes)";
    else if constexpr (std::is_same_v<D, std::nullptr_t>)
        return "nil";
    else if constexpr (std::is_same_v<D, LuaFunction> || detail::IsCallback<D>::value)
        return "function";
    else if constexpr (std::is_same_v<D, LuaTable>)
        return "table";
    else if constexpr (std::is_same_v<D, LuaRef> || std::is_same_v<D, Any>)
        return "any";
    else if constexpr (detail::IsOptional<D>::value)
        return LuaTypeName<typename D::value_type>() + " or nil";
    else if constexpr (requires { typename D::ScriptOptionalOf; })  // a value type of its own that reads so
        return LuaTypeName<typename D::ScriptOptionalOf>() + " or nil";
    else if constexpr (detail::IsList<D>::value)
        return LuaTypeName<typename D::value_type>() + "[]";
    else if constexpr (!std::is_void_v<typename detail::ElementOf<D>::type>)
        return detail::ClassPath<typename detail::ElementOf<D>::type>();
    else if constexpr (std::is_pointer_v<D>)
        return detail::ClassPath<std::remove_pointer_t<D>>();
    else
        return detail::ClassPath<D>();
}

}  // namespace script
