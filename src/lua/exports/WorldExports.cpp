// The road world's speed data that the scripts read and write.
#include "driving/SpeedLimits.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportWorld()
{
    using script::Class;
    using script::Describe;
    // Their fields are the type registry's.
    Describe<SpeedLimit>("SpeedLimit", [](Class<SpeedLimit>& c) { c.Base<engine::Behaviour>(); });
    Describe<BrakeZone>("BrakeZone", [](Class<BrakeZone>& c) { c.Base<engine::Behaviour>(); });
    Describe<Limit>("Limit", [](Class<Limit>& c) { c.Base<engine::Behaviour>(); });
}

}  // namespace LuaFramework::exports
