// truckcore sign: the detached Ed25519 signature of a hot update's resource list, which the
// game checks against the setting "update_public_key" before it takes the list.
#include <sys/stat.h>

#include <iostream>
#include <memory>

#include "Command.h"
#include "crypto/Base64.h"
#include "crypto/Ed25519.h"
#include "engine/io/AtomicFile.h"

namespace truckcore {
namespace {

// The paths key and newKey exclude each other on the command line, and the registration's callback
// sees to it that one of them is set before RunSign runs.
struct SignOptions {
    std::string key;
    std::string file;
    std::string newKey;
};

void PrintPublicKey(const std::string& pem)
{
    std::cout << "update_public_key: " << Base64Encode(Ed25519::PublicKeyOf(pem)) << std::endl;
}

// With newKey alone it makes a key, prints its public half and stops. With a file as well it goes
// on to sign with the key it has just written.
int RunSign(const SignOptions& o)
{
    if (!o.newKey.empty()) {
        const std::string pem = Ed25519::GenerateKeyPem();
        ::umask(077);  // a private key is its owner's alone, from its first byte on disk
        engine::WriteFileAtomically(o.newKey, pem);
        std::cerr << "truckcore sign: wrote the private key " << o.newKey << "\n";
        if (o.file.empty()) {
            PrintPublicKey(pem);
            return 0;
        }
    }
    // The key is read from disk in both cases, so the signature comes from what the file holds.
    const std::string pem = engine::ReadWholeTextFile(o.newKey.empty() ? o.key : o.newKey);
    const auto message = engine::ReadWholeFile(o.file);
    const auto signature = Ed25519::Sign(message, pem);
    engine::WriteFileAtomically(o.file + ".sig", std::span<const unsigned char>(signature.data(), signature.size()));
    std::cerr << "truckcore sign: wrote " << o.file << ".sig\n";
    // The public key goes to standard output and the progress lines to standard error, so a script
    // can capture the key alone.
    PrintPublicKey(pem);
    return 0;
}

const CommandRegistration signRegistration{
    "sign", [](CLI::App& app) -> std::function<int()> {
        // The options bind to its fields by reference and are filled after this lambda has
        // returned; the copies held by the callback and the runner keep it alive.
        auto o = std::make_shared<SignOptions>();
        auto* cmd = app.add_subcommand(
            "sign",
            "Sign a file (the hot update's files.txt) with an Ed25519 key: writes FILE.sig and prints the "
            "public key for the setting update_public_key");
        cmd->add_option("file", o->file, "The file to sign")->check(CLI::ExistingFile);
        auto* key = cmd->add_option("--key", o->key,
                                    "The private key (PEM, as openssl genpkey -algorithm ed25519 "
                                    "writes it)")
                        ->check(CLI::ExistingFile);
        auto* fresh = cmd->add_option("--new-key", o->newKey, "Make a new private key in this file (and sign with it)");
        key->excludes(fresh);
        cmd->callback([o] {
            // A new key may be made without signing anything, but --key is of use only with a file
            // to sign.
            if (o->newKey.empty() && (o->key.empty() || o->file.empty()))
                throw CLI::ValidationError("sign", "give --key FILE and the file to sign, or --new-key FILE");
        });
        return [o] { return RunSign(*o); };
    }};

}  // namespace
}  // namespace truckcore
