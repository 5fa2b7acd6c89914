// truckcore serve: the servers the game talks to, on one loopback address: the hot-update
// service (POST /gameUpdate, port 8018 unless told), the resource file server (GET
// /truck/... from a folder, 8080) and a small game server for the socket client (TCP,
// 8019). Port 0 takes a free one; the line "serve: listening on ..." says which. The game
// server knows nothing of the game's messages: it answers from a folder of prepared
// replies when given one, else with a text.
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Command.h"
#include "ExitCodes.h"
#include "GameServer.h"
#include "ServeHandlers.h"
#include "engine/io/AtomicFile.h"

namespace truckcore {
namespace {

namespace fs = std::filesystem;

struct ServeOptions {
    std::string host = "127.0.0.1";
    std::string folder;
    bool noUpdate = false;
    std::string updateData = "1";
    int hotPort = 8018;
    int filePort = 8080;
    int gamePort = 8019;
    std::string replies;
    double readTimeout = 10;
    std::size_t maxConnections = 1024;
};

// Every HTTP connection has a worker of the pool while it is open; a client that sends its
// request slowly or not at all is let go after the read time-out, so a few of them cannot
// hold every worker.
void LimitHttp(httplib::Server& server, const ServeOptions& o)
{
    const auto timeout = std::chrono::duration<double>(o.readTimeout);
    server.set_read_timeout(timeout);
    server.set_write_timeout(timeout);
    server.set_keep_alive_timeout(static_cast<time_t>(std::max(1.0, o.readTimeout)));
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(64 * 1024);
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
}

int RunServe(const ServeOptions& o)
{
    // The signals are waited for on this thread; the servers' threads never take them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    const fs::path root = fs::absolute(o.folder).lexically_normal();
    httplib::Server hot, web;
    nlohmann::ordered_json answerJson{{"code", 0}, {"data", o.noUpdate ? std::string("0") : o.updateData}, {"msg", ""}};
    const std::string answer = answerJson.dump();
    hot.Post("/gameUpdate", [&](const httplib::Request& req, httplib::Response& res) {
        std::cout << "serve: update check " << req.body << std::endl;
        res.set_content(answer, "application/json");
    });
    web.Get(R"(/truck/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
        auto file = Below(root, req.matches[1]);
        if (!file) {
            std::cout << "serve: GET " << req.matches[1] << " (not found)" << std::endl;
            res.status = 404;
            return;
        }
        try {
            res.set_content(engine::ReadWholeTextFile(file->string()), "application/octet-stream");
            std::cout << "serve: GET " << req.matches[1] << std::endl;
        } catch (const engine::FileReadException& e) {
            // Gone since it was found, or there and not readable: never an empty file.
            std::cout << "serve: GET " << req.matches[1] << " (" << e.what() << ")" << std::endl;
            res.status = e.failure() == engine::FileReadFailure::Missing ? 404 : 500;
        }
    });
    LimitHttp(hot, o);
    LimitHttp(web, o);
    // A port of 0 is any free one. A port another server holds must fail to bind (the
    // library would share it through SO_REUSEPORT, and the two would split the requests).
    for (auto* server : {&hot, &web})
        server->set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
    auto bind = [&](httplib::Server& server, int port) {
        return port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, port) ? port : -1);
    };
    const int hotPort = bind(hot, o.hotPort);
    const int filePort = bind(web, o.filePort);
    if (hotPort <= 0 || filePort <= 0) {
        std::cerr << "serve: cannot listen on " << o.host << ":" << o.hotPort << " and :" << o.filePort
                  << " (in use? --hot-update-port and --file-port choose others, 0 any free one)\n";
        return kExitCannotListen;
    }
    GameServer::Limits limits;
    limits.readTimeout = std::chrono::milliseconds(static_cast<long>(o.readTimeout * 1000));
    limits.maxConnections = o.maxConnections;
    GameServer game(o.replies.empty() ? std::string() : fs::absolute(o.replies).lexically_normal().string(), limits);
    if (!game.Listen(o.host, o.gamePort)) {
        std::cerr << "serve: cannot listen on " << o.host << ":" << o.gamePort
                  << " (in use? --game-port chooses another, 0 any free one)\n";
        return kExitCannotListen;
    }
    std::thread hotThread([&] { hot.listen_after_bind(); });
    std::thread webThread([&] { web.listen_after_bind(); });
    std::cout << "serve: listening on " << o.host << " (update " << hotPort << ", files " << filePort << " from "
              << root.string() << ", game " << game.port() << ")" << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
    hot.stop();
    web.stop();
    hotThread.join();
    webThread.join();
    game.Stop();
    std::cout << "serve: stopped, " << game.messages() << " game message(s)" << std::endl;
    return 0;
}

const CommandRegistration serveRegistration{
    "serve", [](CLI::App& app) -> std::function<int()> {
        auto o = std::make_shared<ServeOptions>();
        auto* cmd =
            app.add_subcommand("serve", "Serve the hot update, its files and a game server on a loopback address");
        auto* folder = cmd->add_option("folder", o->folder, "The hot-update folder (files.txt and the files it lists)")
                           ->check(CLI::ExistingDirectory);
        auto* root = cmd->add_option("--root", o->folder, "The hot-update folder, as an option")
                         ->check(CLI::ExistingDirectory)
                         ->excludes(folder);
        folder->excludes(root);
        cmd->add_option("--update-data", o->updateData,
                        "The update check's \"data\" answer (\"0\", empty or a non-number: no update)")
            ->capture_default_str();
        cmd->callback([o] {
            if (o->folder.empty()) throw CLI::ValidationError("folder", "give the hot-update folder (or --root DIR)");
        });
        cmd->add_option("--host", o->host, "The address to listen on")->capture_default_str();
        cmd->add_flag("--no-update", o->noUpdate, "Answer the update check with no update");
        auto port = CLI::Range(0, 65535);
        cmd->add_option("--hot-update-port", o->hotPort, "The hot-update service's port (0: any free one)")
            ->check(port)
            ->capture_default_str();
        cmd->add_option("--file-port", o->filePort, "The file server's port (0: any free one)")
            ->check(port)
            ->capture_default_str();
        cmd->add_option("--game-port", o->gamePort, "The game server's TCP port (0: any free one)")
            ->check(port)
            ->capture_default_str();
        cmd->add_option("--game-replies", o->replies,
                        "A folder of prepared game-server replies: C.bin is the payload answering code C")
            ->check(CLI::ExistingDirectory);
        cmd->add_option("--read-timeout", o->readTimeout,
                        "Seconds a client may take to send a request or a begun game frame before it is let go")
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
        cmd->add_option("--max-connections", o->maxConnections,
                        "Game connections open at once; more are closed as they arrive")
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
        return [o] { return RunServe(*o); };
    }};

}  // namespace
}  // namespace truckcore
