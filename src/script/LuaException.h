#pragma once
// A Lua error seen from C++: the error's message and the stack traceback at the point
// where it was raised. what() is the message, a newline, then the traceback.
#include <string>

#include "engine/core/Errors.h"

namespace script {

class LuaException : public engine::Exception {
public:
    LuaException(std::string message, std::string traceback = "")
        : engine::Exception(traceback.empty() ? message : message + "\n" + traceback),
          message_(std::move(message)),
          traceback_(std::move(traceback))
    {
    }
    const std::string& message() const { return message_; }
    const std::string& traceback() const { return traceback_; }

private:
    std::string message_;
    std::string traceback_;
};

// A value from Lua that does not fit where C++ wants it (wrong type, out of range).
// Raised inside exported functions and turned into a Lua error naming the argument.
class ArgumentError : public engine::Exception {
public:
    ArgumentError(int index, std::string text) : engine::Exception(text), index_(index) {}
    int index() const { return index_; }

private:
    int index_;
};

}  // namespace script
