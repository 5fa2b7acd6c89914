#include "engine/io/JsonText.h"

#include "engine/core/Errors.h"

namespace engine {

std::string JsonFaultText(const nlohmann::json::parse_error& e)
{
    // The parser names the place as "line L, column C: ..."; its own prefix (the
    // exception's id) says nothing to the reader.
    std::string message = e.what();
    auto at = message.find("line ");
    return at == std::string::npos ? message : message.substr(at);
}

nlohmann::json ParseJsonText(std::string_view text, const std::string& what)
{
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw FormatException(what + " is not valid JSON: " + JsonFaultText(e));
    }
}

}  // namespace engine
