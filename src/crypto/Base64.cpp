/*
 * Converts between bytes and Base64 text on top of OpenSSL's block functions. Encoding sizes the
 * output up front and fills it slice by slice. Decoding strips white space, checks length, padding
 * and alphabet itself, and only then lets EVP decode. The checks fail through one helper, so
 * callers see a single kind of exception.
 */
#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

#include "engine/core/Errors.h"

namespace {

// EVP's block functions take int lengths; large inputs go through in slices that keep
// whole groups (3 bytes in, 4 characters out).
constexpr std::size_t kEncodeSlice = 3 * (1u << 20);
constexpr std::size_t kDecodeSlice = 4 * (1u << 20);

bool IsAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void Invalid() { throw engine::FormatException("The input is not a valid Base-64 string"); }

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes)
{
    // Each started group of 3 bytes takes 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kEncodeSlice) {
        std::size_t n = std::min(kEncodeSlice, bytes.size() - at);
        // EVP_EncodeBlock writes a terminating NUL after the characters; the string's own
        // terminator makes room for it at the very end.
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                            bytes.data() + at, static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

ByteArray Base64Decode(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!IsSpace(c)) clean.push_back(c);
    if (clean.size() % 4 != 0) Invalid();

    std::size_t padding = 0;
    while (padding < clean.size() && padding < 3 && clean[clean.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) Invalid();
    // The loop stops before the trailing padding, so an "=" further in, as in "A=BC", is rejected
    // as outside the alphabet.
    for (std::size_t i = 0; i + padding < clean.size(); ++i)
        if (!IsAlphabet(clean[i])) Invalid();

    ByteArray out(clean.size() / 4 * 3);
    std::size_t written = 0;
    for (std::size_t at = 0; at < clean.size(); at += kDecodeSlice) {
        std::size_t n = std::min(kDecodeSlice, clean.size() - at);
        int got = EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(clean.data() + at),
                                  static_cast<int>(n));
        if (got < 0) Invalid();
        written += static_cast<std::size_t>(got);
    }
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3 bytes, and dropping 2 leaves
    // the real one.
    out.resize(written - padding);
    return out;
}
