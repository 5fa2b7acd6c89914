/*
 * Builds the packer options through which content is enciphered under one password and hashed with
 * the game's own functions.
 */
#include "ContentBuild.h"

#include "bundles/HashUtil.h"
#include "crypto/Encryp.h"
#include "shell/Registration.h"

namespace truckcore {

pipeline::PackOptions GamePackOptions(const std::string& outDir, const std::string& password)
{
    // Templates are checked against the component types the game registers.
    LuaFramework::RegisterAllTypes();
    pipeline::PackOptions options;
    options.outDir = outDir;
    // Captures the password by value, because the packer calls this after GamePackOptions has
    // returned and its reference may be gone.
    options.encipher = [password](std::span<const unsigned char> plain) {
        auto e = Encryp::AESEncrypt(plain, password);
        return std::vector<unsigned char>(e.begin(), e.end());
    };
    options.sha1 = [](std::span<const unsigned char> bytes) { return Tarvo::ABSystem::HashUtil::Get(bytes); };
    return options;
}

}  // namespace truckcore
