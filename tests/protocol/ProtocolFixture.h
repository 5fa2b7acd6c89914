#pragma once
// The protocol modules as scripts meet them: the game is booted once per process from a
// package (first scene, managers, extraction, the scripts' start), and each test runs its
// Lua in that game's state. protoc and Debian's python3 with its protobuf module are the
// peers the messages are checked against.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bootstrap/GameManager.h"
#include "crypto/Encryp.h"
#include "engine/core/Application.h"
#include "engine/core/Context.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "lua/LuaManager.h"
#include "pipeline/BundleWriter.h"
#include "shell/GameScenes.h"
#include "shell/GameSettings.h"
#include "shell/core/Places.h"

namespace protocoltest {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteAll(const fs::path& p, std::string_view bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// A folder of this process's own below the temporary directory.
inline const fs::path& WorkDir()
{
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("truck-protocol-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        std::atexit(
            [] { fs::remove_all(fs::temp_directory_path() / ("truck-protocol-" + std::to_string(::getpid()))); });
        return d;
    }();
    return dir;
}

// Runs a shell command with stdin from a file; its output (stdout and stderr) and status.
struct Ran {
    int status;
    std::string out;
};
inline Ran Shell(const std::string& command, std::string_view input = {})
{
    static int n = 0;
    fs::path in = WorkDir() / ("in" + std::to_string(++n));
    fs::path out = WorkDir() / ("out" + std::to_string(n));
    WriteAll(in, input);
    int status = std::system((command + " <" + in.string() + " >" + out.string() + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out)};
}

// The game, booted once per engine context: later uses in the same test case find it
// running, and every test case boots its own.
inline LuaFramework::LuaManager& Game()
{
    struct Booted {
        LuaFramework::LuaManager* game = nullptr;
    };
    LuaFramework::LuaManager*& game = engine::Context::Current().Get<Booted>().game;
    if (!game)
        game = [] {
            using namespace LuaFramework;
            const fs::path root = WorkDir() / "game";
            fs::create_directories(root / "persistent");
            GameSettings::Load("");
            // No update service on this address (servers of other tests use 127.0.0.x): the
            // check fails at once.
            engine::Config::Instance().Set("web_ip", "127.0.1." + std::to_string(1 + std::rand() % 250));
            engine::Config::Instance().Set("http_connect_timeout_ms", 500);
            engine::Application::SetPersistentDataPath((root / "persistent").string());
            auto encipher = [](std::string_view s) {
                std::vector<std::uint8_t> plain(s.begin(), s.end());
                auto e = Encryp::AESEncrypt(std::span<const std::uint8_t>(plain), Encryp::key());
                return std::vector<unsigned char>(e.begin(), e.end());
            };
            pipeline::BundleWriter scripts;
            auto main = encipher("function Main() end");
            auto gameScript = encipher("Game = {} function Game.OnInitOK() print('protocol test: started') end");
            scripts.AddText("Assets/Lua/Main.bytes", std::span<const unsigned char>(main));
            scripts.AddText("Assets/Lua/Logic/Game.bytes", std::span<const unsigned char>(gameScript));
            const std::string apk = (root / "game.apk").string();
            int err = 0;
            zip_t* z = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
            auto add = [&](const std::string& name, std::vector<unsigned char> bytes) {
                auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
                std::memcpy(copy, bytes.data(), bytes.size());
                zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, bytes.size(), 1), ZIP_FL_OVERWRITE);
            };
            auto text = [](std::string_view s) { return std::vector<unsigned char>(s.begin(), s.end()); };
            add("assets/files.txt", text("lua/lua.kestra|m|1.0.0.0\n"));
            add("assets/object.bin", text("O"));
            add("assets/taskBuild.bin", text("T"));
            add("assets/lua/lua.kestra", scripts.Write());
            zip_close(z);
            engine::Application::SetDataPath(apk);
            GameScenes::Boot("Loading");
            for (int i = 0; i < 3000 && !GameManager::initialize; ++i) {
                engine::World::Instance().Step(1.0f / 60);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return GameManager::initialize ? LuaManager::Instance.get() : nullptr;
        }();
    if (!game) throw std::runtime_error("the game did not start");
    return *game;
}

// Helpers every test's Lua uses: dump (a canonical text of a value, keys sorted), hex.
constexpr const char* kLuaHelpers = R"(
    function dump(v)
        local t = type(v)
        if t == "table" then
            local keys = {}
            for k in pairs(v) do keys[#keys + 1] = k end
            table.sort(keys, function(a, b)
                if type(a) ~= type(b) then return type(a) < type(b) end
                if type(a) == "boolean" then return not a and b end
                return a < b
            end)
            local parts = {}
            for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. dump(k) .. "]=" .. dump(v[k]) end
            return "{" .. table.concat(parts, ",") .. "}"
        elseif t == "string" then
            return string.format("%q", v)
        end
        return tostring(v)
    end
    function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
)";

struct ProtocolTest : ::testing::Test {
    script::LuaState& lua = *Game().luaState();

    void SetUp() override { lua.DoString(kLuaHelpers); }

    // Runs a chunk that leaves a value in the global "result" and answers its dump.
    std::string Eval(const std::string& code)
    {
        lua.DoString("result = nil\n" + code);
        lua.DoString("result_dump = dump(result)");
        return lua.GetGlobal<std::string>("result_dump");
    }
    // The error a chunk raises, or "" when it raises none.
    std::string ErrorOf(const std::string& code)
    {
        try {
            lua.DoString(code);
        } catch (const script::LuaException& e) {
            return e.message();
        }
        return "";
    }
};

}  // namespace protocoltest
