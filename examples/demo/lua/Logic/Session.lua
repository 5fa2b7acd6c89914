-- The game's session: connects the socket, places the level, runs the lap timer with its
-- horn and music switch, and shows a reward ad at the first stop.
-- The generator writes the game server's address here; its port is the setting game_port.
local GAME_SERVER = "@GAME_SERVER@"

local function lapTimer()
    local lap = 0
    while true do
        coroutine.wait(10)
        lap = lap + 1
        print("demo: timer " .. lap * 10 .. "s")
        Network.Ping(lap)
        Sound.Lap()
        if lap == 3 then
            print("demo: stop reached, reward ad")
            SDKManage.Instance:ShowRewardAd()
        end
    end
end

function Game.quadTreeShow(obj, parent) World.Show(obj, parent) end
function Game.quadTreeOnShow(obj) World.OnShow(obj) end
function Game.quadTreeOnHide(obj) World.OnHide(obj) end

-- Asked by the player for its report: the scripts' own counts, as a JSON object.
function Game.Report()
    local c = World and World.counts or {}
    c.socketReceived = Network.received
    return cjson.encode(c)
end

function Game.OnInitOK()
    print("demo: Game.OnInitOK " .. Game.version)
    require "Network"
    cjson = require "cjson"
    require "Logic/Panels"
    require "Logic/World"
    require "Logic/Truck"
    require "Logic/Sound"
    require "Logic/Level"
    Panels.Loading()
    local ads = SDKManage.Instance
    ads:SetShowRewardCallBack(function(code) print("demo: reward ad " .. code) end)
    ads:LoadRewardAd("demo-android", "demo-ios", false)
    Network.Connect(GAME_SERVER, LuaFramework.AppConst.GamePort)
    Sound.Load()
    Level.Load(function(world, stream, truck)
        print("demo: world with " .. #stream.loadObjects .. " objects")
        truck:GetComponent("GameBehaviour"):AddLuaFunc(Truck)
        Panels.Hud()
        if Game.OnLevel then Game.OnLevel(truck) end
    end)
    coroutine.start(lapTimer)
end
