// truckcore dep dump: prints a dependency file ("dep.all") as JSON, as the bundle manager's
// readers see it: the form and the records in the readers' iteration order.
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "Command.h"
#include "bundles/AssetBundleDataReader.h"
#include "engine/core/Errors.h"

namespace truckcore {
namespace {

using Tarvo::ABSystem::AssetBundleDataBinaryReader;
using Tarvo::ABSystem::AssetBundleDataReader;

int RunDump(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw engine::IOException("cannot read '" + path + "'");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The readers' own choice: past a byte-order mark, "ABDT" is text and "ABDB" binary.
    std::size_t at = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    std::string header = bytes.size() > 4 ? bytes.substr(at, 4) : std::string();
    std::unique_ptr<AssetBundleDataReader> reader;
    std::string form;
    if (header == "ABDT") {
        reader = std::make_unique<AssetBundleDataReader>();
        form = "text";
    } else if (header == "ABDB" && at == 0) {
        reader = std::make_unique<AssetBundleDataBinaryReader>();
        form = "binary";
    } else {
        std::cerr << "truckcore dep dump: '" << path << "' is not a dependency file (it must be longer than 4 bytes "
                  << "and start with ABDT or ABDB)\n";
        return 2;
    }
    std::istringstream stream(bytes);
    try {
        reader->Read(stream);
    } catch (const std::exception& e) {
        std::cerr << "truckcore dep dump: '" << path << "' is damaged after " << reader->size()
                  << " record(s): " << e.what() << '\n';
        return 3;
    }
    nlohmann::ordered_json out;
    out["form"] = form;
    out["bundles"] = nlohmann::ordered_json::array();
    for (auto& full : reader->fullNames()) {
        auto d = reader->GetAssetBundleInfo(full);
        nlohmann::ordered_json b;
        b["debugName"] = d->debugName;
        b["fullName"] = d->fullName;
        b["shortName"] = d->shortName;
        b["hash"] = d->hash;
        b["compositeType"] = static_cast<int>(d->compositeType);
        b["dependencies"] = d->dependencies;
        out["bundles"].push_back(std::move(b));
    }
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}

const CommandRegistration registration{"dep", [](CLI::App& app) -> std::function<int()> {
                                           auto path = std::make_shared<std::string>();
                                           auto* cmd =
                                               app.add_subcommand("dep", "Inspect bundle dependency files (dep.all)");
                                           cmd->require_subcommand(1);
                                           auto* dump = cmd->add_subcommand("dump", "Print a dep.all as JSON");
                                           dump->add_option("file", *path, "The dependency file")->required();
                                           return [path] { return RunDump(*path); };
                                       }};

}  // namespace
}  // namespace truckcore
