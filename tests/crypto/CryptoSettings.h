#pragma once
#include <gtest/gtest.h>

#include "engine/io/Config.h"

// The cipher settings every crypto test runs with. The salt is the one of the published
// key-derivation outputs, so the AES key of "PasswordGoesHere" is known.
class CryptoTest : public ::testing::Test {
protected:
    static constexpr const char* kKey = "Kestra#Truck2024";
    static constexpr const char* kIv = "AAECAwQFBgcICQoLDA0ODw==";  // 00 01 .. 0f
    static constexpr const char* kSalt = "CQUFBQECAQI=";            // 09 05 05 05 01 02 01 02

    void SetUp() override
    {
        auto& c = engine::Config::Instance();
        c.Set("encryp_key", kKey);
        c.Set("aes_key", kIv);
        c.Set("aes_key_vec", kSalt);
    }
};
