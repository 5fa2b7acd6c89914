// truckcore pack: builds the game's bundle content from a folder described by a JSON file
// (see the README's "Content description"): the enciphered bundles with "dep.all", the
// plain ".kestra" bundles with their manifest bundle "StreamingAssets", and optionally the
// installed package.
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "ContentBuild.h"
#include "crypto/Encryp.h"
#include "pipeline/ContentPacker.h"

namespace truckcore {
namespace {

struct PackOptionsCli {
    std::string description;
    std::string out;
    std::string package;
    std::string form;
    std::string password;
    std::string settings;
    CLI::Option* passwordOption = nullptr;
};

int RunPack(const PackOptionsCli& o)
{
    LoadToolSettings(o.settings);
    const std::string password = o.passwordOption->count() ? o.password : Encryp::key();

    pipeline::PackOptions options = GamePackOptions(o.out, password);
    options.packagePath = o.package;
    if (!o.form.empty()) {
        options.forceForm = true;
        options.form = o.form == "binary" ? pipeline::DepForm::Binary : pipeline::DepForm::Text;
    }

    auto result = pipeline::ContentPacker::Pack(o.description, options);
    for (auto& f : result.files) std::cout << f << '\n';
    std::cout << result.records.size() << " bundle(s) in dep.all ("
              << (result.form == pipeline::DepForm::Text ? "text" : "binary") << " form)";
    if (!o.package.empty()) std::cout << ", package " << o.package << " with " << result.packageEntries << " entries";
    std::cout << '\n';
    return 0;
}

const CommandRegistration registration{
    "pack", [](CLI::App& app) -> std::function<int()> {
        auto o = std::make_shared<PackOptionsCli>();
        auto* cmd = app.add_subcommand("pack", "Build bundles, dep.all and the package from a content description");
        cmd->add_option("description", o->description, "The content description (JSON)")->required();
        cmd->add_option("--out", o->out, "The folder that receives the streaming assets")->required();
        cmd->add_option("--package", o->package, "Also write the installed package (a zip with assets/)");
        cmd->add_option("--dep-form", o->form, "Force the dep.all form")->check(CLI::IsMember({"text", "binary"}));
        o->passwordOption =
            cmd->add_option("--password", o->password, "The bundle password (default: the settings' encryp_key)");
        cmd->add_option("--settings", o->settings, "A settings file (JSON) with the cipher keys");
        return [o] { return RunPack(*o); };
    }};

}  // namespace
}  // namespace truckcore
