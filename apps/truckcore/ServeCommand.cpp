// truckcore serve: the servers the game talks to, on one loopback address: the hot-update
// service (POST /gameUpdate, port 8018 unless told), the resource file server (GET
// /truck/... from a folder, 8080) and a small game server for the socket client (TCP,
// 8019). Port 0 takes a free one; the line "serve: listening on ..." says which. The game
// server knows nothing of the game's messages: it answers from a folder of prepared
// replies when given one, else with a text.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "Command.h"
#include "ExitCodes.h"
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
};

// A requested path names a file below the folder, or nothing.
std::optional<fs::path> Below(const fs::path& root, const std::string& rel)
{
    if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string::npos || rel.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path p = fs::path(rel).lexically_normal();
    for (auto& part : p)
        if (part == "..") return std::nullopt;
    fs::path full = root / p;
    std::error_code ec;
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full;
}

// A payload for the log: printable ASCII as it is, other bytes as \xNN.
std::string Printable(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7f && p[i] != '\\' && p[i] != '"') {
            out.push_back(static_cast<char>(p[i]));
        } else {
            out += "\\x";
            out.push_back(digits[p[i] >> 4]);
            out.push_back(digits[p[i] & 15]);
        }
    }
    return out;
}

// The game server's wire: a 16-bit little-endian payload length, then the payload whose
// first two bytes are its code. A message of code C is answered with the payload in the
// replies folder's file "C.bin" (its own code first) when there is one, else with code +
// 1000 and a text. Every message is logged with its bytes, so whatever the game's encoding,
// what the game sent can be read back.
class GameServer {
public:
    explicit GameServer(std::string replies) : replies_(std::move(replies)) {}

    bool Listen(const std::string& host, int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return false;
        socklen_t size = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { AcceptLoop(); });
        return true;
    }
    int port() const { return port_; }
    void Stop()
    {
        stopping_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR), ::close(fd_);
        {
            std::lock_guard lock(mutex_);
            for (int c : clients_) ::shutdown(c, SHUT_RDWR);
        }
        if (thread_.joinable()) thread_.join();
        for (auto& t : sessions_)
            if (t.joinable()) t.join();
    }
    long messages() const { return messages_; }

private:
    void AcceptLoop()
    {
        while (!stopping_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard lock(mutex_);
            clients_.push_back(c);
            sessions_.emplace_back([this, c] { Session(c); });
        }
    }
    static bool ReadFull(int c, std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            ssize_t r = ::recv(c, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    static void Send(int c, std::uint16_t code, const std::string& text)
    {
        std::string t = text.substr(0, 60000);
        std::vector<std::uint8_t> out;
        auto put16 = [&](std::size_t v) {
            out.push_back(static_cast<std::uint8_t>(v & 0xff));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        put16(4 + t.size());
        put16(code);
        put16(t.size());
        out.insert(out.end(), t.begin(), t.end());
        ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }
    void Session(int c)
    {
        std::uint8_t head[2];
        std::vector<std::uint8_t> payload;
        while (ReadFull(c, head, 2)) {
            std::size_t len = head[0] | (head[1] << 8);
            payload.resize(len);
            if (!ReadFull(c, payload.data(), len)) break;
            if (len < 2) continue;  // no code: nothing to answer
            std::uint16_t code = payload[0] | (payload[1] << 8);
            std::string text;
            if (len >= 4) {
                std::size_t n = payload[2] | (payload[3] << 8);
                if (4 + n <= len) text = Printable(payload.data() + 4, n);
            }
            ++messages_;
            std::cout << "serve: game message " << code << " \"" << text << "\" ["
                      << Printable(payload.data() + 2, len - 2) << "]" << std::endl;
            if (auto reply = Reply(code)) {
                std::vector<std::uint8_t> out{static_cast<std::uint8_t>(reply->size() & 0xff),
                                              static_cast<std::uint8_t>(reply->size() >> 8)};
                out.insert(out.end(), reply->begin(), reply->end());
                ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
                std::cout << "serve: game reply " << code << ".bin (" << reply->size() << " bytes)" << std::endl;
                continue;
            }
            Send(c, static_cast<std::uint16_t>(code + 1000), code == 1001 ? "welcome " + text : "re: " + text);
        }
        ::close(c);
    }

    // The prepared reply to a code, read when asked so that it can change while serving.
    std::optional<std::string> Reply(std::uint16_t code) const
    {
        if (replies_.empty()) return std::nullopt;
        auto file = Below(replies_, std::to_string(code) + ".bin");
        if (!file) return std::nullopt;
        std::string bytes;
        try {
            bytes = engine::ReadWholeTextFile(file->string(), 0xffff);
        } catch (const engine::FileReadException& e) {
            // One too long for the frame's length is said as one too short is, below.
            if (e.failure() != engine::FileReadFailure::TooLarge) {
                std::cout << "serve: " << e.what() << "; not sent" << std::endl;
                return std::nullopt;
            }
        }
        if (bytes.size() < 2) {
            std::cout << "serve: " << file->string() << " is not a payload of 2 to 65535 bytes; not sent" << std::endl;
            return std::nullopt;
        }
        return bytes;
    }

    std::string replies_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<long> messages_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> sessions_;
};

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
    GameServer game(o.replies.empty() ? std::string() : fs::absolute(o.replies).lexically_normal().string());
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

const CommandRegistration registration{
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
        return [o] { return RunServe(*o); };
    }};

}  // namespace
}  // namespace truckcore
