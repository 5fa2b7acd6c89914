/*
 * Puts a ten-byte marker in front of a payload and transforms what follows, either by XOR or by
 * AES-256-CBC. The four transforming byte calls look at the marker before they read a setting, and
 * it decides whether they do work or return a plain copy. The AES calls get a ready context from
 * Start, which takes the IV from the settings and the key from a per-context cache, and then push
 * the data through Feed. The text overloads wrap the byte versions in Base64. A separate list in
 * the engine context collects the files that failed to decipher.
 */
#include "crypto/Encryp.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "crypto/Base64.h"
#include "crypto/PasswordDeriveBytes.h"
#include "engine/core/Context.h"
#include "engine/core/Errors.h"
#include "engine/io/Config.h"

namespace {

constexpr std::size_t kHeaderSize = Encryp::header.size();
constexpr std::size_t kBlock = 16;
constexpr int kIterations = 100;

std::span<const std::uint8_t> Bytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool StartsWithHeader(std::span<const std::uint8_t> data)
{
    return data.size() >= kHeaderSize && std::memcmp(data.data(), Encryp::header.data(), kHeaderSize) == 0;
}

std::array<std::uint8_t, 16> XorKey()
{
    std::string k = Encryp::key();
    std::array<std::uint8_t, 16> out{};
    // A byte above 0x7f fails either way: it is negative where char is signed and too large where
    // it is not.
    bool ok = k.size() == out.size() && std::all_of(k.begin(), k.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (!ok) throw engine::ArgumentException("The setting 'encryp_key' must be 16 printable ASCII characters");
    std::copy(k.begin(), k.end(), out.begin());
    return out;
}

void Xor(const std::uint8_t* in, std::size_t n, const std::array<std::uint8_t, 16>& key, std::uint8_t* out)
{
    // The key position counts from the start of the body, not of the header, so body byte 16 meets
    // key[0] again. Applying the same key twice restores the input, which is why both directions
    // share this function.
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i] ^ key[i % 16];
}

// A broken setting is reported by its name only: the values are secrets.
ByteArray SettingBytes(const char* name, const std::string& value)
{
    // Base64Decode cannot know which setting it was given; the replacement exception names it.
    try {
        return Base64Decode(value);
    } catch (const engine::FormatException&) {
        throw engine::CryptographicException(std::string("The setting '") + name + "' is not Base64");
    }
}

std::array<std::uint8_t, kBlock> Iv()
{
    ByteArray iv = SettingBytes("aes_key", Encryp::aes_key());
    // EVP takes the IV as a bare pointer and reads a whole block from it, so a shorter value has
    // to be stopped here.
    if (iv.size() != kBlock) throw engine::CryptographicException("The setting 'aes_key' must be Base64 of 16 bytes");
    std::array<std::uint8_t, kBlock> out;
    std::copy(iv.begin(), iv.end(), out.begin());
    return out;
}

const EVP_CIPHER* Aes256Cbc()
{
    // The fetch runs once per process and its result is kept, null included, so a failed fetch is
    // not tried again.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    if (!cipher) throw engine::CryptographicException("AES-256-CBC is not available");
    return cipher;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A derivation is 101 SHA-1 computations, more than decrypting a small payload takes, and
// every payload of a run is deciphered with the same password and salt. So the keys are
// kept per (password, salt) in the engine context: a few of them, the oldest making room,
// wiped when they leave and when the context ends. A changed setting is a new entry, never
// a stale key.
struct Key {
    std::array<std::uint8_t, 32> bytes;
    Key() = default;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    // Without copying, the key bytes spread only where code asks for it, as Find does into a Key
    // that wipes itself too.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

class KeyCache {
public:
    static constexpr std::size_t kKeys = 8;

    ~KeyCache()
    {
        // Only the passwords need this; each Key is wiped by its own destructor.
        for (auto& e : entries_) Wipe(e);
    }

    // The key of (password, salt), derived on a miss.
    void Find(std::string_view password, std::span<const std::uint8_t> salt, Key& out)
    {
        // Held during the derivation as well, so two threads asking for the same new pair derive
        // it once: the second waits and then finds it.
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (e.password == password && std::ranges::equal(e.salt, salt)) {
                out.bytes = e.key.bytes;
                return;
            }
        }
        // Age counts from insertion, and a hit does not renew it: the ninth pair pushes out the
        // first even if that was used a moment ago.
        if (entries_.size() == kKeys) {
            Wipe(entries_.front());
            entries_.pop_front();
        }
        auto& e = entries_.emplace_back();
        e.password.assign(password);
        e.salt.assign(salt.begin(), salt.end());
        DerivePasswordBytes(Bytes(password), salt, kIterations, e.key.bytes);
        out.bytes = e.key.bytes;
    }

private:
    struct Entry {
        std::string password;
        ByteArray salt;
        Key key;
    };
    static void Wipe(Entry& e) { OPENSSL_cleanse(e.password.data(), e.password.size()); }

    std::mutex mutex_;
    // A deque grows at the back and shrinks at the front without moving its elements, which Key,
    // being neither copyable nor movable, requires.
    std::deque<Entry> entries_;  // oldest first
};

CipherCtx Start(bool encrypt, std::string_view password)
{
    auto iv = Iv();
    Key key;
    engine::Context::Current().Get<KeyCache>().Find(password, SettingBytes("aes_key_vec", Encryp::aes_key_vec()), key);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw engine::CryptographicException("Could not create a cipher context");
    // EVP sets up its own key schedule here, so the local Key can be wiped on return. Padding is
    // left at EVP's default, which is on; the size calculations in AESEncrypt and AESDecrypt
    // depend on that.
    if (EVP_CipherInit_ex2(ctx.get(), Aes256Cbc(), key.bytes.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1) {
        // OpenSSL queues errors per thread; one left behind could surface in a later, unrelated
        // call.
        ERR_clear_error();
        throw engine::CryptographicException("Could not set up AES-256-CBC");
    }
    return ctx;
}

// EVP counts in int; a payload is fed in slices that keep whole blocks.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// Calls update once per slice and advances the output by the count it reports, not by the slice
// length, because decryption holds a block back. Feed sees no result code, so update has to throw
// on failure.
template <class Update>
std::size_t Feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, Update update)
{
    std::size_t written = 0;
    for (std::size_t at = 0; at < n; at += kSlice) {
        int got = 0;
        int len = static_cast<int>(std::min(kSlice, n - at));
        update(out + written, &got, in + at, len);
        written += static_cast<std::size_t>(got);
    }
    return written;
}

}  // namespace

std::string Encryp::key() { return engine::Config::Instance().GetString("encryp_key"); }
std::string Encryp::aes_key() { return engine::Config::Instance().GetString("aes_key"); }
std::string Encryp::aes_key_vec() { return engine::Config::Instance().GetString("aes_key_vec"); }

bool Encryp::IsEncrypXOR(std::span<const std::uint8_t> data) { return StartsWithHeader(data); }

// With UTF-8 as the text encoding, decoding the first ten bytes gives "AESEncrypt" exactly
// when they are its ASCII bytes, so the check is a byte comparison.
bool Encryp::ExsitHeader(std::span<const std::uint8_t> data) { return StartsWithHeader(data); }

ByteArray Encryp::encryp(std::span<const std::uint8_t> data)
{
    // A second pass would scramble the marker along with the body, and one decrypt would then
    // return a payload that is still scrambled.
    if (StartsWithHeader(data)) return ByteArray(data.begin(), data.end());
    auto k = XorKey();
    ByteArray out(kHeaderSize + data.size());
    std::memcpy(out.data(), header.data(), kHeaderSize);
    Xor(data.data(), data.size(), k, out.data() + kHeaderSize);
    return out;
}

ByteArray Encryp::decrypt(std::span<const std::uint8_t> data)
{
    if (!StartsWithHeader(data)) return ByteArray(data.begin(), data.end());
    auto k = XorKey();
    // A 15-byte payload gives 5 bytes; the marker alone gives an empty array.
    ByteArray out(data.size() - kHeaderSize);
    Xor(data.data() + kHeaderSize, out.size(), k, out.data());
    return out;
}

ByteArray Encryp::AddHeader(std::span<const std::uint8_t> data)
{
    ByteArray out(kHeaderSize + data.size());
    std::memcpy(out.data(), header.data(), kHeaderSize);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(out.data() + kHeaderSize, data.data(), data.size());
    return out;
}

ByteArray Encryp::RemoveHeader(std::span<const std::uint8_t> data)
{
    // Only the length is checked: the first ten bytes are dropped whatever they hold.
    if (data.size() < kHeaderSize) throw engine::ArgumentException("The data is shorter than the header");
    return ByteArray(data.begin() + kHeaderSize, data.end());
}

void Encryp::DeriveKey(std::string_view password, std::span<std::uint8_t, 32> out)
{
    // Salt setting and iteration count are those Start uses, so the result equals the key of the
    // AES calls. Change both places together.
    ByteArray salt = SettingBytes("aes_key_vec", aes_key_vec());
    DerivePasswordBytes(Bytes(password), salt, kIterations, out);
}

ByteArray Encryp::AESEncrypt(std::span<const std::uint8_t> bytes, std::string_view password)
{
    if (bytes.empty()) throw engine::ArgumentException("明文不得为空");
    if (password.empty()) throw engine::ArgumentException("密钥不得为空");
    if (ExsitHeader(bytes)) return ByteArray(bytes.begin(), bytes.end());

    CipherCtx ctx = Start(true, password);
    // Padding adds 1 to 16 bytes, a whole block when the input already ends on one: 16 and 20
    // bytes both give 10 + 2 * 16 = 42.
    ByteArray out(kHeaderSize + (bytes.size() / kBlock + 1) * kBlock);
    std::memcpy(out.data(), header.data(), kHeaderSize);
    std::uint8_t* body = out.data() + kHeaderSize;
    std::size_t written =
        Feed(bytes.data(), bytes.size(), body, [&](std::uint8_t* o, int* got, const std::uint8_t* i, int n) {
            if (EVP_EncryptUpdate(ctx.get(), o, got, i, n) != 1) {
                ERR_clear_error();
                throw engine::CryptographicException("AES encryption failed");
            }
        });
    int last = 0;
    // Writes the padded last block, which fills out exactly, so no resize follows.
    if (EVP_EncryptFinal_ex(ctx.get(), body + written, &last) != 1) {
        ERR_clear_error();
        throw engine::CryptographicException("AES encryption failed");
    }
    return out;
}

ByteArray Encryp::AESDecrypt(std::span<const std::uint8_t> bytes, std::string_view password)
{
    if (bytes.empty()) throw engine::ArgumentException("密文不得为空");
    if (password.empty()) throw engine::ArgumentException("密钥不得为空");
    if (!ExsitHeader(bytes)) return ByteArray(bytes.begin(), bytes.end());

    std::span<const std::uint8_t> cipher = bytes.subspan(kHeaderSize);
    // Padding makes even the shortest ciphertext one whole block, so other lengths are turned away
    // before a key is derived.
    if (cipher.empty() || cipher.size() % kBlock != 0)
        throw engine::CryptographicException("The length of the data to decrypt is invalid");

    CipherCtx ctx = Start(false, password);
    // The cipher holds the last block back for the padding check, so the plaintext never
    // needs more room than the ciphertext; the extra block is what EVP's contract asks for.
    ByteArray out(cipher.size() + kBlock);
    std::size_t written =
        Feed(cipher.data(), cipher.size(), out.data(), [&](std::uint8_t* o, int* got, const std::uint8_t* i, int n) {
            if (EVP_DecryptUpdate(ctx.get(), o, got, i, n) != 1) {
                ERR_clear_error();
                throw engine::CryptographicException("AES decryption failed");
            }
        });
    int last = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        ERR_clear_error();
        // Blocks decrypted so far are already in out; they are wiped so that they do not stay
        // behind in freed memory.
        OPENSSL_cleanse(out.data(), out.size());
        throw engine::CryptographicException("Padding is invalid and cannot be removed");
    }
    // The last block gives 0 to 15 bytes once its padding is gone. For 20 bytes of plaintext,
    // written is 16 and last is 4.
    out.resize(written + static_cast<std::size_t>(last));
    return out;
}

