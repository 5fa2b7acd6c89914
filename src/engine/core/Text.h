#pragma once
// Text operations of the class library the game was written against, on UTF-8 text.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Lower case as the class library's invariant culture gives it: every character mapped by
// its Unicode simple case mapping, one character for one (so "Ä" becomes "ä", "Σ" "σ" and
// "İ" plain "i"). Bytes that are not UTF-8 pass unchanged.
std::string ToLowerInvariant(std::string_view utf8);

// The candidate a mistyped name most likely meant: the closest by edit distance (ASCII case
// ignored), if it is close enough to be a typo, else empty. For "did you mean" hints.
std::string_view NearestName(std::string_view name, std::span<const std::string_view> candidates);

// A value from outside for the log: the text itself when it has at most `limit` bytes,
// else its first bytes (never cutting a UTF-8 character) and "... (N bytes)".
std::string ForLog(std::string_view text, std::size_t limit = 256);

}  // namespace engine
