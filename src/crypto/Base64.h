#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/ByteArray.h"

std::string Base64Encode(std::span<const std::uint8_t> bytes);
// Spaces, tabs and line breaks are ignored anywhere in the text. Throws
// engine::FormatException when the rest is not whole groups of four characters of the
// alphabet with at most two "=" at the end.
ByteArray Base64Decode(std::string_view text);
