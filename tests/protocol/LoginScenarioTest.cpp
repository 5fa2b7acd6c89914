// The whole way: a game packed by `truckcore pack` logs in to `truckcore serve`'s game
// server with a protobuf message over the socket and decodes the protobuf answer, played
// by `truckcore play`. The server only replays a prepared answer; what the script sent is
// read back from the server's log and decoded by protoc.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <random>

#include "ProtocolFixture.h"

// Runs a server and a player as child processes of the same program and judges the run by the
// files they leave behind. Shell handles the short steps, protoc and packing, while Spawn and Wait
// handle the two long-lived processes, whose output goes to files under one work directory.
// LuaLiteral carries the compiled schema into a script, and Unescape turns the logged request back
// into bytes. Order matters: the package must exist before the player starts, and the server
// should be listening before the player connects.
extern char** environ;

using namespace protocoltest;

namespace {

constexpr const char* kLoginProto = R"(syntax = "proto3";
package game;
message LoginRequest { string user = 1; string token = 2; int32 version = 3; }
message LoginReply { bool ok = 1; int64 player_id = 2; string motd = 3; repeated string garages = 4; }
)";

// The test puts its own address in place of @HOST@. The schema is loaded before Connect because
// the socket callback encodes and decodes with it.
constexpr const char* kGame = R"(
Game = {}
function Game.OnInitOK()
    local pb = require "pb"
    assert(pb.load(require "Proto/login_pb"))
    require "Network"
    Network.Connect("@HOST@", 8019)
end
)";

// Code 101 makes the script send the login, as message code 1001 followed by the protobuf bytes.
// Code 2001 brings the reply. The printed line is matched whole by the test, so a change to its
// wording must be made in both places.
constexpr const char* kNetwork = R"(
local pb = require "pb"
Network = {}
function Network.Connect(address, port)
    Network.mgr = LuaFramework.LuaHelper.GetNetManager()
    LuaFramework.AppConst.SocketAddress = address
    LuaFramework.AppConst.SocketPort = port
    Network.mgr:SendConnect()
end
function Network.OnSocket(code, buffer)
    if code == 101 then
        local b = LuaFramework.ByteBuffer.New()
        b:WriteShort(1001)
        b:WriteBuffer(pb.encode("game.LoginRequest", { user = "driver", token = "t0k", version = 7 }))
        Network.mgr:SendMessage(b)
    elseif code == 2001 then
        local reply = pb.decode("game.LoginReply", buffer:ReadBuffer())
        print("login: ok=" .. tostring(reply.ok) .. " player=" .. reply.player_id .. " motd=" .. reply.motd ..
              " garages=" .. table.concat(reply.garages, ","))
    end
end
)";

// Starts a program with stdout and stderr going to one file. Returns the pid, which the caller
// must pass to Wait, or -1 if the start failed.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so stderr is copied from a stdout that
    // already points at the file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of -1, and the pid can't be relied on after a
    // failure, so it is set back.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A death by signal becomes 128 plus the signal number, as in a shell: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A Lua string literal holding any bytes.
std::string LuaLiteral(std::string_view bytes)
{
    std::string out = "\"";
    // Digits are escaped too, because a bare digit after a short escape would join it: bytes 1 and
    // '2' become \1\50, not \12. The unsigned type keeps bytes above 127 from turning into
    // negative numbers.
    for (unsigned char c : bytes) out += "\\" + std::to_string(c);
    return out + "\"";
}

