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

// The settings of a content tool: the defaults, then the file (when one is given), its
// warnings on standard error.
void LoadToolSettings(const std::string& path);

}  // namespace truckcore
