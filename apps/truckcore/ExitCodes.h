#pragma once
// The exit codes of every truckcore command (the table of docs/commands.md): a script or a build
// that runs truckcore can tell a wrong command line from bad input and from a game that
// failed.
#include <stdexcept>
#include <string>

namespace truckcore {

enum ExitCode : int {
    kExitDone = 0,
    kExitFailed = 1,          // anything not listed below: a failure of the system itself
    kExitUsage = 2,           // the command line: an unknown option, a missing or bad value
    kExitBadInput = 3,        // a file given is missing, unreadable, of another format, damaged,
                              // does not decipher, or a folder holds what it must not
    kExitErrorsLogged = 4,    // play: the run logged errors (script errors among them)
    kExitStartFailed = 5,     // play: the start did not reach "Game"."OnInitOK"
    kExitTestsFailed = 6,     // test: a test failed or a test file did not run
    kExitCannotListen = 7,    // serve: an address or a port could not be listened on
    kExitNoRenderDevice = 8,  // play, test --render: no OpenGL device could be made
};

// A failure a command reports with its own exit code; main prints the message.
class CommandFailure : public std::runtime_error {
public:
    CommandFailure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

// The code of a failure that escaped a command: bad input for the failures of reading
// and understanding files, else a failure of the system.
ExitCode ExitCodeOf(const std::exception& e);

}  // namespace truckcore