// The bytes of the server's log form, where other than printable ASCII is \xNN.
std::string Unescape(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound asks for both hex digits, so a cut-off escape at the end is copied as it
        // stands. With the loop's own step, i += 3 passes all four characters of the escape.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

TEST(LoginScenario, AScriptLogsInWithAProtobufMessageAndDecodesTheAnswer)
{
    const fs::path root = WorkDir() / "login";
    const fs::path bin = fs::path(TRUCK_BINARY_DIR) / "apps" / "truckcore" / "truckcore";
    ASSERT_TRUE(fs::exists(bin)) << "build the truckcore program first";
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    const std::string host = "127.0.0." + std::to_string(100 + random() % 150);

    // The schema, compiled by protoc, travels as a script module of the game.
    WriteAll(root / "proto" / "login.proto", kLoginProto);
    Ran compiled = Shell(std::string(TRUCK_PROTOC) + " -I" + (root / "proto").string() + " -o" +
                         (root / "proto" / "login.pb").string() + " login.proto");
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    const fs::path content = root / "content";
    WriteAll(content / "lua" / "Main.lua", "function Main() print('login: Main') end");
    std::string game = kGame;
    game.replace(game.find("@HOST@"), 6, host);
    WriteAll(content / "lua" / "Logic" / "Game.lua", game);
    WriteAll(content / "lua" / "Network.lua", kNetwork);
    WriteAll(content / "lua" / "Proto" / "login_pb.lua", "return " + LuaLiteral(ReadAll(root / "proto" / "login.pb")));
    WriteAll(content / "files.txt", "lua/lua.kestra|installed|1.0.0.0\n");
    WriteAll(content / "object.bin", "O");
    WriteAll(content / "taskBuild.bin", "T");
    WriteAll(content / "content.json",
             nlohmann::json{{"plainBundles",
                             {{{"name", "lua/lua"},
                               {"assets",
                                {{{"kind", "text"},
                                  {"dir", "lua"},
                                  {"prefix", "Assets/Lua/"},
                                  {"extension", ".bytes"},
                                  {"encipher", true}}}}}}},
                            // A game describes its bundles: without a dep.all the
                            // bundle manager's start is an error.
                            {"bundles",
                             {{{"debugName", "Assets/Note.bytes"},
                               {"file", "note.ab"},
                               {"assets", {{{"kind", "text"}, {"name", "Note"}, {"text", "n"}}}}}}},
                            {"files",
                             {{{"path", "files.txt"}, {"source", "files.txt"}},
                              {{"path", "object.bin"}, {"source", "object.bin"}},
                              {{"path", "taskBuild.bin"}, {"source", "taskBuild.bin"}}}}}
                 .dump());
    Ran packed = Shell(bin.string() + " pack " + (content / "content.json").string() + " --out " +
                       (root / "streaming").string() + " --package " + (root / "game.apk").string());
    ASSERT_EQ(packed.status, 0) << packed.out;

    // The prepared answer to code 1001: code 2001, then the reply as the byte buffer writes bytes.
    Ran encoded =
        Shell(std::string(TRUCK_PROTOC) + " -I" + (root / "proto").string() + " --encode=game.LoginReply login.proto",
              "ok: true\nplayer_id: 123456789012\nmotd: \"drive safe\"\ngarages: \"north\"\ngarages: \"dock\"\n");
    ASSERT_EQ(encoded.status, 0) << encoded.out;
    const std::string& reply = encoded.out;
    // Both numbers are little-endian: d1 07 is 0x07d1, or 2001. This reply takes 34 bytes, so its
    // length is written as 22 00 00 00 and the whole payload is 40 bytes.
    std::string payload = {'\xd1', '\x07'};
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((reply.size() >> (8 * i)) & 0xff));
    WriteAll(root / "replies" / "1001.bin", payload + reply);
    WriteAll(root / "hot" / "files.txt", "lua/lua.kestra|installed|1.0.0.0\n");
    WriteAll(root / "settings.json", nlohmann::json{{"web_ip", host}}.dump());

    pid_t server = Spawn({bin.string(), "serve", (root / "hot").string(), "--host", host, "--no-update",
                          "--game-replies", (root / "replies").string()},
                         root / "serve.log");
    ASSERT_GT(server, 0);
    // Polls for at most 200 times 20 ms, about four seconds, then goes on either way.
    for (int i = 0; i < 200 && ReadAll(root / "serve.log").find("serve: listening") == std::string::npos; ++i)
        ::usleep(20000);
    pid_t player = Spawn({bin.string(), "play", "--package", (root / "game.apk").string(), "--data-root",
                          (root / "data").string(), "--settings", (root / "settings.json").string(), "--frames", "240",
                          "--realtime", "--log", (root / "play.jsonl").string()},
                         root / "play.out");
    ASSERT_GT(player, 0);
    // The player is waited for without a signal. This is an EXPECT because an ASSERT would leave
    // the test here, before the server is stopped.
    EXPECT_EQ(Wait(player), 0) << ReadAll(root / "play.out");
    ::kill(server, SIGTERM);
    // Reaps the server before its log is read, so the log is complete. The status is ignored,
    // since the signal itself may have ended the process.
    Wait(server);

    std::vector<std::string> texts;
    std::ifstream log(root / "play.jsonl");
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) texts.push_back(nlohmann::json::parse(line).at("text").get<std::string>());
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "login: ok=true player=123456789012 motd=drive safe garages=north,dock"),
        texts.end())
        << ReadAll(root / "play.jsonl");

    // What the script sent: the message's bytes after the code, a 32-bit length and the protobuf.
    const std::string served = ReadAll(root / "serve.log");
    const std::string mark = "serve: game message 1001 ";
    auto at = served.find(mark);
    ASSERT_NE(at, std::string::npos) << served;
    auto open = served.find(" [", at);
    // The newline is part of the end mark, so a bracket inside the message doesn't cut it short.
    // If " [" is missing, open is npos and this search fails as well, so one assertion covers
    // both.
    auto close = served.find("]\n", open);
    ASSERT_NE(close, std::string::npos) << served;
    std::string sent = Unescape(std::string_view(served).substr(open + 2, close - open - 2));
    // Four bytes are the length, and substr(4) below leaves the protobuf: 15 bytes for this
    // request, 8 for user, 5 for token and 2 for version.
    ASSERT_GT(sent.size(), 4u);
    Ran decoded =
        Shell(std::string(TRUCK_PROTOC) + " -I" + (root / "proto").string() + " --decode=game.LoginRequest login.proto",
              sent.substr(4));
    EXPECT_EQ(decoded.out, "user: \"driver\"\ntoken: \"t0k\"\nversion: 7\n");
    EXPECT_NE(served.find("serve: game reply 1001.bin"), std::string::npos) << served;
}
