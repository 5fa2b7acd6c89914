#pragma once
// Message bodies and job parameters as scripts write and read them: nil, booleans,
// numbers and texts cross as themselves.
#include "script/Any.h"
#include "shell/core/Body.h"

namespace LuaFramework::exports {

// Throws ArgumentException for a value that is none of those.
Body ToBody(const script::Any& value);
// A body of another kind reads as its text form.
script::Any FromBody(const Body& body);

}  // namespace LuaFramework::exports
