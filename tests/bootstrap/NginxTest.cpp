// The hot update against nginx as the resource file server, as games deploy it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bootstrap/GameManager.h"
#include "bootstrap/ThreadManager.h"
#include "crypto/Digest.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {

// Runs a real nginx child process over a temporary folder, lets the game's updater fetch from it,
// and compares the files on the device side with those served. The server object writes its
// configuration, forks and waits for the port to answer; its destructor ends the child. The
// settings, the persistent path and the old file list are in place before the updater component is
// added and the world is stepped until it hands over. Afterwards the access log shows which
// requests went through nginx, and direct requests probe what it refuses.
void Write(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}
std::string Read(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string, so a missing download fails a
    // comparison instead of throwing.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// nginx in the foreground, one process, running the project's own configuration
// (docs/nginx-truck.conf) for the address and the folder.
class Nginx {
public:
    Nginx(const fs::path& dir, const fs::path& root, const std::string& host)
    {
        fs::create_directories(dir);
        std::string site = Read(fs::path(TRUCK_TESTDATA_DIR) / ".." / ".." / "docs" / "nginx-truck.conf");
        // The search starts over after each replacement, so the loop ends only because neither
        // value contains its own mark.
        for (auto [mark, value] : {std::pair{std::string("@LISTEN@"), host}, {std::string("@ROOT@"), root.string()}})
            for (auto at = site.find(mark); at != std::string::npos; at = site.find(mark))
                site.replace(at, mark.size(), value);
        Write(dir / "truck.conf", site);
        // With daemon and master process off, the pid from fork is nginx itself, which the
        // destructor can signal and wait for.
        Write(dir / "nginx.conf", "worker_processes 1;\ndaemon off;\nmaster_process off;\npid " +
                                      (dir / "nginx.pid").string() + ";\nerror_log " + (dir / "error.log").string() +
                                      ";\nevents { worker_connections 64; }\nhttp {\n  access_log " +
                                      (dir / "access.log").string() + ";\n  client_body_temp_path " +
                                      (dir / "body").string() + ";\n  proxy_temp_path " + (dir / "proxy").string() +
                                      ";\n  fastcgi_temp_path " + (dir / "fcgi").string() + ";\n  uwsgi_temp_path " +
                                      (dir / "uwsgi").string() + ";\n  scgi_temp_path " + (dir / "scgi").string() +
                                      ";\n  include " + (dir / "truck.conf").string() + ";\n}\n");
        pid_ = ::fork();
        // execl returns only on failure; _exit then ends the child without running the test
        // program's exit handlers.
        if (pid_ == 0) {
            ::execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", (dir / "nginx.conf").c_str(), nullptr);
            ::_exit(127);
        }
        // Ready once it answers.
        httplib::Client probe(host, 8080);
        // Whatever the status, an answer will do. After 200 failed tries with 10 ms pauses, about
        // two seconds, the constructor returns silently, so the caller checks running().
        for (int i = 0; i < 200 && !probe.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nginx()
    {
        // When fork failed pid_ is still -1, and kill would take that as every process this user
        // may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const
    {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child lives and its pid once it has exited,
        // for example with 127 after a failed execl.
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

struct Probe : GameManager {
    bool handedOver = false;
    void OnResourceInited() override { handedOver = true; }
};

}  // namespace

TEST(HotUpdateWithNginx, TheProjectsConfigurationServesTheUpdateAndKeepsToItsFolder)
{
    ASSERT_TRUE(fs::exists("/usr/sbin/nginx")) << "nginx is installed by scripts/install-deps";
    const std::string host = "127.0.0.28";
    auto dir = fs::temp_directory_path() / ("truck-nginx-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string script = "-- changed script", road(200000, 'R');
    const std::string list = "lua/Logic/Game.lua|" + Md5Hex(script.data(), script.size()) +
                             "|1.0.0.2\nbundles/road.kestra|" + Md5Hex(road.data(), road.size()) + "|1.0.0.0\n";
    Write(dir / "www" / "files.txt", list);
    Write(dir / "www" / "lua" / "Logic" / "Game.lua", script);
    Write(dir / "www" / "bundles" / "road.kestra", road);
    // Lies one level above the served folder, as the target of the path checks at the end.
    Write(dir / "secret.txt", "not served");
    Nginx nginx(dir / "nginx", dir / "www", host);
    ASSERT_TRUE(nginx.running()) << Read(dir / "nginx" / "error.log");

    GameSettings::RegisterDefaults();
    engine::Config::Instance().Set("web_ip", host);
    engine::Config::Instance().Set("version_code", 3);
    engine::Application::SetPersistentDataPath((dir / "persistent").string());
    Write(dir / "persistent" / "version.bin", "3\n");
    auto data = fs::path(Places::DataDirectory());
    fs::create_directories(data / "lua");
    // The script is listed with an outdated digest and the bundle not at all, so one run covers a
    // changed file and a new one.
    Write(data / "files.txt", "lua/Logic/Game.lua|old-md5|1.0.0.1\n");

    auto host_ = engine::Entity::Create("GameManager");
    AppFacade::Instance().AddManager<ThreadManager>(ManagerName::Thread);
    auto gm = host_->AddComponent<Probe>();
    // Each turn advances the game by 1/60 s but sleeps only 1 ms, which leaves the transfers real
    // time between frames.
    for (int i = 0; i < 3000 && !gm->handedOver; ++i) {
        engine::World::Instance().Step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(gm->handedOver);
    EXPECT_EQ(Read(data / "lua" / "Logic" / "Game.lua"), "-- changed script");
    EXPECT_EQ(Read(data / "bundles" / "road.kestra").size(), 200000u);
    EXPECT_EQ(Read(data / "files.txt"), list);
    auto access = Read(dir / "nginx" / "access.log");
    EXPECT_NE(access.find("GET /truck/files.txt?v="), std::string::npos);
    EXPECT_NE(access.find("GET /truck/bundles/road.kestra?v="), std::string::npos);
    EXPECT_NE(access.find("POST /gameUpdate"), std::string::npos);

    // Nothing beside the folder, and no other method.
    httplib::Client files(host, 8080);
    for (const char* path : {"/truck/../secret.txt", "/truck/%2e%2e/secret.txt", "/secret.txt", "/truck/"}) {
        SCOPED_TRACE(path);
        auto res = files.Get(path);
        // Without a response there is no status to look at, so a dropped connection stops the test
        // here.
        ASSERT_TRUE(res);
        EXPECT_NE(res->status, 200);
        EXPECT_EQ(res->body.find("not served"), std::string::npos);
    }
    // The updater fetched this same file with GET, so the 403 is down to the method and not the
    // path.
    auto posted = files.Post("/truck/files.txt", "x", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 403);
    fs::remove_all(dir);
}
