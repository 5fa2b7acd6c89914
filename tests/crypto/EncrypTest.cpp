/*
 * Pins down how Encryp seals payloads in two forms, an XOR scramble under the key setting and
 * AES-256-CBC under a password, both marked by the same ten-byte header. The tests feed bytes
 * through one or both directions and compare the result with known bytes, the input or the
 * expected exception. The fixture writes the three settings again before each test, so a test may
 * overwrite them in the shared Config and puts one back only when its own later steps need it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CryptoSettings.h"
#include "crypto/Base64.h"
#include "crypto/Encryp.h"
#include "engine/core/Errors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes Of(const ByteArray& b) { return Bytes(b.begin(), b.end()); }

Bytes Random(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Gives the message of an engine::Exception, or a marker text that no expected message equals, so
// a call that wrongly succeeds fails the comparison. Other exception types pass through to the
// test framework.
template <class F>
std::string ErrorOf(F f)
{
    try {
        f();
    } catch (const engine::Exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

using Scrambling = CryptoTest;

TEST_F(Scrambling, EmptyPayloadIsJustTheHeaderAndBack)
{
    ByteArray out = Encryp::encryp(Bytes{});
    EXPECT_EQ(Of(out), Of("AESEncrypt"));
    EXPECT_TRUE(Encryp::decrypt(out).empty());
}

TEST_F(Scrambling, KeyRepeatsEverySixteenBytesAndRoundTrips)
{
    Bytes zeros(40, 0);
    ByteArray out = Encryp::encryp(zeros);
    // 10 header bytes plus 40 of payload. Forty is two whole keys and half a third, so the wraps
    // at 16 and 32 and a partial end are covered; payload byte 17, for example, meets key[1].
    ASSERT_EQ(out.size(), 50u);
    // XOR with zeros shows the key stream: the key, then the key again from byte 16.
    std::string key = kKey;
    for (std::size_t i = 0; i < zeros.size(); ++i) EXPECT_EQ(out[10 + i], static_cast<std::uint8_t>(key[i % 16])) << i;

    Bytes data = Random(1000, 7);
    // The header starts with 'A', so this byte keeps the random data from being taken as already
    // scrambled, which encryp would return unchanged and decrypt would then garble.
    data[0] = 'X';
    EXPECT_EQ(Of(Encryp::decrypt(Encryp::encryp(data))), data);
}

TEST_F(Scrambling, HeaderDecidesWhatIsScrambled)
{
    Bytes data = Of("some script text");
    ByteArray once = Encryp::encryp(data);
    EXPECT_EQ(Of(Encryp::encryp(once)), Of(once));  // no double scrambling
    EXPECT_EQ(Of(Encryp::decrypt(data)), data);     // plain data passes through
    Bytes headed = Of("AESEncrypt plain tail");
    EXPECT_EQ(Of(Encryp::encryp(headed)), headed);
}

TEST_F(Scrambling, RefusesAKeySettingThatIsNotSixteenAsciiCharacters)
{
    // Five characters, seventeen, and fourteen ASCII characters plus a two-byte UTF-8 letter. The
    // last is sixteen bytes long, so a check on the byte count alone would let it through.
    for (const char* bad : {"short", "0123456789abcdefg", "0123456789abcd\xc3\xa9"}) {
        engine::Config::Instance().Set("encryp_key", bad);
        EXPECT_THROW(Encryp::encryp(Of("x")), engine::ArgumentException) << bad;
        EXPECT_THROW(Encryp::decrypt(Of("AESEncryptx")), engine::ArgumentException) << bad;
    }
}

using Header = CryptoTest;

TEST_F(Header, DetectionAddAndRemove)
{
    struct Case {
        std::string data;
        bool has;
    } cases[] = {{"", false},
                 {"AESEncryp", false},
                 {"AESEncrypt", true},
                 {"AESEncrypt!!", true},
                 {"aesencrypt..", false},
                 {" AESEncrypt", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Encryp::ExsitHeader(Of(c.data)), c.has) << c.data;
        EXPECT_EQ(Encryp::IsEncrypXOR(Of(c.data)), c.has) << c.data;
    }
    EXPECT_EQ(Of(Encryp::AddHeader(Of("abc"))), Of("AESEncryptabc"));
    EXPECT_EQ(Of(Encryp::RemoveHeader(Of("AESEncryptabc"))), Of("abc"));
    EXPECT_TRUE(Encryp::RemoveHeader(Of("AESEncrypt")).empty());
    EXPECT_THROW(Encryp::RemoveHeader(Of("AESEnc")), engine::ArgumentException);
    EXPECT_EQ(Encryp::header, "AESEncrypt");
    EXPECT_EQ(Encryp::key(), kKey);
    // Going by the fixture's values, aes_key holds the Base64 IV and aes_key_vec the Base64 salt;
    // neither is the AES key, which is derived from the password.
    EXPECT_EQ(Encryp::aes_key(), kIv);
    EXPECT_EQ(Encryp::aes_key_vec(), kSalt);
}

using Aes = CryptoTest;

TEST_F(Aes, CiphertextLengthIsHeaderPlusPaddedBlocks)
{
    for (std::size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
        ByteArray out = Encryp::AESEncrypt(Random(n, 1), "pw");
        // The padding adds 1 to 16 bytes, so a full block gains another: 15 bytes give 10 + 16 =
        // 26, while 16 give 10 + 32 = 42.
        EXPECT_EQ(out.size(), 10 + 16 * (n / 16 + 1)) << n;
        EXPECT_TRUE(Encryp::ExsitHeader(out));
    }
}

TEST_F(Aes, MatchesAnIndependentAes256CbcWithTheDerivedKey)
{
    // Key: the published derivation of "PasswordGoesHere" over the salt setting.
    // Ciphertext: openssl enc -aes-256-cbc with that key and IV 00..0f.
    std::array<std::uint8_t, 32> key;
    // The salt is not an argument: DeriveKey takes it from the aes_key_vec setting, so this result
    // depends on the fixture's value.
    Encryp::DeriveKey("PasswordGoesHere", key);
    EXPECT_EQ(Bytes(key.begin(), key.end()),
              FromHex("12F2497EC3EB78B0EA32AABFD8B9515FBC800BEEB6316A4DDF4EA62518341488"));

    Bytes expected = Of("AESEncrypt");
    // Fixed bytes catch a change made alike to both directions, which a round trip would miss. The
    // 25-byte text pads to 32, the two blocks given here.
    Bytes cipher = FromHex("46ca5ec39b193327f362399ae5bcb6a5546191875810ac70f988f4b1c08f1230");
    expected.insert(expected.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(Of(Encryp::AESEncrypt(Of("The truck leaves at dawn."), "PasswordGoesHere")), expected);
    EXPECT_EQ(Of(Encryp::AESDecrypt(expected, "PasswordGoesHere")), Of("The truck leaves at dawn."));
}

TEST_F(Aes, RoundTripsEveryLengthAcrossBlockEdges)
{
    // Starts at 1 because empty data is refused; up to 70 the lengths cross the block edges at 16,
    // 32, 48 and 64.
    for (std::size_t n = 1; n <= 70; ++n) {
        Bytes data = Random(n, static_cast<unsigned>(n));
        data[0] = 0;  // never the header
        EXPECT_EQ(Of(Encryp::AESDecrypt(Encryp::AESEncrypt(data, "密码 pw"), "密码 pw")), data) << n;
    }
    Bytes big = Random(3 * 1024 * 1024 + 5, 3);
    EXPECT_EQ(Of(Encryp::AESDecrypt(Encryp::AESEncrypt(big, Encryp::key()), Encryp::key())), big);
}

TEST_F(Aes, TextFormsAreBase64OfTheByteForms)
{
    std::string text = "{\"msg\":\"你好, truck\"}";
    std::string b64 = Encryp::AESEncrypt(text, "pw");
    // The two calls can be compared because the same password, salt and IV give the same
    // ciphertext; nothing random goes in.
    EXPECT_EQ(Of(Base64Decode(b64)), Of(Encryp::AESEncrypt(Of(text), "pw")));
    EXPECT_EQ(Encryp::AESDecrypt(b64, "pw"), text);
    EXPECT_THROW(Encryp::AESDecrypt(std::string_view("not base64!"), "pw"), engine::FormatException);
    // Plain text (Base64 of bytes without the header) passes through too.
    EXPECT_EQ(Encryp::AESDecrypt(Base64Encode(Of("plain")), "pw"), "plain");
}

TEST_F(Aes, ChecksComeInTheirOrder)
{
    // Empty data is reported first, then an empty password, and only then does the header matter:
    // headed data for AESEncrypt and plain data for AESDecrypt would otherwise be returned
    // unchanged, yet both fail on the empty password.
    Bytes none;
    Bytes plain = Of("plain");
    Bytes headed = Of("AESEncrypt0123456789abcdef");
    struct Case {
        const char* what;
        std::string error;
        std::function<void()> call;
    } cases[] = {
        {"encrypt empty data, empty password", "明文不得为空", [&] { Encryp::AESEncrypt(none, ""); }},
        {"encrypt, empty password", "密钥不得为空", [&] { Encryp::AESEncrypt(plain, ""); }},
        {"encrypt headed data, empty password", "密钥不得为空", [&] { Encryp::AESEncrypt(headed, ""); }},
        {"decrypt empty data, empty password", "密文不得为空", [&] { Encryp::AESDecrypt(none, ""); }},
        {"decrypt empty data", "密文不得为空", [&] { Encryp::AESDecrypt(none, "pw"); }},
        {"decrypt plain data, empty password", "密钥不得为空", [&] { Encryp::AESDecrypt(plain, ""); }},
        {"decrypt empty text", "密文不得为空", [&] { Encryp::AESDecrypt(std::string_view(""), "pw"); }},
        {"encrypt empty text", "明文不得为空", [&] { Encryp::AESEncrypt(std::string_view(""), "pw"); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
        EXPECT_THROW(c.call(), engine::ArgumentException) << c.what;
    }
}

TEST_F(Aes, PassesThroughWhatItDoesNotOwn)
{
    Bytes plain = Of("-- a plain Lua script");
    EXPECT_EQ(Of(Encryp::AESDecrypt(plain, "pw")), plain);
    // Data that starts with the header is never encrypted again, even if it never was.
    Bytes fake = Of("AESEncrypt is just text here");
    EXPECT_EQ(Of(Encryp::AESEncrypt(fake, "pw")), fake);
}

TEST_F(Aes, BrokenCiphertextsRaiseTheCiphersError)
{
    Bytes x = Of("a secret");
    ByteArray good = Encryp::AESEncrypt(x, "right");
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes headerOnly = Of("AESEncrypt");
    ByteArray scrambled = Encryp::encryp(Random(32, 9));  // XOR form: 42 bytes, 32 after the header
    Bytes lastBlockFlipped = Of(good);
    // AES decrypts a block as a whole, so one changed ciphertext byte garbles the only block of
    // this 8-byte secret and its padding with it.
    lastBlockFlipped.back() ^= 0x5a;

    struct Case {
        const char* what;
        Bytes data;
        std::string password;
    } cases[] = {
        {"wrong password", Of(good), "wrong"},
        {"length not a multiple of 16", truncated, "right"},
        {"nothing after the header", headerOnly, "right"},
        {"scrambled payload", Of(scrambled), "right"},
        {"damaged padding", lastBlockFlipped, "right"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Encryp::AESDecrypt(c.data, c.password), engine::CryptographicException) << c.what;

    // A wrong IV or salt setting reads a one-block payload as garbage with broken padding.
    engine::Config::Instance().Set("aes_key", Base64Encode(Random(16, 4)));
    // CBC applies the IV to the first block alone. With a longer payload the padding would sit in
    // a later block and survive a wrong IV, so this check needs the short secret.
    EXPECT_THROW(Encryp::AESDecrypt(good, "right"), engine::CryptographicException);
    engine::Config::Instance().Set("aes_key", kIv);
    engine::Config::Instance().Set("aes_key_vec", Base64Encode(Random(16, 5)));
    EXPECT_THROW(Encryp::AESDecrypt(good, "right"), engine::CryptographicException);
}

TEST_F(Aes, KeysKeptForEarlierSettingsNeverServeNewOnes)
{
    // More (password, salt) pairs than the cipher keeps keys for, each used again after
    // the others: every payload must still open under its own pair only.
    Bytes plain = Of("cargo manifest");
    const std::string salts[] = {kSalt, Base64Encode(Random(16, 6))};
    struct Sealed {
        std::string password, salt;
        ByteArray cipher;
    };
    std::vector<Sealed> sealed;
    for (int i = 0; i < 12; ++i) {
        const std::string password = "pw" + std::to_string(i);
        const std::string& salt = salts[i % 2];
        engine::Config::Instance().Set("aes_key_vec", salt);
        sealed.push_back({password, salt, Encryp::AESEncrypt(plain, password)});
    }
    for (const auto& s : sealed) {
        engine::Config::Instance().Set("aes_key_vec", s.salt);
        EXPECT_EQ(Of(Encryp::AESDecrypt(s.cipher, s.password)), plain) << s.password;
        const std::string& other = s.salt == salts[0] ? salts[1] : salts[0];
        engine::Config::Instance().Set("aes_key_vec", other);
        // Another key reads garbage, which the padding check refuses nearly always.
        try {
            EXPECT_NE(Of(Encryp::AESDecrypt(s.cipher, s.password)), plain) << s.password;
        } catch (const engine::CryptographicException&) {
        }
    }
    // The same password over the other salt is another key.
    engine::Config::Instance().Set("aes_key_vec", salts[1]);
    // sealed[0] was made over salts[0], and text, password and IV are unchanged, so a difference
    // can only come from the derived key.
    EXPECT_NE(Of(sealed[0].cipher), Of(Encryp::AESEncrypt(plain, sealed[0].password)));
}

TEST_F(Aes, RefusesAnIvSettingThatIsNotSixteenBytes)
{
    // The twenty Base64 characters decode to 15 bytes, one short of the block size. Malformed text
    // surfaces as a CryptographicException here too, not as the decoder's FormatException.
    for (const char* bad : {"AAECAwQFBgcICQoLDA0O", "not base64", ""}) {
        engine::Config::Instance().Set("aes_key", bad);
        EXPECT_THROW(Encryp::AESEncrypt(Of("x"), "pw"), engine::CryptographicException) << bad;
        // The closing quote matters: it keeps a message about 'aes_key_vec' from matching.
        EXPECT_NE(ErrorOf([] { Encryp::AESDecrypt(Of("AESEncrypt0123456789abcdef"), "pw"); }).find("'aes_key'"),
                  std::string::npos);
    }
    engine::Config::Instance().Set("aes_key", kIv);
    engine::Config::Instance().Set("aes_key_vec", "%%%");
    EXPECT_THROW(Encryp::AESEncrypt(Of("x"), "pw"), engine::CryptographicException);
}
