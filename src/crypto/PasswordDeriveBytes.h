#pragma once
// The password-derived bytes of the class library the game's payloads were written with:
// PBKDF1 over SHA-1, extended past one hash length by hashing a decimal block counter in
// front of the base value. OpenSSL has no such function, and payloads written by the
// original tools must stay readable, so the derivation lives here.
#include <cstdint>
#include <span>

// Fills out with the bytes that one request for out.size() bytes yields on a fresh
// derivation. iterations counts the SHA-1 applications of the first block (at least 1;
// engine::ArgumentException otherwise).
void DerivePasswordBytes(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, int iterations,
                         std::span<std::uint8_t> out);
