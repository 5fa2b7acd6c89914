-- The game's entry after the scripts start: connects the socket, runs the lap timer and
-- shows a reward ad at the first stop.
-- The generator writes the game server's address here.
local GAME_SERVER, GAME_PORT = "@GAME_SERVER@", 8019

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

function Game.OnInitOK()
    print("demo: Game.OnInitOK " .. Game.version)
    require "Network"
    local ads = SDKManage.Instance
    ads:SetShowRewardCallBack(function(code) print("demo: reward ad " .. code) end)
    ads:LoadRewardAd("demo-android", "demo-ios", false)
    Network.Connect(GAME_SERVER, GAME_PORT)
    coroutine.start(lapTimer)
end
