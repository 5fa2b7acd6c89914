/*
 * Stretches a password and a salt into as many bytes as the caller's span holds, using repeated
 * SHA-1. Both are hashed into a base value, which is rehashed and then hashed once more for each
 * 20-byte output block, with a decimal counter in front from the second block on. Any change to
 * these steps gives other keys, and existing payloads would no longer decipher.
 */
#include "crypto/PasswordDeriveBytes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "engine/core/Errors.h"

namespace {

constexpr std::size_t kHashSize = 20;
using Hash = std::array<std::uint8_t, kHashSize>;

// Fetching the algorithm once keeps each of the hundred hashes free of provider look-ups.
const EVP_MD* Sha1()
{
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (!md) throw engine::CryptographicException("SHA-1 is not available");
    return md;
}

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class Hasher {
public:
    Hasher() : ctx_(EVP_MD_CTX_new())
    {
        if (!ctx_) throw engine::CryptographicException("Could not create a SHA-1 context");
    }

    Hash Of(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {})
    {
        Hash h;
        unsigned int n = 0;
        // Initialising resets the context, so one serves the whole derivation. An empty b adds
        // nothing to the hash.
        if (EVP_DigestInit_ex2(ctx_.get(), Sha1(), nullptr) != 1 ||
            EVP_DigestUpdate(ctx_.get(), a.data(), a.size()) != 1 ||
            EVP_DigestUpdate(ctx_.get(), b.data(), b.size()) != 1 || EVP_DigestFinal_ex(ctx_.get(), h.data(), &n) != 1)
            throw engine::CryptographicException("SHA-1 failed");
        return h;
    }

private:
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_;
};

}  // namespace

void DerivePasswordBytes(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, int iterations,
                         std::span<std::uint8_t> out)
{
    if (iterations < 1) throw engine::ArgumentException("The iteration count must be at least 1");
    Hasher hasher;
    Hash base = hasher.Of(password, salt);
    // The hash above and the one per output block count as iterations too: for 100, this loop does
    // 98.
    for (int i = 2; i < iterations; ++i) base = hasher.Of(base);

    std::size_t done = 0;
    for (unsigned long long k = 0; done < out.size(); ++k) {
        Hash block;
        if (k == 0) {
            block = hasher.Of(base);
        } else {
            std::string prefix = std::to_string(k);
            block = hasher.Of({reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size()}, base);
        }
        // For 32 bytes, block 0 gives 20 and block 1 its first 12.
        std::size_t n = std::min(kHashSize, out.size() - done);
        std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
        OPENSSL_cleanse(block.data(), block.size());
    }
    OPENSSL_cleanse(base.data(), base.size());
}
