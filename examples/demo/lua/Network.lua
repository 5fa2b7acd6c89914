-- The game server's socket: connect, say hello, count what comes back.
Network = { received = 0 }

local LOGIN = 1001
local PING = 1002

function Network.Start()
    print("demo: Network.Start")
end

function Network.Connect(address, port)
    Network.mgr = LuaFramework.LuaHelper.GetNetManager()
    LuaFramework.AppConst.SocketAddress = address
    LuaFramework.AppConst.SocketPort = port
    Network.mgr:SendConnect()
end

local function send(code, text)
    local b = LuaFramework.ByteBuffer.New()
    b:WriteShort(code)
    b:WriteString(text)
    Network.mgr:SendMessage(b)
end

function Network.Ping(n)
    if Network.mgr then send(PING, "ping " .. n) end
end

function Network.OnSocket(code, buffer)
    if code == 101 then
        print("demo: socket connected")
        send(LOGIN, "demo-driver")
    elseif code == 102 or code == 103 then
        print("demo: socket closed " .. code)
    else
        Network.received = Network.received + 1
        print("demo: socket message " .. code .. " " .. buffer:ReadString())
    end
end

function Network.Unload()
    print("demo: Network.Unload")
end
