#pragma once
#include <span>
#include <string>
#include <string_view>

namespace engine {

// Writes a whole file so that a crash leaves either the old content or the new one:
// the bytes go to a temporary file beside the target, are flushed to disk, and the
// temporary file is renamed over the target. Throws IOException on failure.
void WriteFileAtomically(const std::string& path, std::span<const unsigned char> bytes);
void WriteFileAtomically(const std::string& path, std::string_view text);

}  // namespace engine
