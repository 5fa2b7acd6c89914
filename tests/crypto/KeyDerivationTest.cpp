/*
 * Checks the password-to-key derivation against stored outputs, and the Base64 codec in both
 * directions. Hex text from a JSON file becomes salt and expected bytes, DerivePasswordBytes fills
 * a buffer whose size sets how much is derived, and the two are compared. Nothing here sets up the
 * engine settings: password, salt and iteration count are passed in.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/PasswordDeriveBytes.h"
#include "engine/core/Errors.h"

namespace {

std::vector<std::uint8_t> HexBytes(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Only a view: the string must outlive the span, so do not keep one made from a temporary.
std::span<const std::uint8_t> BytesOf(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

nlohmann::json Vectors()
{
    std::ifstream in(std::string(TRUCK_SHARED_TESTDATA_DIR) + "/key-derivation.json");
    EXPECT_TRUE(in.good());
    return nlohmann::json::parse(in)["vectors"];
}

}  // namespace

TEST(KeyDerivation, MatchesTheClassLibrarysPublishedOutputs)
{
    auto vectors = Vectors();
    // Without the count, an emptied list would pass with nothing checked.
    ASSERT_EQ(vectors.size(), 4u);
    for (const auto& v : vectors) {
        std::string password = v["password"];
        auto salt = HexBytes(v["salt_hex"]);
        auto expected = HexBytes(v["expected_hex"]);
        int iterations = v["iterations"];
        SCOPED_TRACE(password + " / " + std::string(v["salt_hex"]) + " / " + std::to_string(iterations));

        std::vector<std::uint8_t> out(v["bytes"].get<std::size_t>());
        DerivePasswordBytes(BytesOf(password), salt, iterations, out);
        EXPECT_EQ(out, expected);

        // A single request for 32 bytes (the AES key) is the first 32 of the 40.
        std::vector<std::uint8_t> key(32);
        DerivePasswordBytes(BytesOf(password), salt, iterations, key);
        EXPECT_EQ(key, std::vector<std::uint8_t>(expected.begin(), expected.begin() + 32));
    }
}

TEST(KeyDerivation, LongerRequestsKeepThePrefixAndRefuseNoIterations)
{
    std::string password = "PasswordGoesHere";
    auto salt = HexBytes("0905050501020102");
    // The output comes in 20-byte blocks: 230 bytes are eleven whole ones, which the loops below
    // compare pairwise, and half of a twelfth.
    std::vector<std::uint8_t> shorter(40), longer(230);  // past block 10: two-digit counters
    DerivePasswordBytes(BytesOf(password), salt, 100, shorter);
    DerivePasswordBytes(BytesOf(password), salt, 100, longer);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
    // Every block is a different hash.
    for (std::size_t a = 0; a + 20 <= longer.size(); a += 20)
        for (std::size_t b = a + 20; b + 20 <= longer.size(); b += 20)
            EXPECT_FALSE(std::equal(longer.begin() + a, longer.begin() + a + 20, longer.begin() + b)) << a << " " << b;

    std::vector<std::uint8_t> out(20);
    EXPECT_THROW(DerivePasswordBytes(BytesOf(password), salt, 0, out), engine::ArgumentException);
}

TEST(Base64, RoundTripsAndRefusesMalformedText)
{
    using namespace std::string_literals;
    // "foob" is one full group, Zm9v, and a lone byte that needs two padding signs. The s suffix
    // keeps the zero byte in the last case.
    struct Case {
        std::string plain, text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\x00"s, "//4A"}};
    for (const auto& c : cases) {
        const std::string& plain = c.plain;
        EXPECT_EQ(Base64Encode(BytesOf(plain)), c.text);
        ByteArray back = Base64Decode(c.text);
        EXPECT_EQ(std::string(back.begin(), back.end()), plain) << c.text;
    }
    ByteArray spaced = Base64Decode(" Zm9v\r\nYg==\t");
    EXPECT_EQ(std::string(spaced.begin(), spaced.end()), "foob");

    // Wrong lengths, a foreign character, and padding that is too long, too early or followed by
    // more text; "Zg==Zg==" has a valid length and fails on that last point.
    for (const char* bad : {"Zm9", "Zm9v!", "Z===", "=Zm9", "Zm=v", "Zm9vYg=", "Zg==Zg=="}) {
        EXPECT_THROW(Base64Decode(bad), engine::FormatException) << bad;
    }
}
