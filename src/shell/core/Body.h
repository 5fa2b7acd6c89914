#pragma once
// A message body: any value (a text, a number, a record) or null, shared by reference
// like the object it stands for. Its text form is what ToString() of the value gives; a
// script sees the value itself (ToScript).
#include <charconv>
#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "script/Any.h"

namespace LuaFramework {

namespace detail {
template <class T>
std::string NumberText(T v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <class T>
std::string BodyText(const T& v)
{
    if constexpr (std::is_same_v<T, std::string>)
        return v;
    else if constexpr (std::is_same_v<T, bool>)
        return v ? "True" : "False";
    else if constexpr (std::is_arithmetic_v<T>)
        return NumberText(v);
    else if constexpr (requires {
                           {
                               v.ToString()
                               } -> std::convertible_to<std::string>;
                       })
        return v.ToString();
    else
        return typeid(T).name();
}
}  // namespace detail

class Body {
public:
    Body() = default;
    Body(std::nullptr_t) {}
    Body(const char* text) : Body(std::string(text)) {}
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Body> && !std::is_pointer_v<std::decay_t<T>>) Body(T value)
        : value_(std::make_shared<Boxed<std::decay_t<T>>>(std::move(value)))
    {
    }

    bool IsNull() const { return !value_; }
    explicit operator bool() const { return static_cast<bool>(value_); }
    // The value when it is a T, else null.
    template <class T>
    const T* As() const
    {
        auto* b = dynamic_cast<const Boxed<T>*>(value_.get());
        return b ? &b->value : nullptr;
    }
    // The value's own text; "null" for no value.
    std::string ToString() const { return value_ ? value_->ToString() : "null"; }
    // The value as a script sees it: numbers and texts as themselves, an object of an
    // exported class as that object (the body's own: what a script changes in it, every
    // holder of the body sees), nil for no value. A value of a class scripts do not know
    // crosses as its text.
    script::Any ToScript() const { return value_ ? value_->ToScript(value_) : script::Any(); }

private:
    struct Value {
        virtual ~Value() = default;
        virtual std::string ToString() const = 0;
        virtual script::Any ToScript(const std::shared_ptr<const Value>& self) const = 0;
    };
    template <class T>
    struct Boxed : Value {
        explicit Boxed(T v) : value(std::move(v)) {}
        std::string ToString() const override { return detail::BodyText(value); }
        script::Any ToScript(const std::shared_ptr<const Value>& self) const override
        {
            if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                          requires { typename T::element_type; })
                return script::Any(value);
            else if constexpr (std::is_class_v<T>) {
                if (!script::ClassOf<T>().described) return script::Any(ToString());
                return script::Any(std::shared_ptr<T>(std::const_pointer_cast<Value>(self), const_cast<T*>(&value)));
            } else
                return script::Any(ToString());
        }
        T value;
    };
    std::shared_ptr<const Value> value_;
};

}  // namespace LuaFramework
