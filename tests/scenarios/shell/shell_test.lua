-- The application shell as the scripts see it after the real start: the facade with its
-- manager registry and message bus, the managers' common bases, the application constants
-- and resource versions, and the game manager's bootstrap, run again by a script.
local LF = LuaFramework
local facade = LF.AppFacade.Instance

describe("the facade", function()
    it("holds every manager under its registry name, as its own class", function()
        local classes = {
            Lua = LF.LuaManager, Game = LF.GameManager, Timer = LF.TimerManager, Sound = LF.SoundManager,
            Panel = LF.PanelManager, Network = LF.NetworkManager, Resource = LF.ResourceManager,
            Thread = LF.ThreadManager, ObjectPool = LF.ObjectPoolManager,
        }
        for field, class in pairs(classes) do
            local manager = facade:GetManager(LF.ManagerName[field])
            assert.is_true(IsInstanceOf(manager, class), field)
            assert.is_true(IsInstanceOf(manager, LF.Manager), field)
            assert.is_true(IsInstanceOf(manager, LF.Base), field)
            assert.is_false(IsInstanceOf(manager, LF.View), field)
            assert.are.equal(facade.AppGameManager, manager.entity, field)
        end
        assert.are.equal("TimeManager", LF.ManagerName.Timer)
        assert.is_nil(facade:GetManager("TimerManager"))
        assert.are.equal("GameManager", facade.AppGameManager.name)
        assert.is_true(facade.IsInstance)
    end)

    it("lets every manager reach the others through its base", function()
        local game = facade:GetManager(LF.ManagerName.Game)
        assert.are.equal(facade, game.facade)
        assert.are.equal(LF.LuaManager.Instance, game.LuaManager)
        assert.are.equal(facade:GetManager("ResourceManager"), game.ResManager)
        assert.are.equal(facade:GetManager("NetworkManager"), game.NetManager)
        assert.are.equal(facade:GetManager("SoundManager"), game.SoundManager)
        assert.are.equal(facade:GetManager("TimeManager"), game.TimerManager)
        assert.are.equal(facade:GetManager("ThreadManager"), game.ThreadManager)
        assert.are.equal(facade:GetManager("ObjectPoolManager"), game.ObjPoolManager)
    end)

    it("adds a script's manager once and removes it with its component", function()
        local holder = Engine.Entity.New("Holder")
        local first = holder:AddComponent("BaseBehaviour")
        local second = holder:AddComponent("BaseBehaviour")
        facade:AddManager("ScenarioManager", first)
        facade:AddManager("ScenarioManager", second) -- the first registration wins
        assert.are.equal(first, facade:GetManager("ScenarioManager"))
        facade:RemoveManager("ScenarioManager")
        assert.is_nil(facade:GetManager("ScenarioManager"))
        assert.is_true(IsNull(first))
        assert.is_false(IsNull(second))
    end)

    it("has run its start-up once and keeps the socket command", function()
        assert.is_false(facade:HasCommand(LF.NotiConst.START_UP))
        assert.is_true(facade:HasCommand(LF.NotiConst.DISPATCH_MESSAGE))
        assert.are.equal("StartUp", LF.NotiConst.START_UP)
        assert.are.equal("UpdateMessage", LF.NotiConst.UPDATE_MESSAGE)
        -- A socket message without a body reaches no script.
        local reached = false
        Network = { OnSocket = function() reached = true end }
        facade:SendMessageCommand(LF.NotiConst.DISPATCH_MESSAGE)
        assert.is_false(reached)
        -- Nothing listens for a name nobody registered, and that is no error.
        facade:SendMessageCommand("NobodyListens", 3)
        facade:RemoveMultiCommand({ "NobodyListens" })
        facade:RemoveCommand("NobodyListens")
    end)

    it("writes messages in their text form, and a view takes any", function()
        local message = LF.Message.New("Ping")
        assert.are.equal("Notification Name: Ping\nBody:null\nType:null", message:ToString())
        assert.is_true(IsInstanceOf(message, LF.IMessage))
        assert.are.equal("Ping", message.Name)
        assert.is_nil(message.Body)
        -- A view takes any message; the base view does nothing with it.
        local view = Engine.Entity.New("Viewer"):AddComponent("UIBehaviour")
        assert.is_true(IsInstanceOf(view, LF.View))
        assert.is_true(IsInstanceOf(view, LF.Base))
        view:OnMessage(message)
    end)
end)

