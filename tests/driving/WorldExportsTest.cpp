// The speed data holders as the scripts reach them.
#include <gtest/gtest.h>

#include "TruckSupport.h"
#include "driving/SpeedLimits.h"
#include "lua/exports/Exports.h"
#include "script/LuaState.h"
#include "shell/Registration.h"

using namespace engine;

TEST(WorldExports, ScriptsReadAndWriteTheSpeedData)
{
    LuaFramework::RegisterAllTypes();
    script::LuaState lua;
    auto road = Entity::Create("road");
    auto limit = road->AddComponent<SpeedLimit>();
    auto zone = road->AddComponent<BrakeZone>();
    auto expressway = road->AddComponent<Limit>();
    lua.SetGlobal("limit", limit);
    lua.SetGlobal("zone", zone);
    lua.SetGlobal("expressway", expressway);
    // The defaults go into seen before the writes, so one script run covers both directions. The
    // pcall keeps the refused assignment from ending the script and leaves false in ok.
    lua.DoString(R"(
        seen = { limit.limit, zone.LimitSpeed, expressway.limit_speed, expressway.isExpressway,
                 limit.entity.name, IsInstanceOf(zone, Engine.Behaviour) }
        limit.limit = 120
        zone.LimitSpeed = 12.5
        expressway.limit_speed = 100
        expressway.isExpressway = false
        ok, err = pcall(function() limit.limit = "fast" end)
    )");
    // Lua lists count from 1: index 1 is limit.limit and index 6 the IsInstanceOf result.
    auto seen = lua.GetTable("seen");
    EXPECT_EQ(seen.Get<int>(1), 80);
    EXPECT_EQ(seen.Get<float>(2), 25);
    EXPECT_EQ(seen.Get<float>(3), 80);
    EXPECT_TRUE(seen.Get<bool>(4));
    // Read through the component's entity, so a script can get from a data holder to the object
    // that carries it.
    EXPECT_EQ(seen.Get<std::string>(5), "road");
    EXPECT_TRUE(seen.Get<bool>(6));
    EXPECT_EQ(limit->limit, 120);
    EXPECT_EQ(zone->LimitSpeed, 12.5f);
    EXPECT_EQ(expressway->limit_speed, 100);
    EXPECT_FALSE(expressway->isExpressway);
    EXPECT_FALSE(lua.GetGlobal<bool>("ok"));  // a text is no speed limit
    // The refused write came after the 120 and leaves it in place, rather than falling back to the
    // default 80.
    EXPECT_EQ(limit->limit, 120);
}
