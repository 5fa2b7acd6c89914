// truckcore: the player and the content tools in one program.
#include <iostream>
#include <map>

#include "Command.h"
#include "ExitCodes.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "shell/GameSettings.h"

namespace truckcore {

std::vector<RegisteredCommand>& RegisteredCommands()
{
    static std::vector<RegisteredCommand> commands;
    return commands;
}

CommandRegistration::CommandRegistration(std::string name, CommandSetup setup)
{
    RegisteredCommands().push_back({std::move(name), std::move(setup)});
}

void LoadToolSettings(const std::string& path)
{
    engine::Log::AddSink(std::make_shared<engine::ConsoleLogSink>());
    LuaFramework::GameSettings::Load(path);
}

ExitCode ExitCodeOf(const std::exception& e)
{
    if (auto* failure = dynamic_cast<const CommandFailure*>(&e)) return failure->code();
    // The class library's failures of reading: a file that is not there or does not read,
    // a format that does not parse, bytes that do not decipher, a value out of its range.
    if (dynamic_cast<const engine::IOException*>(&e) || dynamic_cast<const engine::FormatException*>(&e) ||
        dynamic_cast<const engine::CryptographicException*>(&e) || dynamic_cast<const engine::ArgumentException*>(&e) ||
        dynamic_cast<const engine::OverflowException*>(&e))
        return kExitBadInput;
    return kExitFailed;
}

}  // namespace truckcore

int main(int argc, char** argv)
{
    CLI::App app{"truckcore: the game's native core, player and content tools"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "truckcore " TRUCK_VERSION);
    std::map<std::string, std::function<int()>> actions;
    for (auto& cmd : truckcore::RegisteredCommands()) actions[cmd.name] = cmd.setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version exit 0; every fault of the command line exits 2.
        const int code = app.exit(e);
        return code == 0 ? truckcore::kExitDone : truckcore::kExitUsage;
    }
    for (auto* sub : app.get_subcommands()) {
        try {
            return actions.at(sub->get_name())();
        } catch (const std::exception& e) {
            std::cerr << "truckcore " << sub->get_name() << ": " << e.what() << '\n';
            return truckcore::ExitCodeOf(e);
        }
    }
    return truckcore::kExitDone;
}
