#pragma once
// The programs the tests run: the built player and content tools, started with their output
// in a file.
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The test program lives in <build>/tests, the player in <build>/apps/truckcore.
inline fs::path TruckcoreProgram()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "apps" / "truckcore" / "truckcore";
}

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts a program with its output in a file; the pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, const fs::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunProgram(const std::vector<std::string>& args, const fs::path& output)
{
    pid_t pid = Spawn(args, output);
    return pid < 0 ? -1 : Wait(pid);
}

// Whether `truckcore serve` on the host answers for its list within a few seconds.
inline bool FileServerUp(const std::string& host)
{
    httplib::Client probe(host, 8080);
    probe.set_connection_timeout(0, 200000);
    for (int i = 0; i < 100; ++i) {
        auto r = probe.Get("/truck/files.txt");
        if (r && r->status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace
