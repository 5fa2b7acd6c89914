/*
 * Lets C++ tests check which Lua functions were called, with which arguments and in what order.
 * SetUp writes kMain as the start script and runs it; scripts then call record(), which appends
 * one string per call to the global trace, and Trace() copies that table out and empties it.
 * Known() has to run before the calls whose arguments it should name, since describe() turns
 * values into text at the moment of recording.
 */
#pragma once
// A started Lua manager whose "Main.lua" carries a journal: scripts write what their
// functions were called with, and the tests read it back. describe() names the values a
// test has entered in `known` by identity, engine records by what they point at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "lua/LuaFixture.h"
#include "lua/behaviours/BehaviourTypes.h"
#include "script/LuaState.h"
#include "shell/Registration.h"

namespace behaviourtest {

// record("GameUpdate", "changer") stores "GameUpdate(changer)". select("#", ...) also counts nil
// arguments, so a trailing nil still shows up as "nil". The dedupe check sees only the last entry
// of the current trace, so a repeat is written again once Trace() has emptied it.
inline constexpr const char* kMain = R"lua(
    trace = {}
    known = {}
    dedupe = false
    function Main() end

    function describe(v)
        for name, value in pairs(known) do
            if rawequal(v, value) then return name end
        end
        local t = type(v)
        if t == "nil" or t == "number" or t == "boolean" then return tostring(v) end
        if t == "string" then return v end
        if t == "userdata" then
            if IsInstanceOf(v, Engine.Collision) then return "collision:" .. v.entity.name end
            if IsInstanceOf(v, Engine.Collider) then return "collider:" .. v.entity.name end
            if IsInstanceOf(v, Engine.Entity) then return "go:" .. v.name end
        end
        return t
    end

    -- "name(arg,arg,...)"; with dedupe on, a repeat of the last entry is not written again.
    function record(name, ...)
        local parts = {}
        for i = 1, select("#", ...) do parts[#parts + 1] = describe((select(i, ...))) end
        local entry = name .. "(" .. table.concat(parts, ",") .. ")"
        if dedupe and trace[#trace] == entry then return end
        trace[#trace + 1] = entry
    end

    -- A table whose functions of the given names record their calls.
    function Recorder(names, cname)
        local t = { __cname = cname }
        for _, n in ipairs(names) do
            t[n] = function(...) record(n, ...) end
        end
        return t
    end
)lua";

struct BehaviourTest : luatest::LuaFixture {
    engine::Ref<LuaFramework::LuaManager> mgr;
    std::shared_ptr<engine::CaptureLogSink> log;

    // Main.lua must be on disk before StartScripts runs it, and the log is captured ahead of the
    // manager so that start-up reports land in it and can be cleared.
    void SetUp() override
    {
        LuaFixture::SetUp();
        log = engine::Log::Capture();
        LuaFramework::RegisterAllTypes();
        WriteScript("Main.lua", kMain);
        mgr = AddLuaManager();
        ASSERT_TRUE(StartScripts(*mgr));
        log->Clear();  // the start-up's own reports
    }

    script::LuaState& lua() { return *mgr->luaState(); }
    void Run(std::string_view code) { lua().DoString(code); }
    template <class T>
    void Known(const std::string& name, const T& value)
    {
        // The value travels through a temporary global because Run() takes only source text; the
        // global is set to nil afterwards. The name is pasted between quotes in that source, so it
        // must not contain a quote, backslash or line break.
        lua().SetGlobal("_known_value", value);
        Run("known[\"" + name + "\"] = _known_value; _known_value = nil");
    }
    // The journal since the last call.
    std::vector<std::string> Trace()
    {
        std::vector<std::string> out;
        auto trace = lua().GetTable("trace");
        for (int i = 1; i <= trace.Length(); ++i) out.push_back(trace.Get<std::string>(i));
        // Swapping in a new table works because record() looks up the global trace on each call; a
        // script that keeps its own reference to the old table would no longer see new entries.
        Run("trace = {}");
        return out;
    }
    // The qualifier is required: inside the class this member hides the free function of the same
    // name.
    bool Logged(std::string_view part) const { return luatest::Logged(*log, part); }
    std::vector<std::string> Texts(engine::LogLevel level) const { return log->Texts(level); }
};

using Seq = std::vector<std::string>;

}  // namespace behaviourtest
