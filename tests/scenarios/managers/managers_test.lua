-- The managers that serve only the scripts, as a script gets them from the helper: the
-- timers, the pools of template copies, the download worker, the Lua manager itself, and
-- the script utilities.
local LF = LuaFramework
local H = LF.LuaHelper

describe("the helper", function()
    it("hands every manager out as its own class", function()
        local facade = LF.AppFacade.Instance
        local got = {
            { H.GetGameManager(), LF.GameManager, "Game" }, { H.GetNetManager(), LF.NetworkManager, "Network" },
            { H.GetObjectPoolManager(), LF.ObjectPoolManager, "ObjectPool" },
            { H.GetPanelManager(), LF.PanelManager, "Panel" }, { H.GetResManager(), LF.ResourceManager, "Resource" },
            { H.GetSoundManager(), LF.SoundManager, "Sound" }, { H.GetThreadManager(), LF.ThreadManager, "Thread" },
            { H.GetTimerManager(), LF.TimerManager, "Timer" },
        }
        for _, g in ipairs(got) do
            assert.is_true(IsInstanceOf(g[1], g[2]), g[3])
            assert.are.equal(facade:GetManager(LF.ManagerName[g[3]]), g[1], g[3])
        end
        assert.are.equal(LF.ByteBuffer, H.GetType("LuaFramework.ByteBuffer"))
    end)

    it("relays bytes and texts to a script's function", function()
        local got = {}
        H.OnCallLuaFunc("\1\2\0", function(bytes) got[#got + 1] = bytes end)
        H.OnJsonCallFunc('{"gear": 3}', function(text) got[#got + 1] = text end)
        assert.are.same({ "\1\2\0", '{"gear": 3}' }, got)
        H.OnCallLuaFunc("no one listens", nil)
    end)
end)

describe("the timer manager", function()
    local timers = H.GetTimerManager()

    it("keeps its interval and its entries' flags", function()
        assert.are.equal(1, timers.Interval)
        timers:StartTimer(0.25)
        assert.are.equal(0.25, timers.Interval)
        local target = Engine.Entity.New("Ticked")
        local info = LF.TimerInfo.New("Ticked", target)
        assert.are.equal("Ticked", info.className)
        assert.are.equal(target, info.target)
        timers:AddTimerEvent(info)
        timers:StopTimerEvent(info)
        assert.is_true(info.stop)
        timers:RemoveTimerEvent(info)
        assert.is_true(info.delete)
        timers:ResumeTimerEvent(info)
        assert.is_false(info.delete)
        assert.is_true(info.stop) -- resuming takes back a removal, not a stop
        -- An entry the manager does not hold is left alone.
        local stranger = LF.TimerInfo.New("Stranger", target)
        timers:StopTimerEvent(stranger)
        assert.is_false(stranger.stop)
        -- A scene object is no timer target: the runs (every 0.25 s) pass over it, its tick stays 0.
        info.stop = false
        coroutine.wait(0.6)
        assert.are.equal(0, info.tick)
        timers:StopTimer()
        timers:RemoveTimerEvent(info)
        timers:StartTimer(1)
    end)
end)

describe("the pool manager", function()
    local pools = H.GetObjectPoolManager()

    it("hands out copies of a template and takes them back", function()
        local template = Engine.Entity.New("Cone")
        template.tag = "Prop"
        local pool = pools:CreatePool("cones", 2, 2, template)
        assert.is_true(IsInstanceOf(pool, LF.TemplatePool))
        assert.are.equal(pool, pools:GetPool("cones"))
        assert.are.equal("cones", pool.poolName)
        assert.are.equal(2, pool.poolSize)
        assert.are.equal(2, pool.maxSize)
        assert.are.equal(2, pool.availableCount)
        local a, b = pools:Get("cones"), pools:Get("cones")
        assert.is_true(a.active and b.active)
        assert.are.equal("Prop", a.tag)
        assert.are_not.equal(template, a)
        assert.are.equal("ObjectPool", a.transform.parent.entity.name)
        assert.is_nil(pools:Get("cones")) -- it never grows
        pools:Release("cones", a)
        assert.is_false(a.active)
        assert.are.equal(1, pool.availableCount)
        assert.are.equal(a, pools:Get("cones"))
        assert.is_nil(pools:GetPool("nothing"))
    end)
end)

describe("the thread manager", function()
    it("downloads from the file server and reports on the main thread", function()
        local C = LF.AppConst
        local job = LF.ThreadEvent.New()
        job.Key = LF.NotiConst.UPDATE_DOWNLOAD
        local dst = LF.Util.DataPath .. "scenario/note.txt"
        job.evParams = { C.WebUrl .. "note.txt", dst }
        assert.are.same({ C.WebUrl .. "note.txt", dst }, job.evParams)
        local heard = {}
        H.GetThreadManager():AddEvent(job, function(notice)
            assert.is_true(IsInstanceOf(notice, LF.NotiData))
            heard[#heard + 1] = { notice.evName, notice.evParam }
        end)
        local frames = 0
        while (#heard == 0 or heard[#heard][1] ~= LF.NotiConst.UPDATE_DOWNLOAD) and frames < 600 do
            coroutine.step(1)
            frames = frames + 1
        end
        assert.are.same({ LF.NotiConst.UPDATE_DOWNLOAD, dst }, heard[#heard])
        assert.are.equal("a file on the resource server\n", LF.Util.GetFileText(dst))
    end)
end)

describe("the Lua manager", function()
    local lua = LF.LuaManager.Instance

    it("runs files and functions by name", function()
        assert.are.equal(lua, H.GetGameManager().LuaManager)
        assert.are.equal("the hot update", lua:DoLocalFile("Logic/Hot").from)
        assert.are.equal("the hot update", lua:RequireTable("Logic/Hot").from)
        -- A call by a dotted name; what the function returns stays in the script.
        ScenarioCalc = { Twice = function(x) ScenarioCalc.last = x * 2 return x * 2 end }
        assert.is_nil(lua:CallFunction("ScenarioCalc.Twice", { 7 }))
        assert.are.equal(14, ScenarioCalc.last)
        Game.starts = nil
        lua:DoFile("Logic/Game")
        assert.are.equal(0, Game.starts) -- the file ran again, a fresh table
        lua:LuaGC()
    end)
end)

describe("the script utilities", function()
    local U = LF.Util

    it("convert, compute and name", function()
        assert.are.equal(3, U.Int("3"))
        assert.are.equal(2.5, U.Float("2.5"))
        assert.are.equal(1234567890123, U.Long("1234567890123"))
        local r = U.Random(1, 3)
        assert.is_true(r >= 1 and r < 3 and r == math.floor(r))
        local f = U.Random(0.5, 0.75)
        assert.is_true(f >= 0.5 and f <= 0.75)
        -- The short way round, across 0.
        assert.near(0, U.LerpAngle(350, 10, 0.5) % 360, 1e-4)
        assert.are.equal("900150983cd24fb0d6963f7d28e17f72", U.md5("abc"))
        assert.are.equal(U.md5("a file on the resource server\n"), U.md5file(U.DataPath .. "note.txt"))
        assert.is_true(U.GetTime() > 0)
        assert.are.equal("string", type(U.Uid("scenario")))
        assert.are.equal(U.DataPath, U.persistentDataPath .. "luaframework/")
        assert.are.equal("string", type(U.AppContentPath()))
        assert.are.equal("string", type(U.Path))
        assert.are.equal("string", type(U.GetRelativePath()))
        assert.is_true(U.NetAvailable)
        assert.is_true(U.IsWifi)
        assert.is_true(U.CheckEnvironment())
        assert.are.equal("number", type(U.CheckRuntimeFile()))
        U.Log("scenario: util log")
        U.LogWarning("scenario: util warning")
        U.ClearMemory()
    end)

    it("find children and peers and call script functions", function()
        local root = Engine.Entity.New("Root")
        local a = Engine.Entity.New("A")
        local b = Engine.Entity.New("B")
        a.transform:SetParent(root.transform)
        b.transform:SetParent(root.transform)
        assert.are.equal(a, U.Child(root, "A"))
        assert.are.equal(a, U.Child(root.transform, "A"))
        assert.are.equal(b, U.Peer(a, "B"))
        assert.are.equal(b, U.Peer(a.transform, "B"))
        U.ClearChild(root.transform)
        assert.is_true(IsNull(a) and IsNull(b))
        coroutine.step(2)
        assert.are.equal(0, root.transform.childCount)
        local got = {}
        ScenarioModule = { Add = function(x, y) got[#got + 1] = x + y end, Hello = function() got[#got + 1] = "hi" end }
        U.CallMethod("ScenarioModule", "Add", { 2, 3 })
        U.CallMethod("ScenarioModule", "Hello")
        assert.are.same({ 5, "hi" }, got)
    end)

    it("describe an extraction step", function()
        local zip = LF.ZipData.New()
        zip.allCount = 4
        zip.count = 1
        zip.body = "lua.kestra"
        zip.finish = false
        assert.are.equal(4, zip.allCount)
        assert.are.equal("string", type(zip:ToString()))
    end)
end)
