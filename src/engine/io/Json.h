#pragma once
// JSON from outside the program (settings, stored settings, splines, the update service's
// answer, content descriptions, input scripts) with its nesting bounded. The library's values
// copy themselves recursively: a text nested deeper than the stack allows would crash the
// first copy, so such a text is refused while it is read. Text that people write reports a
// fault with its line and column, the way an editor shows them.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace engine {

// Deep enough for every description the program reads.
inline constexpr int kMaxJsonDepth = 64;

// The value of the text; when the text is not JSON, a discarded value, or with
// throwOnSyntax the library's parse_error saying where. Throws FormatException "JSON
// nested deeper than 64 levels" for a text nested deeper, and FormatException for a number
// too large for a double.
nlohmann::json ParseJson(std::string_view text, bool throwOnSyntax = false);

// Where the parse of the text failed and why: "line L, column C: <what the parser
// expected>", the place that of the token it could not take.
std::string JsonFaultText(std::string_view text, const nlohmann::json::parse_error& e);

// Parses the text; a fault raises FormatException "<what> is not valid JSON: line L,
// column C: ..." (or "<what> is not valid JSON: JSON nested deeper than 64 levels").
nlohmann::json ParseJsonText(std::string_view text, const std::string& what);

}  // namespace engine
