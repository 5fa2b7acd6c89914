// truckcore pack: builds the game's bundle content from a folder described by a JSON file
// (docs/content.md): the enciphered bundles with "dep.all", the plain ".kestra" bundles with
// their manifest bundle "StreamingAssets", and optionally the installed package. With
// --hot, makes a hot-update folder with its "files.txt" from a content tree instead.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "ContentBuild.h"
#include "crypto/Encryp.h"
#include "lua/Util.h"
#include "pipeline/ContentPacker.h"
#include "pipeline/HotUpdateWriter.h"

namespace truckcore {
namespace {

struct PackOptionsCli {
    std::string input;
    std::string out;
    std::string package;
    std::string form;
    std::string password;
    std::string settings;
    std::string hot;
    std::string base;
    std::string newVersion = "1.0.0.1";
    CLI::Option* passwordOption = nullptr;
};

// The --hot form of the command: input is a content tree here, not a description. An empty base is
// passed on as it is, which by the option's help stands for the folder's own files.txt, if it has
// one.
int RunHot(const PackOptionsCli& o)
{
    pipeline::HotUpdateOptions options;
    options.treeDir = o.input;
    options.outDir = o.hot;
    options.basePath = o.base;
    options.newVersion = o.newVersion;
    // The writer gets its hash as a function. The bytes are copied into a string by their length,
    // so zero bytes inside a file are hashed like the others.
    options.md5 = [](std::span<const unsigned char> bytes) {
        return LuaFramework::Util::md5(std::string(bytes.begin(), bytes.end()));
    };
    auto result = pipeline::HotUpdateWriter::Write(options);
    for (auto& f : result.changed) std::cout << f << '\n';
    std::cout << result.changed.size() << " new or changed file(s), " << result.unchanged << " unchanged, listed in "
              << o.hot << "/files.txt\n";
    return 0;
}

// Builds the bundles, or hands over to RunHot. The file names go to standard output one a line,
// followed by a line of totals.
int RunPack(const PackOptionsCli& o)
{
    if (!o.hot.empty()) return RunHot(o);
    // Checked by hand, since --out cannot be marked as required: a --hot run does without it and
    // even excludes it.
    if (o.out.empty()) throw std::runtime_error("give --out DIR (or --hot DIR for a hot-update folder)");
    // Must come before Encryp::key() is read, because the settings file can bring the key that
    // serves as the default password.
    LoadToolSettings(o.settings);
    // Asks whether the option was given, not whether its text is empty, so an empty password given
    // on purpose is used and not replaced by the key.
    const std::string password = o.passwordOption->count() ? o.password : Encryp::key();

    pipeline::PackOptions options = GamePackOptions(o.out, password);
    options.packagePath = o.package;
    // Left out, the form is not forced, and the totals below name the one the packer reports in
    // result.form. The option's check admits just text and binary, so what is not binary is text.
    if (!o.form.empty()) {
        options.forceForm = true;
        options.form = o.form == "binary" ? pipeline::DepForm::Binary : pipeline::DepForm::Text;
    }

    auto result = pipeline::ContentPacker::Pack(o.input, options);
    for (auto& f : result.files) std::cout << f << '\n';
    std::cout << result.records.size() << " bundle(s) in dep.all ("
              << (result.form == pipeline::DepForm::Text ? "text" : "binary") << " form)";
    if (!o.package.empty()) std::cout << ", package " << o.package << " with " << result.packageEntries << " entries";
    std::cout << '\n';
    return 0;
}

const CommandRegistration packRegistration{
    "pack", [](CLI::App& app) -> std::function<int()> {
        auto o = std::make_shared<PackOptionsCli>();
        auto* cmd = app.add_subcommand("pack", "Build bundles, dep.all and the package from a content description");
        cmd->add_option("input", o->input, "The content description (JSON), or with --hot the content tree")
            ->required();
        auto* out = cmd->add_option("--out", o->out, "The folder that receives the streaming assets");
        auto* package =
            cmd->add_option("--package", o->package, "Also write the installed package (a zip with assets/)");
        auto* form =
            cmd->add_option("--dep-form", o->form, "Force the dep.all form")->check(CLI::IsMember({"text", "binary"}));
        // Kept so that RunPack can ask after parsing whether the option was given. The parser owns
        // the option, so it has to be alive still when the returned function runs.
        o->passwordOption =
            cmd->add_option("--password", o->password, "The bundle password (default: the settings' encryp_key)");
        cmd->add_option("--settings", o->settings, "A settings file (JSON) with the cipher keys");
        auto* hot =
            cmd->add_option("--hot", o->hot, "Write a hot-update folder: the content tree's files and their files.txt");
        // A hot-update folder and a full build are two different outputs, so mixing their options
        // is refused at parsing and RunPack can look at hot alone.
        hot->excludes(out)->excludes(package)->excludes(form);
        cmd->add_option("--base", o->base,
                        "With --hot: the files.txt the update builds on (default: the folder's own, if any)")
            ->needs(hot);
        cmd->add_option("--new-version", o->newVersion, "With --hot: the version of files the base does not list")
            ->needs(hot)
            ->capture_default_str();
        return [o] { return RunPack(*o); };
    }};

}  // namespace
}  // namespace truckcore
