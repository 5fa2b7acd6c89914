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
    return nlohmann::json::parse(text.begin(), text.end(), limit, throwOnSyntax);
}

}  // namespace engine
