#include "shell/core/ScriptHost.h"

#include <cstring>
#include <exception>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Log.h"

namespace LuaFramework {

namespace {
// One per engine context: the Lua manager of that context's game.
engine::PerContext<ScriptHost*> installed{nullptr};
ScriptHost*& Installed() { return installed.get(); }
}  // namespace

ScriptHost* ScriptHost::Current() { return Installed(); }

void ScriptHost::Install() { Installed() = this; }

void ScriptHost::Withdraw()
{
    if (Installed() == this) Installed() = nullptr;
}

script::Any ScriptHost::Call(std::string_view module, std::string_view func, std::span<const script::Any> args)
{
    ScriptHost* host = Installed();
    if (!host) return {};
    // Socket and behaviour events come through here many times a frame; their names fit
    // on the stack.
    char buffer[128];
    const std::size_t size = module.size() + 1 + func.size();
    if (size > sizeof buffer) return host->CallFunction(std::string(module) + "." + std::string(func), args);
    std::memcpy(buffer, module.data(), module.size());
    buffer[module.size()] = '.';
    std::memcpy(buffer + module.size() + 1, func.data(), func.size());
    return host->CallFunction(std::string_view(buffer, size), args);
}

void ScriptHost::CollectGarbage()
{
    ScriptHost* host = Installed();
    if (!host) return;
    try {
        host->LuaGC();
    } catch (const std::exception& e) {
        engine::Log::Warning(e.what());  // a closed state has nothing to collect
    }
}

}  // namespace LuaFramework
