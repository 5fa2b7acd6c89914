#pragma once
// Subcommands of truckcore register themselves: each command's source file defines a
// static CommandRegistration, and main() sets them all up.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace truckcore {

// Sets up a subcommand on the app and returns the action that runs it (its exit code).
using CommandSetup = std::function<std::function<int()>(CLI::App& app)>;

struct CommandRegistration {
    CommandRegistration(std::string name, CommandSetup setup);
};

struct RegisteredCommand {
    std::string name;
    CommandSetup setup;
};
std::vector<RegisteredCommand>& RegisteredCommands();

}  // namespace truckcore
