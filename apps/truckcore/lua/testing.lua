-- The test functions of `truckcore test`, in the usual Lua style: describe / it /
-- pending / before_each / after_each, and assert with its modifiers
-- (assert.are.equal, assert.is_not.same, assert.has_error, ...). Each test runs in a
-- coroutine, so it may wait across frames with coroutine.step, coroutine.wait and
-- coroutine.www while the game runs. The runner (C++) drives the tests one at a time
-- through TruckcoreTest.

local tests = {}
local stack = { { name = nil, befores = {}, afters = {} } }

local function chain(field)
    local out = {}
    for _, block in ipairs(stack) do
        for _, fn in ipairs(block[field]) do out[#out + 1] = fn end
    end
    return out
end

local function fullName(name)
    local parts = {}
    for _, block in ipairs(stack) do
        if block.name then parts[#parts + 1] = block.name end
    end
    parts[#parts + 1] = name
    return table.concat(parts, " ")
end

function describe(name, body)
    stack[#stack + 1] = { name = tostring(name), befores = {}, afters = {} }
    local ok, err = pcall(body)
    stack[#stack] = nil
    if not ok then error(err, 0) end
end
context = describe

function it(name, body)
    local afters = chain("afters")
    -- Inner blocks' after_each first: a block's clean-up runs before its outer one's.
    local reversed = {}
    for i = #afters, 1, -1 do reversed[#reversed + 1] = afters[i] end
    tests[#tests + 1] = { name = fullName(tostring(name)), body = body, befores = chain("befores"), afters = reversed }
end

function pending(name)
    tests[#tests + 1] = { name = fullName(tostring(name)), pending = true }
end

function before_each(fn) table.insert(stack[#stack].befores, fn) end
function after_each(fn) table.insert(stack[#stack].afters, fn) end

-- Assertions ------------------------------------------------------------------------

local plainAssert = assert

local function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    if type(v) ~= "table" then return tostring(v) end
    local seen, parts = {}, {}
    local function walk(t, depth)
        if seen[t] or depth > 3 then return "{...}" end
        seen[t] = true
        local keys = {}
        for k in pairs(t) do keys[#keys + 1] = k end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        local items = {}
        for _, k in ipairs(keys) do
            local v2 = t[k]
            local text = type(v2) == "table" and walk(v2, depth + 1) or show(v2)
            items[#items + 1] = (type(k) == "string" and k or "[" .. tostring(k) .. "]") .. " = " .. text
        end
        return "{" .. table.concat(items, ", ") .. "}"
    end
    parts[1] = walk(v, 0)
    return parts[1]
end

local function same(a, b)
    if a == b then return true end
    if type(a) ~= "table" or type(b) ~= "table" then return false end
    for k, v in pairs(a) do
        if not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
        if a[k] == nil then return false end
    end
    return true
end

local function fail(message, level)
    error({ truckcoreAssertion = true, message = message }, level)
end

-- Each check answers whether it holds and the message for when it does not.
local checks = {
    equal = function(expected, actual)
        return expected == actual, "expected " .. show(expected) .. ", got " .. show(actual)
    end,
    same = function(expected, actual)
        return same(expected, actual), "expected the same as " .. show(expected) .. ", got " .. show(actual)
    end,
    truthy = function(v) return v ~= nil and v ~= false, "expected a true value, got " .. show(v) end,
    falsy = function(v) return v == nil or v == false, "expected false or nil, got " .. show(v) end,
    ["true"] = function(v) return v == true, "expected true, got " .. show(v) end,
    ["false"] = function(v) return v == false, "expected false, got " .. show(v) end,
    ["nil"] = function(v) return v == nil, "expected nil, got " .. show(v) end,
    near = function(expected, actual, tolerance)
        return type(actual) == "number" and math.abs(expected - actual) <= tolerance,
            "expected " .. show(expected) .. " +/- " .. show(tolerance) .. ", got " .. show(actual)
    end,
    match = function(pattern, actual)
        return type(actual) == "string" and actual:find(pattern) ~= nil,
            "expected a text matching " .. show(pattern) .. ", got " .. show(actual)
    end,
    error = function(fn, expected)
        local ok, err = pcall(fn)
        if ok then return false, "expected an error, none was raised" end
        if expected == nil then return true, "" end
        local text = type(err) == "table" and err.message or tostring(err)
        return text == expected or text:find(expected, 1, true) ~= nil,
            "expected the error " .. show(expected) .. ", got " .. show(text)
    end,
}
-- How many arguments each check takes; the one after them is the caller's message.
local arity = { equal = 2, same = 2, truthy = 1, falsy = 1, ["true"] = 1, ["false"] = 1, ["nil"] = 1, near = 3,
    match = 2, error = 2 }
local aliases = { equals = "equal", eq = "equal", errors = "error", matches = "match", is_true = "true" }
local modifiers = { is = true, are = true, has = true, does = true, was = true, to = true, be = true }

local function asserter(negated)
    return setmetatable({}, {
        __call = function(_, v, message, ...)
            if negated then
                if v then fail(message or "expected a false value, got " .. show(v), 2) end
                return v, message, ...
            end
            if not v then fail(message or "assertion failed!", 2) end
            return v, message, ...
        end,
        __index = function(_, key)
            local negate, name = negated, {}
            for word in tostring(key):gmatch("[^_]+") do
                if word == "not" or word == "no" then
                    negate = not negate
                elseif not modifiers[word] then
                    name[#name + 1] = word
                end
            end
            if #name == 0 then return asserter(negate) end
            local checkName = table.concat(name, "_")
            checkName = aliases[checkName] or checkName
            local check = checks[checkName]
            if not check then error("assert." .. tostring(key) .. " is no assertion", 2) end
            return function(...)
                local holds, message = check(...)
                if holds == negate then
                    message = negate and "expected not: " .. message or message
                    local given = select(arity[checkName] + 1, ...)
                    if given ~= nil then message = tostring(given) .. " (" .. message .. ")" end
                    fail(message, 2)
                end
                return true
            end
        end,
    })
end
assert = asserter(false)
assert.plain = plainAssert

-- The runner's side ---------------------------------------------------------------------

local results = {}
local current = nil

local runnerChunks = { ["testing"] = true, ["test runner"] = true }

-- Where an error was raised, as chunk:line, read from its traceback (scripts have no other
-- view of the stack): the innermost frame in the test's own script (an assertion's own
-- frames are the runner's, and a game function the test called is not where the test went
-- wrong), else the innermost frame outside the runner.
local function position(trace)
    local fallback
    for chunk, line in trace:gmatch("\n%s*([^\n]-):(%d+): ") do
        if not runnerChunks[chunk] then
            if chunk == TruckcoreTest.script then return chunk .. ":" .. line end
            fallback = fallback or chunk .. ":" .. line
        end
    end
    return fallback or ""
end

local function caught(e)
    local trace = debug.traceback("", 2)
    if type(e) == "table" and e.truckcoreAssertion then
        return { status = "fail", message = e.message, trace = trace, where = position(trace) }
    end
    return { status = "error", message = tostring(e), trace = trace, where = position(trace) }
end

-- script: the chunk name of the file whose tests run, set by the runner before it loads it.
TruckcoreTest = {}

-- Starts the next test; false when none is left.
function TruckcoreTest.Next()
    local test = table.remove(tests, 1)
    if not test then return false end
    local result = { name = test.name, status = "ok", message = "", trace = "" }
    results[#results + 1] = result
    if test.pending then
        result.status = "pending"
        current = nil
        return true
    end
    current = { result = result, done = false }
    local mine = current
    mine.co = coroutine.start(function()
        local ok, err = xpcall(function()
            for _, fn in ipairs(test.befores) do fn() end
            test.body()
        end, caught)
        for _, fn in ipairs(test.afters) do
            local afterOk, afterErr = xpcall(fn, caught)
            if ok and not afterOk then ok, err = afterOk, afterErr end
        end
        if not ok then
            result.status, result.message, result.trace, result.where = err.status, err.message, err.trace, err.where
        end
        mine.done = true
    end)
    return true
end

-- The current test is still waiting across frames.
function TruckcoreTest.Busy() return current ~= nil and not current.done end

-- Ends the current test as failed (it ran out of frames, or the game logged errors).
function TruckcoreTest.Fail(message)
    local last = results[#results]
    if current and not current.done then
        coroutine.stop(current.co)
        current.done = true
    end
    if last and (last.status == "ok" or last.status == "pending") then
        last.status, last.message = "fail", message
    elseif last then
        last.message = last.message .. "; " .. message
    end
end

-- The file itself did not run: one error in place of its tests.
function TruckcoreTest.FileError(message)
    tests = {}
    results[#results + 1] = { name = "(the file)", status = "error", message = message, trace = "" }
end

function TruckcoreTest.Results() return require("cjson").encode(results) end
