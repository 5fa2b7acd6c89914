#pragma once
// Running the built programs from a test: the test program lives in <build>/tests, the
// player in <build>/apps/truckcore. Output goes to a file, so a failed check can show it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace programs {

namespace fs = std::filesystem;

inline fs::path Truckcore()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "apps" / "truckcore" / "truckcore";
}

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct SpawnOptions {
    fs::path input;  // standard input from this file (empty: none)
    fs::path cwd;    // the working folder (empty: this one)
    // A process group of its own, so that what it starts in the background ends with it.
    bool ownGroup = false;
    // "NAME=VALUE" entries that replace or add to this process's environment.
    std::vector<std::string> env;
};

// Starts a program with standard output and error in one file; the pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, const fs::path& output, const SpawnOptions& options = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY,
                                     0);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries(options.env);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (auto& o : options.env) replaced = replaced || o.compare(0, name.size(), name) == 0;
        if (!replaced) entries.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or 128 + the signal.
inline int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits at most `seconds`; a program still running then is killed, and -2 returned.
inline int WaitWithin(pid_t pid, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            Wait(pid);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline int RunProgram(const std::vector<std::string>& args, const fs::path& output, const SpawnOptions& options = {},
                      double seconds = 100)
{
    pid_t pid = Spawn(args, output, options);
    if (pid < 0) return -1;
    const int code = WaitWithin(pid, seconds);
    // The group's leader has ended; what it left running in the background goes with it.
    if (options.ownGroup) ::kill(-pid, SIGKILL);
    return code;
}

// Waits up to `seconds` for the condition, looking every 20 ms.
inline bool WaitFor(const std::function<bool()>& condition, double seconds = 10)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The records of a JSON-lines log, in order.
inline std::vector<nlohmann::json> LogRecords(const fs::path& p)
{
    std::vector<nlohmann::json> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

inline std::vector<std::string> LogTexts(const fs::path& p)
{
    std::vector<std::string> out;
    for (auto& r : LogRecords(p))
        if (r.is_object()) out.push_back(r.value("text", ""));
    return out;
}

// A loopback address of its own for a test's servers.
inline std::string RandomLoopback() { return "127.0.0." + std::to_string(100 + std::random_device{}() % 150); }

// `truckcore serve` on free ports of a loopback address, stopped when this goes.
struct Serve {
    std::string host = RandomLoopback();
    int hotPort = 0, filePort = 0, gamePort = 0;
    pid_t pid = -1;
    fs::path log;

    // True once it listens; its ports are then known.
    bool Start(const fs::path& folder, const fs::path& logFile, std::vector<std::string> extra = {})
    {
        log = logFile;
        std::vector<std::string> args{
            Truckcore().string(), "serve", folder.string(), "--host", host, "--hot-update-port", "0",
            "--file-port",        "0",     "--game-port",   "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = Spawn(args, log);
        if (pid < 0) return false;
        const std::regex listening(R"(serve: listening on \S+ \(update (\d+), files (\d+) from .*, game (\d+)\))");
        std::smatch m;
        return WaitFor([&] {
            const std::string text = ReadAll(log);
            if (!std::regex_search(text, m, listening)) return false;
            hotPort = std::stoi(m[1]);
            filePort = std::stoi(m[2]);
            gamePort = std::stoi(m[3]);
            return true;
        });
    }
    // The settings that point the game at these servers.
    std::string Settings(const std::string& more = "") const
    {
        return "{\"web_ip\": \"" + host + "\", \"hot_update_port\": " + std::to_string(hotPort) +
               ", \"file_port\": " + std::to_string(filePort) + ", \"game_port\": " + std::to_string(gamePort) + more +
               "}\n";
    }
    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            Wait(pid);
        }
        pid = -1;
    }
    ~Serve() { Stop(); }
};

}  // namespace programs
