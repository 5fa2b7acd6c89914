// Encryp: the payload forms, for scripts that scramble or encrypt their own data.
#include "crypto/Encryp.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportCrypto()
{
    using script::Overloads;
    using Span = std::span<const std::uint8_t>;
    script::Describe<Encryp>("Encryp", [](script::Class<Encryp>& c) {
        c.Constant("header", std::string(Encryp::header))
            .StaticProperty("key", &Encryp::key)
            .StaticProperty("aes_key", &Encryp::aes_key)
            .StaticProperty("aes_key_vec", &Encryp::aes_key_vec)
            .Static("IsEncrypXOR", &Encryp::IsEncrypXOR)
            .Static("encryp", &Encryp::encryp)
            .Static("decrypt", &Encryp::decrypt)
            .Static("AddHeader", &Encryp::AddHeader)
            .Static("RemoveHeader", &Encryp::RemoveHeader)
            .Static("ExsitHeader", &Encryp::ExsitHeader)
            // Lua strings carry both texts and bytes: the byte forms are the ones scripts
            // reach, the text forms (Base64) by their own names.
            .Static("AESEncrypt", [](Span b, std::string_view p) { return Encryp::AESEncrypt(b, p); })
            .Static("AESDecrypt", [](Span b, std::string_view p) { return Encryp::AESDecrypt(b, p); })
            .Static("AESEncryptText", [](std::string_view t, std::string_view p) { return Encryp::AESEncrypt(t, p); })
            .Static("AESDecryptText", [](std::string_view t, std::string_view p) { return Encryp::AESDecrypt(t, p); });
    });
}

}  // namespace LuaFramework::exports
