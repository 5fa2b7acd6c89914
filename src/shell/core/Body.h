#pragma once
// A message body: any value (a text, a number, a record) or null, shared by reference
// like the object it stands for. Its text form is what ToString() of the value gives.
#include <charconv>
#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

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

private:
    struct Value {
        virtual ~Value() = default;
        virtual std::string ToString() const = 0;
    };
    template <class T>
    struct Boxed : Value {
        explicit Boxed(T v) : value(std::move(v)) {}
        std::string ToString() const override { return detail::BodyText(value); }
        T value;
    };
    std::shared_ptr<const Value> value_;
};

}  // namespace LuaFramework
