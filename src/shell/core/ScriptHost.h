#pragma once
// The seam through which the system calls its scripts without knowing the script runtime.
// The Lua manager installs itself as the host when it is created and withdraws when it is
// destroyed; with no host every call does nothing and answers null.
#include <span>
#include <string_view>

#include "script/Any.h"

namespace LuaFramework {

class ScriptHost {
public:
    // The installed host, or null.
    static ScriptHost* Current();

    // The script call by name: the global function "module.func" with the arguments in
    // order. A missing function is logged and skipped.
    static script::Any Call(std::string_view module, std::string_view func, std::span<const script::Any> args = {});
    static script::Any Call(std::string_view module, std::string_view func, std::initializer_list<script::Any> args)
    {
        return Call(module, func, std::span<const script::Any>(args.begin(), args.size()));
    }
    // Runs the script runtime's garbage collection.
    static void CollectGarbage();

protected:
    ~ScriptHost() = default;
    void Install();
    void Withdraw();

    virtual script::Any CallFunction(std::string_view dottedName, std::span<const script::Any> args) = 0;
    virtual void LuaGC() = 0;
};

}  // namespace LuaFramework
