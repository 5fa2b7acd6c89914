// truckcore: the player and the content tools in one program.
#include <iostream>
#include <map>

#include "Command.h"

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

}  // namespace truckcore

int main(int argc, char** argv)
{
    CLI::App app{"truckcore: the game's native core, player and content tools"};
    app.require_subcommand(1);
    std::map<std::string, std::function<int()>> actions;
    for (auto& cmd : truckcore::RegisteredCommands()) actions[cmd.name] = cmd.setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    for (auto* sub : app.get_subcommands()) {
        try {
            return actions.at(sub->get_name())();
        } catch (const std::exception& e) {
            std::cerr << "truckcore " << sub->get_name() << ": " << e.what() << '\n';
            return 1;
        }
    }
    return 0;
}
