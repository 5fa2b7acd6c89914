// The payload cipher against OpenSSL's own EVP decryption of the same bytes with the same
// key, and the cost of one key derivation against its floor (the bare SHA-1 computations).
// Each iteration runs both sides, alternating which goes first; "ratio" is ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/Encryp.h"
#include "engine/io/Config.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "BenchPassword#16";

// Each benchmark calls this before it uses Encryp, so that the cipher works from these settings
// and not from whatever the configuration held.
void Settings()
{
    auto& c = engine::Config::Instance();
    c.Set("encryp_key", kPassword);
    c.Set("aes_key", "AAECAwQFBgcICQoLDA0ODw==");
    c.Set("aes_key_vec", "CQUFBQECAQIDBAUGBwgJCg==");
}

// Repeatable bytes from a fixed seed, eight from each 64-bit draw, lowest byte first. The inner
// bound cuts the last draw short: for n = 12 the second draw fills out[8] to out[11]. n must be at
// least 1, because out[0] is written at the end.
std::vector<std::uint8_t> Random(std::size_t n)
{
    std::mt19937_64 rng(42);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; i += 8) {
        auto v = rng();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    out[0] = 0;
    return out;
}

// What a caller of OpenSSL would write: a fresh context and output buffer, one update,
// the final block.
std::size_t EvpDecrypt(std::span<const std::uint8_t> cipher, const std::uint8_t* key, const std::uint8_t* iv)
{
    // EVP may write up to one block more than its input, hence the 16 spare bytes. This form of
    // new leaves the bytes uninitialised, so no time goes into zeroing them.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[cipher.size() + 16]);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, last = 0;
    EVP_DecryptInit_ex2(ctx, EVP_aes_256_cbc(), key, iv, nullptr);
    // The length parameter is an int; the largest input here, 64 MiB and a padding block, fits
    // well within it.
    EVP_DecryptUpdate(ctx, out.get(), &n, cipher.data(), static_cast<int>(cipher.size()));
    // With padding on, the update holds back the last block and this call checks and strips it.
    // For 1 MiB of plaintext the cipher has 1,048,592 bytes: the update yields 1,048,576 and the
    // final block, all padding, yields 0.
    EVP_DecryptFinal_ex(ctx, out.get() + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.get());
    return static_cast<std::size_t>(n + last);
}

void BM_AESDecrypt(benchmark::State& state)
{
    Settings();
    // The argument is in MiB: 8 becomes 8,388,608 bytes.
    std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    std::vector<std::uint8_t> plain = Random(size);
    ByteArray payload = Encryp::AESEncrypt(plain, kPassword);
    // The payload begins with Encryp's own header, which EVP knows nothing of, so the peer gets
    // the bytes after it.
    std::span<const std::uint8_t> cipher(payload.data() + Encryp::header.size(),
                                         payload.size() - Encryp::header.size());
    std::array<std::uint8_t, 32> key;
    // Derived once before the loop, so the peer's time contains no key derivation.
    Encryp::DeriveKey(kPassword, key);
    // The decoded aes_key setting serves the peer as its initialisation vector, not as its key;
    // the key is the one derived from the password.
    ByteArray iv = Base64Decode(Encryp::aes_key());

    double ours = 0, peer = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        auto runOurs = [&] {
            auto t0 = Clock::now();
            {
                // The inner scope frees the plaintext before the clock is read, matching the peer,
                // whose buffer is freed inside EvpDecrypt.
                ByteArray out = Encryp::AESDecrypt(payload, kPassword);
                benchmark::DoNotOptimize(out.data());
                if (out.size() != size) state.SkipWithError("wrong plaintext size");
            }
            double s = std::chrono::duration<double>(Clock::now() - t0).count();
            ours += s;
            return s;
        };
        auto runPeer = [&] {
            auto t0 = Clock::now();
            // The size check also confirms that key, vector and header offset fit the payload,
            // since a wrong final block would normally fail its padding.
            if (EvpDecrypt(cipher, key.data(), iv.data()) != size) state.SkipWithError("wrong plaintext size");
            peer += std::chrono::duration<double>(Clock::now() - t0).count();
        };
        double s;
        if (oursFirst) {
            s = runOurs();
            runPeer();
        } else {
            runPeer();
            s = runOurs();
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(s);
    }
    double it = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / it * 1e3;
    state.counters["evp_ms"] = peer / it * 1e3;
    state.counters["ratio"] = ours / peer;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_AESDecrypt)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of a derivation: its 101 SHA-1 computations with nothing around them.
void BareHashes(const EVP_MD* md, EVP_MD_CTX* ctx)
{
    // As long as a SHA-1 digest, because each result overwrites t and becomes the next input. The
    // chain makes each computation wait for the one before, and 20 bytes fit in a single SHA-1
    // block.
    std::uint8_t t[20] = {1};
    unsigned int n = 0;
    for (int i = 0; i < 101; ++i) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, t, sizeof t);
        EVP_DigestFinal_ex(ctx, t, &n);
    }
    benchmark::DoNotOptimize(t);
}

void BM_KeyDerivation(benchmark::State& state)
{
    Settings();
    // The algorithm lookup and the context are made once and reused, so the floor holds hashing
    // and little else. Both are freed after the loop.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::array<std::uint8_t, 32> key;
        Encryp::DeriveKey(kPassword, key);
        benchmark::DoNotOptimize(key.data());
        // Ends the derivation's time and starts the bare hashes', leaving no gap between the two.
        auto t1 = Clock::now();
        BareHashes(md, ctx);
        auto t2 = Clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        ours += s;
        peer += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(s);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    double it = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / it * 1e6;
    state.counters["bare_sha1_us"] = peer / it * 1e6;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_KeyDerivation)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
