#include "engine/io/Json.h"

#include "engine/core/Errors.h"

namespace engine {

nlohmann::json ParseJson(std::string_view text, bool throwOnSyntax)
{
    // Counted as the reader goes, before any deeper value is built.
    int depth = 0;
    bool tooDeep = false;
    nlohmann::json::parser_callback_t limit = [&](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start ||
            event == nlohmann::json::parse_event_t::array_start) {
            if (++depth > kMaxJsonDepth) tooDeep = true;
        } else if (event == nlohmann::json::parse_event_t::object_end ||
                   event == nlohmann::json::parse_event_t::array_end) {
            --depth;
        }
        if (tooDeep) throw FormatException("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), limit, throwOnSyntax);
    } catch (const nlohmann::json::out_of_range& e) {
        // A number too large for a double ("1e999") is no syntax fault the parser places.
        std::string reason = e.what();
        if (auto close = reason.find("] "); close != std::string::npos) reason = reason.substr(close + 2);
        throw FormatException(reason);
    }
}

std::string JsonFaultText(std::string_view text, const nlohmann::json::parse_error& e)
{
    // The parser stops past the token it could not take (a number ends at the character
    // after it): back over white space to the token, and count from there.
    std::size_t at = std::min<std::size_t>(e.byte, text.size());
    while (at > 1 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\r' || text[at - 1] == '\n'))
        --at;
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    // Its own message's place ("line L, column C: ...") counts differently; the reason is
    // what follows it, without the exception's id.
    std::string reason = e.what();
    if (auto colon = reason.find(": ", reason.find("line ")); colon != std::string::npos)
        reason = reason.substr(colon + 2);
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

nlohmann::json ParseJsonText(std::string_view text, const std::string& what)
{
    try {
        return ParseJson(text, true);
    } catch (const nlohmann::json::parse_error& e) {
        throw FormatException(what + " is not valid JSON: " + JsonFaultText(text, e));
    } catch (const FormatException& e) {
        throw FormatException(what + " is not valid JSON: " + e.what());
    }
}

}  // namespace engine
