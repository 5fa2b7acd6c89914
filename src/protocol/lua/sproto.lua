-- sproto: schema objects, encoding with and without packing, and the request/response
-- exchange of a package header followed by the message, over "sproto.core".
local core = require "sproto.core"

local sproto = {}
local host = {}

local sproto_meta = { __index = sproto }
local host_meta = { __index = host }

local function wrap(cobj)
    return setmetatable({ __cobj = cobj, __tcache = {}, __pcache = {} }, sproto_meta)
end

function sproto.new(bin)
    return wrap(core.newproto(bin))
end

function sproto.sharenew(cobj)
    return wrap(cobj)
end

function sproto.parse(text)
    local parser = require "sprotoparser"
    return sproto.new(parser.parse(text))
end

local function querytype(self, typename)
    local t = self.__tcache[typename]
    if not t then
        t = core.querytype(self.__cobj, typename)
        self.__tcache[typename] = t
    end
    return t
end

function sproto:exist_type(typename)
    if self.__tcache[typename] then return true end
    return (pcall(querytype, self, typename))
end

function sproto:encode(typename, t)
    return core.encode(querytype(self, typename), t)
end

function sproto:decode(typename, blob, size)
    if size then blob = blob:sub(1, size) end
    return core.decode(querytype(self, typename), blob)
end

function sproto:pencode(typename, t)
    return core.pack(core.encode(querytype(self, typename), t))
end

function sproto:pdecode(typename, blob, size)
    if size then blob = blob:sub(1, size) end
    return core.decode(querytype(self, typename), core.unpack(blob))
end

-- A protocol by name or tag: {name, tag, request, response, confirm}, or nil.
local function queryproto(self, pname)
    local p = self.__pcache[pname]
    if not p then
        local other, request, response, confirm = core.protocol(self.__cobj, pname)
        if other == nil then return nil end
        p = { request = request, response = response, confirm = confirm }
        if type(pname) == "number" then
            p.tag, p.name = pname, other
        else
            p.tag, p.name = other, pname
        end
        self.__pcache[p.tag] = p
        self.__pcache[p.name] = p
    end
    return p
end

local function protocol(self, pname)
    local p = queryproto(self, pname)
    if not p then error("sproto: protocol '" .. tostring(pname) .. "' does not exist", 3) end
    return p
end

function sproto:exist_proto(pname)
    return queryproto(self, pname) ~= nil
end

function sproto:request_encode(pname, t)
    local p = protocol(self, pname)
    if p.request == nil then return "", p.tag end
    return core.encode(p.request, t or {}), p.tag
end

function sproto:response_encode(pname, t)
    local p = protocol(self, pname)
    if p.response == nil then return "" end
    return core.encode(p.response, t or {})
end

function sproto:request_decode(pname, blob, size)
    local p = protocol(self, pname)
    if p.request == nil then return nil, p.name end
    if size then blob = blob:sub(1, size) end
    return core.decode(p.request, blob), p.name
end

function sproto:response_decode(pname, blob, size)
    local p = protocol(self, pname)
    if p.response == nil then return nil end
    if size then blob = blob:sub(1, size) end
    return (core.decode(p.response, blob))
end

-- sp:default(type): the zero values of a type's fields; with "REQUEST" or "RESPONSE",
-- of the request or response of the protocol so named.
function sproto:default(typename, which)
    if which == nil then return core.default(querytype(self, typename)) end
    local p = protocol(self, typename)
    local st = which == "REQUEST" and p.request or which == "RESPONSE" and p.response or nil
    if which ~= "REQUEST" and which ~= "RESPONSE" then error("sproto: REQUEST or RESPONSE expected", 2) end
    if st == nil then return nil end
    return core.default(st)
end

-- sp:host([package]): the end of an exchange that dispatches what it receives; the
-- package type (default "package") carries type, session and ud.
function sproto:host(packagename)
    packagename = packagename or "package"
    return setmetatable({
        __proto = self,
        __package = assert(core.querytype(self.__cobj, packagename), "no package type"),
        __session = {},
    }, host_meta)
end

local function gen_response(self, response, session)
    return function(args, ud)
        local header = core.encode(self.__package, { type = nil, session = session, ud = ud })
        if response then
            return core.pack(header .. core.encode(response, args or {}))
        end
        return core.pack(header)
    end
end

function host:dispatch(blob, size)
    if size then blob = blob:sub(1, size) end
    local bin = core.unpack(blob)
    local header, used = core.decode(self.__package, bin)
    local content = bin:sub(used + 1)
    if header.type then
        local p = protocol(self.__proto, header.type)
        local args
        if p.request then args = core.decode(p.request, content) end
        if header.session then
            return "REQUEST", p.name, args, gen_response(self, p.response, header.session), header.ud
        end
        return "REQUEST", p.name, args, nil, header.ud
    end
    local session = assert(header.session, "sproto: a response without a session")
    local response = self.__session[session]
    if response == nil then error("sproto: unknown session " .. tostring(session), 2) end
    self.__session[session] = nil
    if response == true then return "RESPONSE", session, nil, header.ud end
    return "RESPONSE", session, (core.decode(response, content)), header.ud
end

-- host:attach(sp): a function(name, args, session, ud) that packs a request of sp's
-- protocols; with a session, the response it announces is expected back.
function host:attach(sp)
    return function(name, args, session, ud)
        local p = protocol(sp, name)
        local header = core.encode(self.__package, { type = p.tag, session = session, ud = ud })
        if session then self.__session[session] = p.response or true end
        if p.request then
            return core.pack(header .. core.encode(p.request, args or {}))
        end
        return core.pack(header)
    end
end

return sproto
