/*
 * Hashes a buffer in one EVP call and spells out each digest byte as two digits, high half first,
 * so 0x0a becomes "0a".
 */
#include "crypto/Digest.h"

#include <openssl/evp.h>

#include "engine/core/Errors.h"

std::string Md5Hex(const void* data, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr))
        throw engine::CryptographicException("MD5 is not available");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}
