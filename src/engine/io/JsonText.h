#pragma once
// JSON text that people write (settings, descriptions, input scripts): a fault is reported
// with its line and column, the way an editor shows them.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace engine {

// Where the parse of the text failed and why: "line L, column C: <what the parser
// expected>", the place that of the token it could not take.
std::string JsonFaultText(std::string_view text, const nlohmann::json::parse_error& e);

// Parses the text; a fault raises FormatException "<what> is not valid JSON: line L,
// column C: ...".
nlohmann::json ParseJsonText(std::string_view text, const std::string& what);

}  // namespace engine
