-- The game's entry after the scripts start: connects the socket, runs the lap timer and
-- shows a reward ad at the first stop.
-- The generator writes the game server's address here; its port is the setting game_port.
local GAME_SERVER = "@GAME_SERVER@"

Game = { version = "hot-updated" }

local function lapTimer()
    local lap = 0
    while true do
        coroutine.wait(10)
        lap = lap + 1
        print("demo: timer " .. lap * 10 .. "s")
        Network.Ping(lap)
        if lap == 3 then
            print("demo: stop reached, reward ad")
            SDKManage.Instance:ShowRewardAd()
        end
    end
end

-- The scene's components, handed over once the world is placed.
function Game.OnWorld(data, stream, detector, truck)
    require "Logic/World"
    require "Logic/Truck"
    stream.detector = detector
    stream:SetObject(data:GetBounds(), data:GetSceneObjects())
    print("demo: world with " .. #stream.loadObjects .. " objects")
    truck:AddLuaFunc(Truck)
    Panels.Hud()
end

function Game.quadTreeShow(obj, parent) World.Show(obj, parent) end
function Game.quadTreeOnShow(obj) World.OnShow(obj) end
function Game.quadTreeOnHide(obj) World.OnHide(obj) end

-- Called by the player at the end: the scripts' own counts, as one JSON line.
function Game.Report()
    local c = World and World.counts or {}
    c.socketReceived = Network.received
    print("demo: counts " .. cjson.encode(c))
end

function Game.OnInitOK()
    print("demo: Game.OnInitOK " .. Game.version)
    require "Network"
    cjson = require "cjson"
    require "Logic/Panels"
    Panels.Loading()
    local ads = SDKManage.Instance
    ads:SetShowRewardCallBack(function(code) print("demo: reward ad " .. code) end)
    ads:LoadRewardAd("demo-android", "demo-ios", false)
    Network.Connect(GAME_SERVER, LuaFramework.AppConst.GamePort)
    coroutine.start(lapTimer)
end
