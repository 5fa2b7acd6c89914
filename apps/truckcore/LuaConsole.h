#pragma once
// `truckcore play --console`: Lua typed on standard input runs in the game between
// frames. An expression prints its value ("= ..."), a statement runs; a chunk left open
// (a function not yet ended) waits for the lines that end it. The end of the input ends
// the run.
#include <memory>
#include <string>

namespace truckcore {

class LuaConsole {
public:
    // Starts reading standard input on a thread of its own.
    LuaConsole();
    // Runs what has been typed since the last call; the results on standard output, the
    // errors on standard error.
    void RunTyped();
    // The input has ended.
    bool ended() const;

private:
    struct Lines;
    std::shared_ptr<Lines> lines_;
    std::string pending_;  // an open chunk's lines so far
};

}  // namespace truckcore
