/*
 * Signs, verifies and makes keys through OpenSSL's EVP interface, with unique_ptr deleters that
 * free the OpenSSL objects on early returns and throws. Signing and public key extraction share
 * one PEM reader that accepts only Ed25519 keys. Verification takes the raw public key instead and
 * reports an OpenSSL failure as false, not as an exception.
 */
#include "crypto/Ed25519.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "engine/core/Errors.h"

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key PrivateKey(std::string_view pem)
{
    // The BIO reads the caller's memory in place, so pem has to stay valid until the key is
    // parsed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Other key types, such as RSA, parse just as well, so the type is checked too.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw engine::CryptographicException("The key file holds no Ed25519 private key in PEM form");
    return key;
}

}  // namespace

bool Ed25519::Verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                     std::span<const std::uint8_t> publicKey)
{
    if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes) return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; naming a digest makes
    // the initialisation fail.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // A mismatch gives 0 and an error may give a negative value, so only a comparison with 1 is
    // right.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::vector<std::uint8_t> Ed25519::Sign(std::span<const std::uint8_t> message, std::string_view privateKeyPem)
{
    Key key = PrivateKey(privateKeyPem);
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(kSignatureBytes);
    // Goes in as the room available and comes back as the length written.
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1 ||
        size != kSignatureBytes)
        throw engine::CryptographicException("Ed25519 signing failed");
    return signature;
}

std::vector<std::uint8_t> Ed25519::PublicKeyOf(std::string_view privateKeyPem)
{
    Key key = PrivateKey(privateKeyPem);
    std::vector<std::uint8_t> raw(kPublicKeyBytes);
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1 || size != kPublicKeyBytes)
        throw engine::CryptographicException("The Ed25519 key gives no public key");
    return raw;
}

std::string Ed25519::GenerateKeyPem()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw engine::CryptographicException("Could not make an Ed25519 key");
    char* data = nullptr;
    // The pointer belongs to the BIO, so the text is copied before bio is freed on return.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}