describe("the application constants", function()
    local C = LF.AppConst

    it("name the game's files, folders and servers", function()
        assert.are.equal("LuaFramework", C.AppName)
        assert.are.equal(".kestra", C.ExtName)
        assert.are.equal("lua/lua.kestra", C.LuaPackage)
        assert.are.equal(".bytes", C.LuaPrefix)
        assert.are.equal("StreamingAssets", C.AssetDir)
        assert.are.equal("1.0.0.0", C.ResourceVersion)
        assert.are.equal("http://" .. C.WebIP .. ":" .. C.HotPort .. "/gameUpdate", C.HotUrl)
        assert.are.equal("http://" .. C.WebIP .. ":" .. C.WebPort .. "/truck/", C.WebUrl)
        assert.are.equal("http://" .. C.WebIP .. ":" .. C.HotPort, C.HttpURL)
        assert.are.equal(Engine.Application.dataPath .. "/LuaFramework", C.FrameworkRoot)
        assert.are.equal(1, C.siteId)
        assert.matches("^127%.0%.0%.%d+$", C.WebIP)
    end)

    it("keep what scripts set and refuse what they may not", function()
        C.SocketAddress = "127.0.0.1"
        C.SocketPort = 9000
        C.UserId = "player-7"
        assert.are.equal("127.0.0.1", C.SocketAddress)
        assert.are.equal(9000, C.SocketPort)
        assert.are.equal("player-7", C.UserId)
        assert.has_error(function() C.AppName = "Other" end)
        assert.are.equal("LuaFramework", C.AppName)
    end)

    it("compare resource versions field by field", function()
        assert.is_true(C.IsNewVersion("1.0.0.5", "1.1.0.0"))
        assert.is_true(C.IsNewVersion("1.1.0.0", "1.0.0.5"))
        assert.is_false(C.IsNewVersion("1.0.0.0", "1.0.0.0"))
        assert.is_true(C.IsNewVersion(5, 6))
        assert.is_false(C.IsNewVersion(5, 5))
        local v = C.ResVersion.New("3.2.1")
        assert.are.equal("3.2.1.1", v:ToString())
        assert.are.equal("3.2.1.2", v:NextVersion())
        assert.are.equal("1.0.0.0", tostring(C.ResVersion.New("1.0")))
        assert.is_true(C.ResVersion.New("1.0.0.0") < C.ResVersion.New(1, 0, 0, 1))
        assert.has_error(function() C.ResVersion.New("1.x.0.0") end)
    end)
end)

describe("the game manager", function()
    local game = LF.LuaHelper.GetGameManager()

    it("has started the scripts once, after the hot update brought its script", function()
        assert.is_true(LF.GameManager.initialize)
        assert.are.equal(1, Game.starts)
        assert.are.equal("the hot update", require("Logic/Hot").from)
        local list = LF.Util.GetFileText(LF.Util.DataPath .. "files.txt")
        assert.matches("lua/Logic/Hot.lua|", list, 1, true)
    end)

    it("writes the version record with the installed version code", function()
        local path = LF.Util.DataPath .. "scenario/version.bin"
        LF.GameManager.BuildVersionInfo(path)
        assert.are.equal(SDKBridge.BundleVersion() .. "\n", LF.Util.GetFileText(path))
    end)

    it("runs the version check again for a script, reporting its progress and starting the game anew", function()
        local progress = {}
        game:setFunction(function(key, body, process) progress[#progress + 1] = { key, body, process } end)
        local check = game:CheckVersion()
        assert.is_true(IsInstanceOf(check, Engine.RoutineOperation))
        coroutine.www(check)
        assert.is_true(check.isDone)
        assert.are.same({ "zip_file", "检测版本信息(不消耗任何流量):>version.bin", 0 }, progress[1])
        -- The check hands on to the hot update, which starts the scripts again.
        local waited = 0
        while Game.starts == nil and waited < 600 do
            coroutine.step(1)
            waited = waited + 1
        end
        while (Game.starts or 0) < 2 and waited < 600 do
            coroutine.step(1)
            waited = waited + 1
        end
        assert.are.equal(2, Game.starts)
        game:setFunction(nil)
    end)
end)
