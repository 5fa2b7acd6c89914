#pragma once
// Text operations of the class library the game was written against, on UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Lower case as the class library's invariant culture gives it: every character mapped by
// its Unicode simple case mapping, one character for one (so "Ä" becomes "ä", "Σ" "σ" and
// "İ" plain "i"). Bytes that are not UTF-8 pass unchanged.
std::string ToLowerInvariant(std::string_view utf8);

// The candidate nearest to a name that was mistyped (by edits of one character), for a
// "did you mean" hint; empty when none is near enough to be what was meant.
std::string ClosestName(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace engine
