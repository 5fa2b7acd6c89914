// truckcore crypt: scrambles, unscrambles, encrypts and decrypts payload files the way the
// game reads them, for content authors preparing scripts and bundles.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "crypto/Encryp.h"
#include "engine/core/Errors.h"
#include "engine/io/AtomicFile.h"

namespace truckcore {
namespace {

// Bound by reference to the command line options, then read by RunCrypt; the action returned at
// registration keeps it alive.
struct CryptOptions {
    std::string mode;
    std::string in;
    std::string out;
    std::string password;
    std::string settings;
    CLI::Option* passwordOption = nullptr;
};

// Converts the whole input in memory and writes only at the end, so a failed conversion leaves the
// output file untouched and `in` and `out` may name the same file.
int RunCrypt(const CryptOptions& o)
{
    LoadToolSettings(o.settings);

    std::vector<std::uint8_t> input = engine::ReadWholeFile(o.in);
    // Tested on the input, before conversion, because the notes below are about what was passed in
    // and not what came out.
    bool headed = Encryp::ExsitHeader(input);
    bool encoding = o.mode == "xor-encode" || o.mode == "aes-encrypt";
    ByteArray output;
    if (o.mode == "xor-encode") {
        output = Encryp::encryp(input);
    } else if (o.mode == "xor-decode") {
        output = Encryp::decrypt(input);
    } else {
        // The option check at registration admits four modes, so only aes-encrypt and aes-decrypt
        // get here. The settings are already loaded, as the fallback key needs.
        std::string password = o.passwordOption->count() ? o.password : Encryp::key();
        try {
            output =
                o.mode == "aes-encrypt" ? Encryp::AESEncrypt(input, password) : Encryp::AESDecrypt(input, password);
        } catch (const engine::CryptographicException& e) {
            // Rethrown as the same type, now with a message that names the input file; the write
            // below is skipped.
            throw engine::CryptographicException(Encryp::DecipherFailure(o.in, e.what()));
        }
    }
    // Both forms pass some inputs through unchanged; say so, as it is rarely what was meant.
    if (encoding && headed)
        std::cerr << "truckcore crypt: the input already starts with \"AESEncrypt\"; copied unchanged\n";
    // Only a note on standard error: the copy is still written and the exit code stays 0.
    if (!encoding && !headed)
        std::cerr << "truckcore crypt: the input has no \"AESEncrypt\" header; copied unchanged\n";

    engine::WriteFileAtomically(o.out, std::span<const std::uint8_t>(output.data(), output.size()));
    return 0;
}

const CommandRegistration cryptRegistration{
    "crypt", [](CLI::App& app) -> std::function<int()> {
        auto o = std::make_shared<CryptOptions>();
        auto* cmd = app.add_subcommand("crypt", "Scramble, encrypt or decrypt a payload file as the game reads it");
        cmd->add_option("mode", o->mode, "xor-encode, xor-decode, aes-encrypt or aes-decrypt")
            ->required()
            ->check(CLI::IsMember({"xor-encode", "xor-decode", "aes-encrypt", "aes-decrypt"}));
        cmd->add_option("--in", o->in, "The file to read")->required();
        cmd->add_option("--out", o->out, "The file to write (replaced atomically)")->required();
        o->passwordOption =
            cmd->add_option("--password", o->password, "The AES password (default: the settings' encryp_key)");
        cmd->add_option("--settings", o->settings, "A settings file (JSON) with the cipher keys");
        // Copies the shared pointer, so the options live as long as the action does.
        return [o] { return RunCrypt(*o); };
    }};

}  // namespace
}  // namespace truckcore
