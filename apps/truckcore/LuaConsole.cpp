#include "LuaConsole.h"

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "LuaChunk.h"

namespace truckcore {

// Shared with the reading thread, which may outlive the console: it waits on the
// terminal and ends with the program.
struct LuaConsole::Lines {
    std::mutex mutex;
    std::deque<std::string> typed;
    bool ended = false;
};

LuaConsole::LuaConsole() : lines_(std::make_shared<Lines>())
{
    std::cout << "truckcore console: Lua runs between frames; an expression prints its value; end the input "
                 "(Ctrl-D) to end the run"
              << std::endl;
    std::thread([lines = lines_] {
        for (std::string line; std::getline(std::cin, line);) {
            std::lock_guard lock(lines->mutex);
            lines->typed.push_back(std::move(line));
        }
        std::lock_guard lock(lines->mutex);
        lines->ended = true;
    }).detach();
}

void LuaConsole::RunTyped()
{
    std::deque<std::string> typed;
    {
        std::lock_guard lock(lines_->mutex);
        typed.swap(lines_->typed);
    }
    for (auto& line : typed) {
        pending_ += line + "\n";
        auto result = RunLuaChunk(pending_, "console", true);
        // A chunk that ends too early is one still being typed.
        if (!result.ok && result.text.find("'<eof>'") != std::string::npos) continue;
        pending_.clear();
        if (!result.ok)
            std::cerr << "error: " << result.text << std::endl;
        else if (!result.text.empty())
            std::cout << "= " << result.text << std::endl;
    }
}

bool LuaConsole::ended() const
{
    std::lock_guard lock(lines_->mutex);
    return lines_->ended && lines_->typed.empty();
}

}  // namespace truckcore
