// truckcore docs: writes the two generated references, docs/lua-api.md (the classes the
// scripts see) and docs/content.md (every key `pack` takes, and the component types
// templates name), from the program's own descriptions after the game's registration list.
// With --check, writes nothing and fails when a checked-in copy differs.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "engine/core/TypeRegistry.h"
#include "engine/io/AtomicFile.h"
#include "pipeline/ContentSchema.h"
#include "script/ApiReference.h"
#include "shell/Registration.h"

namespace truckcore {
namespace {

namespace fs = std::filesystem;

struct DocsOptions {
    std::string dir = "docs";
    bool check = false;
};

// The text of a file, or empty when there is none.
std::string Existing(const fs::path& p)
{
    try {
        return engine::ReadWholeTextFile(p.string());
    } catch (const engine::FileReadException&) {
        return {};
    }
}

int RunDocs(const DocsOptions& o)
{
    LuaFramework::RegisterAllTypes();
    const std::pair<std::string, std::string> docs[] = {
        {"lua-api.md", script::ApiReference()},
        {"content.md", pipeline::ContentReference(engine::TypeRegistry::Instance())},
    };
    int stale = 0;
    for (auto& [name, text] : docs) {
        const fs::path path = fs::path(o.dir) / name;
        if (!o.check) {
            fs::create_directories(o.dir);
            engine::WriteFileAtomically(path.string(), text);
            std::cout << path.string() << '\n';
        } else if (Existing(path) != text) {
            std::cerr << "truckcore docs: " << path.string() << " is out of date with the program; run `truckcore docs "
                      << o.dir << "` and commit it\n";
            ++stale;
        }
    }
    return stale ? 1 : 0;
}

const CommandRegistration docsRegistration{
    "docs", [](CLI::App& app) -> std::function<int()> {
        auto o = std::make_shared<DocsOptions>();
        auto* cmd = app.add_subcommand("docs", "Write the script API reference and the content description reference");
        cmd->add_option("dir", o->dir, "The folder of lua-api.md and content.md")->capture_default_str();
        cmd->add_flag("--check", o->check, "Write nothing; exit 1 when a file there is out of date");
        return [o] { return RunDocs(*o); };
    }};

}  // namespace
}  // namespace truckcore
