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
#include "engine/core/Application.h"
#include "engine/io/Config.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "shell/core/Facade.h"
#include "shell/GameSettings.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}
std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// nginx in the foreground, one process, serving `root` under /truck/ on host:8080.
class Nginx {
public:
    Nginx(const fs::path& dir, const fs::path& root, const std::string& host)
    {
        fs::create_directories(dir);
        Write(dir / "nginx.conf", "worker_processes 1;\ndaemon off;\nmaster_process off;\npid " +
                                      (dir / "nginx.pid").string() + ";\nerror_log " + (dir / "error.log").string() +
                                      ";\nevents { worker_connections 64; }\nhttp {\n  access_log " +
                                      (dir / "access.log").string() + ";\n  client_body_temp_path " +
                                      (dir / "body").string() + ";\n  proxy_temp_path " + (dir / "proxy").string() +
                                      ";\n  fastcgi_temp_path " + (dir / "fcgi").string() + ";\n  uwsgi_temp_path " +
                                      (dir / "uwsgi").string() + ";\n  scgi_temp_path " + (dir / "scgi").string() +
                                      ";\n  server { listen " + host + ":8080; location /truck/ { alias " +
                                      root.string() + "/; } }\n}\n");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", (dir / "nginx.conf").c_str(), nullptr);
            ::_exit(127);
        }
        // Ready once it answers.
        httplib::Client probe(host, 8080);
        for (int i = 0; i < 200 && !probe.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nginx()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const
    {
        int status = 0;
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

TEST(HotUpdateWithNginx, DownloadsTheChangedFilesNginxServes)
{
    ASSERT_TRUE(fs::exists("/usr/sbin/nginx")) << "nginx is installed by scripts/install-deps";
    const std::string host = "127.0.0.28";
    auto dir = fs::temp_directory_path() / ("truck-nginx-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string list = "lua/Logic/Game.lua|new-md5|1.0.0.2\nbundles/road.kestra|r1|1.0.0.0\n";
    Write(dir / "www" / "files.txt", list);
    Write(dir / "www" / "lua" / "Logic" / "Game.lua", "-- changed script");
    Write(dir / "www" / "bundles" / "road.kestra", std::string(200000, 'R'));
    Nginx nginx(dir / "nginx", dir / "www", host);
    ASSERT_TRUE(nginx.running()) << Read(dir / "nginx" / "error.log");

    httplib::Server hot;
    hot.Post("/gameUpdate", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":0,"data":"1","msg":""})", "application/json");
    });
    ASSERT_TRUE(hot.bind_to_port(host.c_str(), 8018));
    std::thread hotThread([&] { hot.listen_after_bind(); });

    GameSettings::RegisterDefaults();
    engine::Config::Instance().Set("web_ip", host);
    engine::Config::Instance().Set("version_code", 3);
    engine::Application::SetPersistentDataPath((dir / "persistent").string());
    Write(dir / "persistent" / "version.bin", "3\n");
    auto data = fs::path(Places::DataDirectory());
    fs::create_directories(data / "lua");
    Write(data / "files.txt", "lua/Logic/Game.lua|old-md5|1.0.0.1\n");

    auto host_ = engine::Entity::Create("GameManager");
    AppFacade::Instance().AddManager<ThreadManager>(ManagerName::Thread);
    auto gm = host_->AddComponent<Probe>();
    for (int i = 0; i < 3000 && !gm->handedOver; ++i) {
        engine::World::Instance().Step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hot.stop();
    hotThread.join();
    ASSERT_TRUE(gm->handedOver);
    EXPECT_EQ(Read(data / "lua" / "Logic" / "Game.lua"), "-- changed script");
    EXPECT_EQ(Read(data / "bundles" / "road.kestra").size(), 200000u);
    EXPECT_EQ(Read(data / "files.txt"), list);
    auto access = Read(dir / "nginx" / "access.log");
    EXPECT_NE(access.find("GET /truck/files.txt?v="), std::string::npos);
    EXPECT_NE(access.find("GET /truck/bundles/road.kestra?v="), std::string::npos);
    fs::remove_all(dir);
}
