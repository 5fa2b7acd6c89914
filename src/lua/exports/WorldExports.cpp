// The road world's speed data that the scripts read and write.
#include "driving/SpeedLimits.h"
#include "lua/exports/Exports.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportWorld()
{
    using script::Class;
    using script::Describe;
    Describe<SpeedLimit>("SpeedLimit",
                         [](Class<SpeedLimit>& c) { c.Base<engine::Behaviour>().Field("limit", &SpeedLimit::limit); });
    Describe<BrakeZone>("BrakeZone", [](Class<BrakeZone>& c) {
        c.Base<engine::Behaviour>().Field("LimitSpeed", &BrakeZone::LimitSpeed);
    });
    Describe<Limit>("Limit", [](Class<Limit>& c) {
        c.Base<engine::Behaviour>()
            .Field("limit_speed", &Limit::limit_speed)
            .Field("isExpressway", &Limit::isExpressway);
    });
}

}  // namespace LuaFramework::exports
