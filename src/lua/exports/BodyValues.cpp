/*
 * Carries values between scripts and message bodies by testing one kind after another; nil,
 * booleans, doubles and strings cross both ways unchanged.
 */
#include "lua/exports/BodyValues.h"

#include "engine/core/Errors.h"

namespace LuaFramework::exports {

Body ToBody(const script::Any& value)
{
    if (value.IsNull()) return nullptr;
    if (auto* b = value.Get<bool>()) return *b;
    if (auto* d = value.Get<double>()) return *d;
    if (auto* s = value.Get<std::string>()) return *s;
    throw engine::ArgumentException(
        "a message body or job parameter from a script is nil, a boolean, a number or a "
        "text, not a " +
        value.TypeName());
}

script::Any FromBody(const Body& body)
{
    if (body.IsNull()) return nullptr;
    if (auto* s = body.As<std::string>()) return *s;
    if (auto* b = body.As<bool>()) return *b;
    if (auto* d = body.As<double>()) return *d;
    // ToBody never makes an int or float body, but C++ code can: an int 3 crosses as a number, not
    // as the text "3".
    if (auto* i = body.As<int>()) return *i;
    if (auto* f = body.As<float>()) return *f;
    return body.ToString();
}

}  // namespace LuaFramework::exports
