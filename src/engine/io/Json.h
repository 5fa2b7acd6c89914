#pragma once
// JSON from outside the program (settings, stored settings, splines, the update service's
// answer, content descriptions) with its nesting bounded. The library's values copy
// themselves recursively: a text nested deeper than the stack allows would crash the first
// copy, so such a text is refused while it is read.
#include <nlohmann/json.hpp>
#include <string_view>

namespace engine {

// Deep enough for every description the program reads.
inline constexpr int kMaxJsonDepth = 64;

// The value of the text; when the text is not JSON, a discarded value, or with
// throwOnSyntax the library's parse_error saying where. Throws FormatException "JSON
// nested deeper than 64 levels" for a text nested deeper.
nlohmann::json ParseJson(std::string_view text, bool throwOnSyntax = false);

}  // namespace engine
