// truckcore bundle ls: lists the assets of a bundle file in container order (the first is
// the main asset), deciphering the file first when it carries the cipher header.
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "ExitCodes.h"
#include "crypto/Encryp.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Errors.h"
#include "engine/io/AtomicFile.h"

namespace truckcore {
namespace {

// Parsed arguments of the listing. CLI11 writes into these fields through references, so the
// object has to outlive the parsing.
struct LsOptions {
    std::string file;
    std::string password;
    std::string settings;
    // Owned by the CLI app. Its count() tells whether a password was given, which decides between
    // `password` and the settings' key.
    CLI::Option* passwordOption = nullptr;
};

int RunLs(const LsOptions& o)
{
    // Comes before the deciphering, since Encryp::key() is the fallback password and a settings
    // file can supply it.
    LoadToolSettings(o.settings);
    std::vector<unsigned char> bytes = engine::ReadWholeFile(o.file);
    // Kept in a flag because `bytes` is overwritten with the plain data below, and the listing
    // still has to say that the file was deciphered.
    bool enciphered = Encryp::ExsitHeader(bytes);
    if (enciphered) {
        try {
            auto plain = Encryp::AESDecrypt(bytes, o.passwordOption->count() ? o.password : Encryp::key());
            bytes.assign(plain.begin(), plain.end());
        } catch (const std::exception& e) {
            std::cerr << "truckcore bundle ls: " << Encryp::DecipherFailure(o.file, e.what()) << '\n';
            return kExitBadInput;
        }
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    try {
        // Takes over the bytes, so nothing after this may use them. Only a FormatException is
        // turned into the bad-input exit code; other exceptions go on to the caller.
        bundle = engine::AssetBundle::Parse(std::move(bytes), o.file);
    } catch (const engine::FormatException& e) {
        std::cerr << "truckcore bundle ls: '" << o.file << "' is not a bundle: " << e.what() << '\n';
        return kExitBadInput;
    }
    // Printed only after a successful parse, so a rejected file leaves standard output empty.
    if (enciphered) std::cout << "# deciphered\n";
    for (auto& e : bundle->entries())
        std::cout << engine::AssetTypeName(e.type) << '\t' << e.size << '\t' << e.name << '\n';
    return 0;
}

const CommandRegistration bundleRegistration{
    "bundle", [](CLI::App& app) -> std::function<int()> {
        auto o = std::make_shared<LsOptions>();
        auto* cmd = app.add_subcommand("bundle", "Inspect bundle files");
        cmd->require_subcommand(1);
        auto* ls = cmd->add_subcommand("ls", "List a bundle's assets: kind, payload bytes, name");
        ls->add_option("file", o->file, "The bundle file")->required();
        o->passwordOption =
            ls->add_option("--password", o->password, "The bundle password (default: the settings' encryp_key)");
        ls->add_option("--settings", o->settings, "A settings file (JSON) with the cipher keys");
        // The action holds a shared pointer to the options, which keeps the fields bound above
        // alive until it runs.
        return [o] { return RunLs(*o); };
    }};

}  // namespace
}  // namespace truckcore
