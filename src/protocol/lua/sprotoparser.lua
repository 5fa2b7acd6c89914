-- sprotoparser: sproto schema text to the binary schema that sproto.core reads (the
-- meta-types are described in src/protocol/SprotoSchema.h).
--   .Type { name tag : type  name tag : *type  name tag : *Type(key)  name tag : integer(2)
--           .Nested { ... } }
--   name tag { request Type  response { ... }  response nil }
-- Built-in types: integer, boolean, string, binary, double. "#" starts a comment.
local lpeg = require "lpeg"
local P, S, R, C, Ct, Cg, Cc, Cp, V = lpeg.P, lpeg.S, lpeg.R, lpeg.C, lpeg.Ct, lpeg.Cg, lpeg.Cc, lpeg.Cp, lpeg.V

local M = {}

local comment = P "#" * (1 - P "\n") ^ 0
local blanks = (S " \t\r\n" + comment) ^ 0
local function tok(p) return blanks * p * blanks end
local alpha = R("az", "AZ") + "_"
local alnum = alpha + R "09"
local name = C(alpha * alnum ^ 0)
local typename = C(alpha * (alnum + ".") ^ 0)
local number = C(R "09" ^ 1) / tonumber

local grammar = P {
    "all",
    all = Ct((blanks * (V "type" + V "protocol")) ^ 0) * blanks * Cp(),
    type = Ct(Cg(Cc "type", "kind") * tok "." * Cg(name, "name") * tok "{" * Cg(Ct((V "field" + V "type") ^ 0), "items") *
                  tok "}"),
    field = Ct(Cg(Cc "field", "kind") * tok(Cg(name, "name")) * tok(Cg(number, "tag")) * tok ":" *
                   Cg(tok "*" * Cc(true), "array") ^ -1 * tok(Cg(typename, "typename")) *
                   (tok "(" * Cg(C(alnum ^ 0), "extra") * tok ")") ^ -1),
    protocol = Ct(Cg(Cc "protocol", "kind") * tok(Cg(name, "name")) * tok(Cg(number, "tag")) * tok "{" *
                      Cg(Ct(V "part" ^ 0), "items") * tok "}"),
    part = Ct(tok(Cg(C(P "request" + P "response"), "which")) *
                  (tok(Cg(P "nil" * -alnum * Cc(true), "none")) + tok(Cg(typename, "typename")) +
                      tok "{" * Cg(Ct((V "field" + V "type") ^ 0), "items") * tok "}")),
}

local buildin = { integer = 0, boolean = 1, string = 2, binary = 2, double = 3 }

local function fail(fmt, ...) error("sprotoparser: " .. string.format(fmt, ...), 0) end

local function line_of(text, at)
    local n = 1
    for _ in text:sub(1, at):gmatch "\n" do n = n + 1 end
    return n
end