std::string Encryp::AESEncrypt(std::string_view text, std::string_view password)
{
    // Converting to bytes selects the span overload; passing text on as it is would call this
    // function again.
    return Base64Encode(AESEncrypt(Bytes(text), password));
}

std::string Encryp::AESDecrypt(std::string_view text, std::string_view password)
{
    ByteArray plain = AESDecrypt(Base64Decode(text), password);
    return std::string(plain.begin(), plain.end());
}

namespace {
struct DecipherFailureList {
    std::mutex mutex;
    std::vector<std::string> files;
};
DecipherFailureList& FailureList() { return engine::Context::Current().Get<DecipherFailureList>(); }
}  // namespace

std::string Encryp::DecipherFailure(const std::string& file, std::string_view cause)
{
    auto& list = FailureList();
    {
        std::lock_guard lock(list.mutex);
        // A file that fails twice is listed twice.
        list.files.push_back(file);
    }
    // The message puts its own full stop after the cause, so one at the end of the cause is
    // dropped.
    if (!cause.empty() && cause.back() == '.') cause.remove_suffix(1);
    return "'" + file + "' does not decipher with the settings encryp_key (the password), aes_key (the IV) and " +
           "aes_key_vec (the salt): " + std::string(cause) +
           ". It was enciphered with other values; give the settings it was made with, or rebuild it with these.";
}

std::vector<std::string> Encryp::DecipherFailures()
{
    auto& list = FailureList();
    std::lock_guard lock(list.mutex);
    // The copy is made under the lock, so the caller can walk it while other threads report
    // failures.
    return list.files;
}
