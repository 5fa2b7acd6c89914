-- protobuf: protocol buffers over the low-level "protobuf.c". Decoded messages read the
-- fields they lack as defaults through a metatable; protobuf.extract makes plain tables.
local c = require "protobuf.c"

local M = {}
local env = c._env_new()

local field_cache = {}   -- type -> field name -> {kind, label, subtype} or false
local meta_cache = {}    -- type -> metatable of decoded messages
local default_cache = {} -- type -> defaults table
local pattern_cache = {} -- pattern text -> {pattern object}

local function clear_caches()
    field_cache, meta_cache, default_cache, pattern_cache = {}, {}, {}, {}
end

local function field_info(typename, key)
    local fields = field_cache[typename]
    if not fields then
        fields = {}
        field_cache[typename] = fields
    end
    local info = fields[key]
    if info == nil then
        local kind, label, subtype = c._env_type(env, typename, key)
        info = kind and { kind = kind, label = label, subtype = subtype } or false
        fields[key] = info
    end
    return info
end

function M.register(buffer)
    local ok, err = c._env_register(env, buffer)
    if not ok then error("protobuf.register: " .. tostring(err), 2) end
    clear_caches()
end

function M.register_file(path)
    local f = assert(io.open(path, "rb"))
    local buffer = f:read("*a")
    f:close()
    M.register(buffer)
end

local encode_message

local function write_one(w, info, key, value)
    if info.kind == "message" or info.kind == "map" then
        if type(value) ~= "table" then error("protobuf.encode: field '" .. key .. "' expects a table", 0) end
        encode_message(c._wmessage_message(w, key), info.subtype, value)
    else
        c._wmessage_value(w, key, value)
    end
end

function encode_message(w, typename, t)
    for key, value in pairs(t) do
        local info = type(key) == "string" and field_info(typename, key)
        if info then
            if info.kind == "map" then
                -- Either the array of entry records or a table keyed by the map's keys.
                local first = value[1]
                if type(first) == "table" and first.key ~= nil then
                    for _, entry in ipairs(value) do write_one(w, info, key, entry) end
                else
                    for k, v in pairs(value) do write_one(w, info, key, { key = k, value = v }) end
                end
            elseif info.label == "repeated" or info.label == "packed" then
                if type(value) ~= "table" then error("protobuf.encode: field '" .. key .. "' expects an array", 0) end
                for _, v in ipairs(value) do write_one(w, info, key, v) end
            else
                write_one(w, info, key, value)
            end
        end
    end
end

function M.encode(typename, t, func, ...)
    local w = c._wmessage_new(env, typename)
    encode_message(w, typename, t)
    local buffer = c._wmessage_buffer(w)
    if func then return func(buffer, #buffer, ...) end
    return buffer
end

local function default_table(typename)
    local d = default_cache[typename]
    if not d then
        d = c._env_default(env, typename)
        default_cache[typename] = d
    end
    return d
end

local message_meta

local function decoded_default(typename, key)
    local d = default_table(typename)[key]
    if d ~= nil then return d end
    local info = field_info(typename, key)
    if not info then return nil end
    if info.label == "repeated" or info.label == "packed" or info.kind == "map" then return {} end
    if info.kind == "message" then return setmetatable({}, message_meta(info.subtype)) end
    return nil
end

function message_meta(typename)
    local mt = meta_cache[typename]
    if not mt then
        mt = { __typename = typename, __index = function(_, key) return decoded_default(typename, key) end }
        meta_cache[typename] = mt
    end
    return mt
end

local decode_message

local function on_field(t, key, value, label, subtype)
    if subtype then value = decode_message(subtype, value) end
    if label == "repeated" then
        local list = rawget(t, key)
        if not list then
            list = {}
            rawset(t, key, list)
        end
        list[#list + 1] = value
    else
        rawset(t, key, value)
    end
end

function decode_message(typename, data)
    local t = setmetatable({}, message_meta(typename))
    local ok, err = c._decode(env, typename, data, on_field, t)
    if not ok then error(err, 0) end
    return t
end

function M.decode(typename, data, length)
    if length then data = data:sub(1, length) end
    local ok, result = pcall(decode_message, typename, data)
    if not ok then return false, result end
    return result
end

function M.enum_id(enum_type, name)
    return c._env_enum_id(env, enum_type, name)
end

-- Every field read through the defaults and stored, nested messages included; the
-- metatables go.
function M.extract(t)
    local mt = getmetatable(t)
    if type(mt) ~= "table" or not mt.__typename then return t end
    local typename = mt.__typename
    for _, key in ipairs(c._env_fields(env, typename)) do
        local v = t[key]
        local info = field_info(typename, key)
        if type(v) == "table" and (info.kind == "message" or info.kind == "map") then
            if info.label == "repeated" or info.kind == "map" then
                for _, item in ipairs(v) do M.extract(item) end
            else
                M.extract(v)
            end
        end
        rawset(t, key, v)
    end
    setmetatable(t, nil)
    return t
end

-- protobuf.default(type): the shared defaults table; with "table", a plain copy of it.
function M.default(typename, kind)
    local d = default_table(typename)
    if kind == "table" then
        local copy = {}
        for k, v in pairs(d) do copy[k] = v end
        return copy
    end
    return d
end

local function pattern_of(pattern)
    local p = pattern_cache[pattern]
    if not p then
        local typename, fields = pattern:match("^%s*(%S+)%s*(.*)$")
        if not typename then error("protobuf: a pattern is a type name and its fields", 3) end
        p = c._pattern_new(env, typename, fields)
        pattern_cache[pattern] = p
    end
    return p
end

-- protobuf.pack("pkg.Msg a b", va, vb) and protobuf.unpack("pkg.Msg a b", data)
function M.pack(pattern, ...)
    return c._pattern_pack(pattern_of(pattern), ...)
end

function M.unpack(pattern, data, length)
    if length then data = data:sub(1, length) end
    return c._pattern_unpack(pattern_of(pattern), data)
end

return M