-- Collects every type with its full name: nested types and a protocol's inline structs are
-- named after their parent ("Parent.Child", "login.request").
local function collect(types, fullname, items, parent)
    if types[fullname] then fail("type %s is defined twice", fullname) end
    local t = { name = fullname, fields = {}, scope = parent }
    types[fullname] = t
    for _, item in ipairs(items) do
        if item.kind == "type" then
            collect(types, fullname .. "." .. item.name, item.items, t)
        else
            t.fields[#t.fields + 1] = item
        end
    end
    return t
end

local function resolve(types, t, ref)
    local scope = t
    while scope do
        local candidate = scope.name .. "." .. ref
        if types[candidate] then return candidate end
        scope = scope.scope
    end
    if types[ref] then return ref end
    fail("type %s (in %s) is not defined", ref, t and t.name or "a protocol")
end

local function u16(n) return string.char(n % 256, math.floor(n / 256) % 256) end
local function u32(n)
    return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
end

-- One struct of the binary schema from {tag = .., int | bool | data = ..}, tags ascending.
local function struct(fields)
    local words, data, last = {}, {}, -1
    for _, f in ipairs(fields) do
        local skip = f.tag - last - 1
        if skip > 0 then words[#words + 1] = u16(2 * skip - 1) end
        last = f.tag
        if f.int then
            if f.int >= 0 and f.int < 0x7fff then
                words[#words + 1] = u16((f.int + 1) * 2)
            else
                words[#words + 1] = u16(0)
                data[#data + 1] = u32(4) .. u32(f.int % 4294967296)
            end
        elseif f.bool ~= nil then
            words[#words + 1] = u16(f.bool and 4 or 2)
        else
            words[#words + 1] = u16(0)
            data[#data + 1] = u32(#f.data) .. f.data
        end
    end
    return u16(#words) .. table.concat(words) .. table.concat(data)
end

local function array(items)
    local parts = {}
    for i, s in ipairs(items) do parts[i] = u32(#s) .. s end
    return table.concat(parts)
end

function M.parse(text, chunkname)
    chunkname = chunkname or "=text"
    local ast, stop = grammar:match(text)
    if stop <= #text then fail("%s:%d: syntax error near '%s'", chunkname, line_of(text, stop), text:sub(stop, stop + 15)) end

    local types, protocols = {}, {}
    for _, item in ipairs(ast) do
        if item.kind == "type" then
            collect(types, item.name, item.items, nil)
        else
            local p = { name = item.name, tag = item.tag }
            for _, part in ipairs(item.items) do
                if p[part.which] ~= nil or (part.which == "response" and p.confirm) then
                    fail("protocol %s has two %ss", item.name, part.which)
                end
                if part.none then
                    if part.which ~= "response" then fail("protocol %s: only a response can be nil", item.name) end
                    p.confirm = true
                elseif part.typename then
                    p[part.which] = part.typename
                else
                    p[part.which] = collect(types, item.name .. "." .. part.which, part.items, nil).name
                end
            end
            protocols[#protocols + 1] = p
        end
    end

    local names = {}
    for n in pairs(types) do names[#names + 1] = n end
    table.sort(names)
    local index = {}
    for i, n in ipairs(names) do index[n] = i - 1 end

    local encoded = {}
    for i, n in ipairs(names) do
        local t = types[n]
        table.sort(t.fields, function(a, b) return a.tag < b.tag end)
        local seen, fields = {}, {}
        for k, f in ipairs(t.fields) do
            if k > 1 and t.fields[k - 1].tag == f.tag then fail("%s: tag %d is used twice", n, f.tag) end
            if seen[f.name] then fail("%s: field %s is defined twice", n, f.name) end
            if f.tag > 0xffff then fail("%s: the tag of %s is over 65535", n, f.name) end
            seen[f.name] = true
            local meta = { { tag = 0, data = f.name } }
            local kind = buildin[f.typename]
            if kind then
                meta[#meta + 1] = { tag = 1, int = kind }
                if f.typename == "binary" then meta[#meta + 1] = { tag = 2, int = 1 } end
                if f.extra then
                    local digits = tonumber(f.extra)
                    if f.typename ~= "integer" or not digits or digits > 9 then
                        fail("%s: %s(%s) is not a type (only integer(N), N up to 9, takes a number)", n, f.typename, f.extra)
                    end
                    if digits > 0 then meta[#meta + 1] = { tag = 2, int = 10 ^ digits } end
                end
            else
                local target = resolve(types, t, f.typename)
                meta[#meta + 1] = { tag = 2, int = index[target] }
                if f.extra then
                    if not f.array or f.extra == "" then fail("%s: field %s: a main key needs an array of structs and a field name", n, f.name) end
                    local key
                    for _, kf in ipairs(types[target].fields) do
                        if kf.name == f.extra then key = kf end
                    end
                    if not key or key.array or not buildin[key.typename] then
                        fail("%s: field %s: %s is no plain field of %s", n, f.name, f.extra, target)
                    end
                    f.key = key.tag
                end
            end
            meta[#meta + 1] = { tag = 3, int = f.tag }
            if f.array then meta[#meta + 1] = { tag = 4, bool = true } end
            if f.key then meta[#meta + 1] = { tag = 5, int = f.key } end
            fields[#fields + 1] = struct(meta)
        end
        local meta = { { tag = 0, data = n } }
        if #fields > 0 then meta[2] = { tag = 1, data = array(fields) } end
        encoded[i] = struct(meta)
    end

    table.sort(protocols, function(a, b) return a.tag < b.tag end)
    local seen, eprotocols = {}, {}
    for i, p in ipairs(protocols) do
        if i > 1 and protocols[i - 1].tag == p.tag then fail("protocol tag %d is used twice", p.tag) end
        if seen[p.name] then fail("protocol %s is defined twice", p.name) end
        seen[p.name] = true
        local meta = { { tag = 0, data = p.name }, { tag = 1, int = p.tag } }
        if p.request then meta[#meta + 1] = { tag = 2, int = index[resolve(types, nil, p.request)] } end
        if p.response then meta[#meta + 1] = { tag = 3, int = index[resolve(types, nil, p.response)] } end
        if p.confirm then meta[#meta + 1] = { tag = 4, bool = true } end
        eprotocols[i] = struct(meta)
    end

    local group = {}
    if #encoded > 0 then group[#group + 1] = { tag = 0, data = array(encoded) } end
    if #eprotocols > 0 then group[#group + 1] = { tag = 1, data = array(eprotocols) } end
    return struct(group)
end

return M
