/*
 * Turns texts, byte blocks and streams into hexadecimal SHA-1 strings and asset paths into lookup
 * names. The Get overloads share one digest wrapper, which frees its context when it goes out of
 * scope.
 */
#include "bundles/HashUtil.h"

#include <openssl/evp.h>

#include <memory>

#include "engine/core/Errors.h"
#include "engine/core/Text.h"

namespace Tarvo::ABSystem {

namespace {

struct Sha1 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha1()
    {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1)
            throw engine::CryptographicException("SHA-1 is not available");
    }
    ~Sha1() { EVP_MD_CTX_free(ctx); }
    void Update(const void* p, std::size_t n) { EVP_DigestUpdate(ctx, p, n); }
    std::string Final()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, md, &n);
        // SHA-1 sets n to 20, so 20 bytes of the larger buffer become 40 digits.
        return HashUtil::ToHexString(std::span<const unsigned char>(md, n));
    }
};

}  // namespace

std::string HashUtil::Get(std::string_view text)
{
    Sha1 h;
    h.Update(text.data(), text.size());
    return h.Final();
}

std::string HashUtil::Get(std::span<const unsigned char> bytes)
{
    Sha1 h;
    h.Update(bytes.data(), bytes.size());
    return h.Final();
}

std::string HashUtil::Get(std::istream& stream)
{
    Sha1 h;
    char buf[64 * 1024];
    while (stream) {
        stream.read(buf, sizeof buf);
        // The last read is usually short and fails the stream, yet its bytes count: 100,000 bytes
        // arrive as 65,536 and then 34,464.
        if (stream.gcount() > 0) h.Update(buf, static_cast<std::size_t>(stream.gcount()));
    }
    return h.Final();
}

std::string HashUtil::ToHexString(std::span<const unsigned char> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High half first: 0x2f gives "2" and then "f".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string HashUtil::ConvertToABName(std::string_view assetPath)
{
    std::string out(assetPath);
    // "UI\Main Panel.prefab" ends up as "ui.main_panel.prefab".
    for (auto& c : out) {
        if (c == '\\' || c == '/')
            c = '.';
        else if (c == ' ')
            c = '_';
    }
    return engine::ToLowerInvariant(out);
}

}  // namespace Tarvo::ABSystem
