// Arbitrary bytes as what the game server sends, from the receive path's cutting to the
// scripts' Network.OnSocket: every message cut is handed to the scripts once, in order,
// a frame at a time within the frame's share, and the scripts' reads of a buffer end in
// a value or a Lua error.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "lua/LuaManager.h"
#include "shell/Registration.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/services/NetworkManager.h"
#include "shell/services/SocketClient.h"
#include "shell/services/SocketCommand.h"

using namespace LuaFramework;

namespace {
const char* kScript = R"(
Network = { count = 0, last = -1 }
local readers = { "ReadByte", "ReadShort", "ReadInt", "ReadLong", "ReadFloat", "ReadDouble", "ReadString",
                  "ReadBytes", "ReadBuffer" }
function Network.OnSocket(code, buffer)
    Network.count = Network.count + 1
    local k = code
    pcall(function()
        for i = 1, 12 do
            buffer[readers[k % #readers + 1]](buffer)
            k = k + i
        end
    end)
end
)";

script::LuaState& Game()
{
    static script::LuaState* state = [] {
        RegisterAllTypes();
        auto& facade = AppFacade::Instance();
        facade.RegisterCommand(NotiConst::DISPATCH_MESSAGE, CommandType::Of<SocketCommand>());
        engine::Entity::Create("GameManager");
        auto lua = facade.AddManager<LuaManager>(ManagerName::Lua);
        facade.AddManager<NetworkManager>(ManagerName::Network);
        lua->luaState()->DoString(kScript);
        return lua->luaState();
    }();
    return *state;
}
}  // namespace

// The game is made before the first input: what its Lua state holds lives in memory the
// leak checker does not scan, so it must not count as an input's allocation.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& lua = Game();
    lua.DoString("Network.count = 0");
    FrameCutter cutter;
    CutFrames cutFrames;
    SocketClient::CutMessages(cutter, data, size, cutFrames);
    const std::size_t cut = cutFrames.lengths.size();
    NetworkManager::AddEvents(cutFrames);
    std::size_t frames = 0;
    while (NetworkManager::PendingEvents() > 0) {
        engine::World::Instance().Step(1.0f / 60);
        if (++frames > cut / NetworkManager::kEventsPerFrame + 2 + cut) std::abort();
    }
    if (lua.GetGlobal<double>("Network.count") != static_cast<double>(cut)) std::abort();
    lua.Collect();  // the input's buffers go with it
    return 0;
}
