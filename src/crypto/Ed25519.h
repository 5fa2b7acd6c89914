#pragma once
// Detached Ed25519 signatures (RFC 8032) over whole files, as the hot update's signed
// resource list carries them: the signature is the 64 raw bytes, the public key the 32 raw
// bytes, and the private key a PEM file as OpenSSL writes it
// (`openssl genpkey -algorithm ed25519`).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Ed25519 {
public:
    static constexpr std::size_t kPublicKeyBytes = 32;
    static constexpr std::size_t kSignatureBytes = 64;

    // Whether the signature is the key's over the message; false for a key or signature of
    // the wrong size.
    static bool Verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                       std::span<const std::uint8_t> publicKey);
    // Throws engine::CryptographicException when the PEM text holds no Ed25519 private key.
    static std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> message, std::string_view privateKeyPem);
    static std::vector<std::uint8_t> PublicKeyOf(std::string_view privateKeyPem);
    // A new private key as PEM.
    static std::string GenerateKeyPem();
};
