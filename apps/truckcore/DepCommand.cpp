// truckcore dep dump: prints a dependency file ("dep.all") as JSON, as the bundle manager's
// readers see it: the form and the records in the readers' iteration order.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "Command.h"
#include "ExitCodes.h"
#include "bundles/AssetBundleDataReader.h"
#include "engine/io/AtomicFile.h"

namespace truckcore {
namespace {

using Tarvo::ABSystem::DependencyFileForm;

// Prints JSON on standard output only when the whole file has been read; a wrong or damaged file
// gives a message on standard error and the bad-input code.
int RunDump(const std::string& path)
{
    std::istringstream stream(engine::ReadWholeTextFile(path));
    const auto form = Tarvo::ABSystem::DetectDependencyFileForm(stream);
    // Only these two forms go on to a reader. The test comes before MakeDependencyFileReader, so
    // an unrecognised form is reported here.
    if (form != DependencyFileForm::Text && form != DependencyFileForm::Binary) {
        std::cerr << "truckcore dep dump: '" << path << "' is not a dependency file (it must be longer than 4 bytes "
                  << "and start with ABDT or ABDB)\n";
        return kExitBadInput;
    }
    auto reader = Tarvo::ABSystem::MakeDependencyFileReader(form);
    try {
        // A throw part way leaves the records read so far in the reader, and their number in the
        // message hints at where the damage lies.
        reader->Read(stream);
    } catch (const std::exception& e) {
        std::cerr << "truckcore dep dump: '" << path << "' is damaged after " << reader->size()
                  << " record(s): " << e.what() << '\n';
        return kExitBadInput;
    }
    // The ordered variant keeps keys as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json out;
    out["form"] = form == DependencyFileForm::Text ? "text" : "binary";
    // Set explicitly, so that a file without records prints an empty list and not a missing key.
    out["bundles"] = nlohmann::ordered_json::array();
    for (auto& full : reader->fullNames()) {
        // The name comes from the reader's own list, which is why the result is used without a
        // null check.
        auto d = reader->GetAssetBundleInfo(full);
        nlohmann::ordered_json b;
        b["debugName"] = d->debugName;
        b["fullName"] = d->fullName;
        b["shortName"] = d->shortName;
        b["hash"] = d->hash;
        // Written as the enum's number, not as a name.
        b["compositeType"] = static_cast<int>(d->compositeType);
        b["dependencies"] = d->dependencies;
        out["bundles"].push_back(std::move(b));
    }
    // Text beyond ASCII is printed as it is, not escaped. The replace handler puts a replacement
    // character where a string is not valid UTF-8; the default handler would throw here, outside
    // the try block.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}

const CommandRegistration depRegistration{"dep", [](CLI::App& app) -> std::function<int()> {
                                              auto path = std::make_shared<std::string>();
                                              auto* cmd = app.add_subcommand(
                                                  "dep", "Inspect bundle dependency files (dep.all)");
                                              // A bare "dep" is a usage error: one subcommand has
                                              // to follow.
                                              cmd->require_subcommand(1);
                                              auto* dump = cmd->add_subcommand("dump", "Print a dep.all as JSON");
                                              dump->add_option("file", *path, "The dependency file")->required();
                                              // The captured pointer keeps the string that the
                                              // option writes to alive until the action runs.
                                              return [path] { return RunDump(*path); };
                                          }};

}  // namespace
}  // namespace truckcore
