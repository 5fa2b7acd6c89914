#pragma once
// Protection of byte payloads (scripts, bundles), in two forms that share one header:
// a light XOR scrambling with a repeating 16-byte key, and AES-256-CBC with a
// password-derived key. Payloads without the header pass through decryption unchanged,
// so plain files keep working.
//
// The key, the IV and the salt are installation settings ("encryp_key", "aes_key",
// "aes_key_vec"): data written with one set of values is readable only with the same set.
// Each AES call reads them; the key derived from a (password, salt) pair is kept for the
// engine context, so a changed setting takes effect on the next call.
//
// Every operation is a plain static function so that the script binding can export each
// one; byte arrays come in as spans of any contiguous byte storage.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ByteArray.h"

class Encryp {
public:
    // Marks a scrambled or encrypted payload. The two forms cannot be told apart by
    // looking at the data; callers know which one they used.
    static constexpr std::string_view header = "AESEncrypt";

    // The XOR key of encryp/decrypt (16 printable ASCII characters) and the password
    // that bundles and scripts are decrypted with. Setting "encryp_key".
    static std::string key();
    // Base64 of the 16-byte AES IV (the name is historical). Setting "aes_key".
    static std::string aes_key();
    // Base64 of the key derivation's salt (the name is historical). Setting "aes_key_vec".
    static std::string aes_key_vec();

    static bool IsEncrypXOR(std::span<const std::uint8_t> data);
    // header + data XOR key; data already carrying the header comes back unchanged.
    static ByteArray encryp(std::span<const std::uint8_t> data);
    // Reverses encryp; data without the header comes back unchanged.
    static ByteArray decrypt(std::span<const std::uint8_t> data);

    static ByteArray AddHeader(std::span<const std::uint8_t> data);
    // Throws engine::ArgumentException when data is shorter than the header.
    static ByteArray RemoveHeader(std::span<const std::uint8_t> data);
    static bool ExsitHeader(std::span<const std::uint8_t> data);

    // Raise engine::ArgumentException "明文不得为空" for empty bytes, then "密钥不得为空"
    // for an empty password. Bytes already carrying the header come back unchanged.
    static ByteArray AESEncrypt(std::span<const std::uint8_t> bytes, std::string_view password);
    // The Base64 text of AESEncrypt applied to the text's UTF-8 bytes.
    static std::string AESEncrypt(std::string_view text, std::string_view password);

    // Raise "密文不得为空" for empty bytes, then "密钥不得为空". Bytes without the header
    // come back unchanged. A ciphertext of a wrong length, or whose padding does not check
    // out (wrong password, IV or salt), raises engine::CryptographicException.
    static ByteArray AESDecrypt(std::span<const std::uint8_t> bytes, std::string_view password);
    // Base64-decodes text (engine::FormatException when it is not Base64), decrypts, and
    // returns the plaintext's bytes as text.
    static std::string AESDecrypt(std::string_view text, std::string_view password);

    // The AES key for a password: 32 bytes of the password-derived bytes over the salt
    // setting, SHA-1, 100 iterations. Derived anew on every call (the AES calls keep theirs).
    static void DeriveKey(std::string_view password, std::span<std::uint8_t, 32> out);

    // A payload of the game that did not decipher: the message for the log or the error,
    // naming the file and the settings it was deciphered with. The file is counted among
    // the run's decipher failures.
    static std::string DecipherFailure(const std::string& file, std::string_view cause);
    // The files that did not decipher in this engine context, in order.
    static std::vector<std::string> DecipherFailures();
};
