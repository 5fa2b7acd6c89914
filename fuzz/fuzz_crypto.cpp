// Arbitrary bytes through the payload decoders: AES decryption (byte and Base64 text
// forms) and XOR unscrambling must end in a result or one of the engine's errors, and
// whatever they accept must round-trip.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "crypto/Encryp.h"
#include "engine/io/Config.h"
#include "engine/core/Errors.h"

namespace {

// The settings the corpus was written with (truckcore crypt --settings).
constexpr const char* kPassword = "FuzzPassword#016";

void Settings()
{
    auto& c = engine::Config::Instance();
    c.Set("encryp_key", kPassword);
    c.Set("aes_key", "AAECAwQFBgcICQoLDA0ODw==");
    c.Set("aes_key_vec", "CQUFBQECAQIDBAUGBwgJCg==");
}

bool Same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (Settings(), true);
    (void)ready;
    std::span<const std::uint8_t> bytes(data, size);
    bool headed = Encryp::ExsitHeader(bytes);

    try {
        ByteArray plain = Encryp::AESDecrypt(bytes, kPassword);
        if (!headed && !Same(plain, bytes)) std::abort();
        // PKCS#7 strips 1 to 16 bytes of the ciphertext after the header.
        std::size_t body = size - (headed ? Encryp::header.size() : 0);
        if (headed && (plain.size() >= body || plain.size() + 16 < body)) std::abort();
        // A payload that decrypts is re-encrypted to the same bytes (the IV is fixed).
        if (headed && !plain.empty() && !Encryp::ExsitHeader(plain) &&
            !Same(Encryp::AESEncrypt(plain, kPassword), bytes))
            std::abort();
    } catch (const engine::Exception&) {
    }

    try {
        Encryp::AESDecrypt(std::string_view(reinterpret_cast<const char*>(data), size), kPassword);
    } catch (const engine::Exception&) {
    }

    ByteArray unscrambled = Encryp::decrypt(bytes);
    if (unscrambled.size() != (headed ? size - Encryp::header.size() : size)) std::abort();
    if (headed && !Encryp::ExsitHeader(unscrambled) && !Same(Encryp::encryp(unscrambled), bytes)) std::abort();

    if (size > 0 && !headed) {
        ByteArray sealed = Encryp::AESEncrypt(bytes, kPassword);
        if (!Same(Encryp::AESDecrypt(sealed, kPassword), bytes)) std::abort();
    }
    return 0;
}
