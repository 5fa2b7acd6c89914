-- The network as the scripts use it, against the real `truckcore serve` of the run: the
-- socket client through the network manager, with messages built and read in byte
-- buffers and the connection's events reaching "Network"."OnSocket" with their bodies;
-- HTTP through the client class and the engine's download request.
local LF = LuaFramework
local C = LF.AppConst

-- The game server's answers come when they come, not with the frames: waits up to about
-- five seconds of processor time, a few milliseconds a frame.
local function WaitFor(condition)
    for _ = 1, 1000 do
        if condition() then return true end
        local t = os.clock()
        while os.clock() - t < 0.005 do end
        coroutine.step(1)
    end
    return condition()
end

describe("the socket", function()
    it("connects to the game server, sends a buffer and hears the answer", function()
        local heard = {}
        Network = {
            OnSocket = function(code, buffer)
                heard[#heard + 1] = { code = code, buffer = buffer }
            end,
        }
        local net = LF.LuaHelper.GetNetManager()
        C.SocketAddress = C.WebIP
        C.SocketPort = C.GamePort
        net:SendConnect()
        assert.is_true(WaitFor(function() return #heard >= 1 end))
        assert.are.equal(101, heard[1].code) -- connected

        local out = LF.ByteBuffer.New()
        out:WriteShort(1001)
        out:WriteString("driver")
        net:SendMessage(out)
        assert.is_true(WaitFor(function() return #heard >= 2 end))
        local reply = heard[2]
        assert.are.equal(2001, reply.code)
        assert.is_true(IsInstanceOf(reply.buffer, LF.ByteBuffer))
        assert.are.equal("welcome driver", reply.buffer:ReadString())

        -- The manager's own event queue takes a script's event to the same place.
        LF.NetworkManager.AddEvent(104, LF.ByteBuffer.New())
        assert.is_true(WaitFor(function() return #heard >= 3 end))
        assert.are.equal(104, heard[3].code)
        net:Unload()
        net:OnInit()
        net:CallMethod("Start")
    end)
end)

describe("a byte buffer", function()
    it("reads back what was written, in order", function()
        local b = LF.ByteBuffer.New()
        b:WriteByte(7)
        b:WriteShort(65534) -- unsigned
        b:WriteInt(123456)
        b:WriteLong(1234567890123)
        b:WriteFloat(1.5)
        b:WriteDouble(2.25)
        b:WriteString("cab")
        b:WriteBytes("\0\1")
        b:WriteBuffer("raw")
        b:Flush()
        local r = LF.ByteBuffer.New(b:ToBytes())
        assert.are.equal(7, r:ReadByte())
        assert.are.equal(65534, r:ReadShort())
        assert.are.equal(123456, r:ReadInt())
        assert.are.equal(1234567890123, r:ReadLong())
        assert.are.equal(1.5, r:ReadFloat())
        assert.are.equal(2.25, r:ReadDouble())
        assert.are.equal("cab", r:ReadString())
        assert.are.equal("\0\1", r:ReadBytes())
        assert.are.equal("raw", r:ReadBuffer())
        r:Close()
        b:Close()
    end)
end)

describe("HTTP", function()
    it("gets a file and posts the update check", function()
        assert.are.equal("a file on the resource server\n", HttpClient.GetWebRequest(C.WebUrl .. "note.txt"))
        local answer = require("cjson").decode(HttpClient.PostWebRequest(C.HotUrl, '{"siteId":"1"}'))
        assert.are.equal(0, answer.code)
        assert.are.equal("1", answer.data)
        local client = HttpClient.New()
        assert.are.equal("string", type(HttpClient.PostWebRequestNCookie(C.HotUrl, "{}")))
        client:ResetCookie()
    end)

    it("downloads with the engine's request, for a coroutine to wait on", function()
        local request = Engine.WebRequest.New(C.WebUrl .. "note.txt")
        assert.are.equal(C.WebUrl .. "note.txt", request.url)
        coroutine.www(request)
        assert.is_true(request.isDone)
        assert.are.equal(200, request.responseCode)
        assert.are.equal(1, request.progress)
        assert.are.equal("a file on the resource server\n", request.text)
        assert.are.equal(request.text, request.bytes)
        local missing = Engine.WebRequest.Get(C.WebUrl .. "nothing.txt")
        coroutine.www(missing)
        assert.are.equal(404, missing.responseCode)
        assert.is_not_nil(missing.error)
        local aborted = Engine.WebRequest.New(C.WebUrl .. "note.txt")
        aborted:Abort()
        coroutine.www(aborted)
        assert.is_not_nil(aborted.error)
        local bundle = Engine.WebRequest.New(C.WebUrl .. "props.kestra")
        coroutine.www(bundle)
        assert.is_true(bundle.assetBundle:Contains("Crate"))
    end)
end)
