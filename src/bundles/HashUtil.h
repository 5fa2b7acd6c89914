#pragma once
// Hashes and names of the bundle system.
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace Tarvo::ABSystem {

class HashUtil {
public:
    // SHA-1 as 40 lower-case hexadecimal digits: of a text's UTF-8 bytes, of bytes, or of
    // what is left of a stream.
    static std::string Get(std::string_view text);
    static std::string Get(std::span<const unsigned char> bytes);
    static std::string Get(std::istream& stream);
    // Two hexadecimal digits per byte, lower case.
    static std::string ToHexString(std::span<const unsigned char> bytes);
    // The lookup name of an asset path: "\" and "/" become ".", spaces "_", then lower case
    // (Unicode, as engine::ToLowerInvariant).
    static std::string ConvertToABName(std::string_view assetPath);
};

}  // namespace Tarvo::ABSystem
