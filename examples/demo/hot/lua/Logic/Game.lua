-- The game's entry after the scripts start; the session (Logic/Session) does the work.
-- The update adds a billboard by the road: "billboard.ab", which the updated "dep.all"
-- describes, loaded through the resource manager once the level is placed.
Game = { version = "hot-updated" }
require "Logic/Session"

function Game.OnLevel(truck)
    local at = truck.transform.position
    LuaFramework.LuaHelper.GetResManager():Load("Assets/Objects/Billboard.entity", function(info)
        if info == nil then
            print("demo: billboard missing")
            return
        end
        local go = info:Instantiate(Engine.Vector3.New(at.x + 12, 0, at.z + 20), Engine.Quaternion.identity, true)
        print("demo: billboard shown " .. go.name)
    end)
end
