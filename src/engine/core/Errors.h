#pragma once
// Failure kinds of the class library the game was written against. Each carries the
// message text that callers (and scripts) see unchanged.
#include <stdexcept>
#include <string>

namespace engine {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#define ENGINE_EXCEPTION(Name)      \
    class Name : public Exception { \
    public:                         \
        using Exception::Exception; \
    };

ENGINE_EXCEPTION(FormatException)
ENGINE_EXCEPTION(OverflowException)
ENGINE_EXCEPTION(InvalidCastException)
ENGINE_EXCEPTION(InvalidOperationException)
ENGINE_EXCEPTION(NullReferenceException)
ENGINE_EXCEPTION(IOException)
ENGINE_EXCEPTION(CryptographicException)
ENGINE_EXCEPTION(ArgumentException)
ENGINE_EXCEPTION(NotSupportedException)

#undef ENGINE_EXCEPTION

}  // namespace engine
