#pragma once
// Text operations of the class library the game was written against, on UTF-8 text.
#include <string>
#include <string_view>

namespace engine {

// Lower case as the class library's invariant culture gives it: every character mapped by
// its Unicode simple case mapping, one character for one (so "Ä" becomes "ä", "Σ" "σ" and
// "İ" plain "i"). Bytes that are not UTF-8 pass unchanged.
std::string ToLowerInvariant(std::string_view utf8);

// A value from outside for the log: the text itself when it has at most `limit` bytes,
// else its first bytes (never cutting a UTF-8 character) and "... (N bytes)".
std::string ForLog(std::string_view text, std::size_t limit = 256);

}  // namespace engine
