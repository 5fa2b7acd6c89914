// Arbitrary bytes as what a web server answers, on a loopback socket: the hot-update call
// gives a text (the answer or the failure's), read as the service's answer or as none; the
// download request ends done, with the bytes or an error, never a short file for a longer
// announced length.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/Errors.h"
#include "engine/io/Config.h"
#include "engine/io/WebRequest.h"
#include "net/HttpClient.h"
#include "shell/core/AppConst.h"

namespace {

// Answers every connection with the current bytes, once its request has come, then closes.
class RawServer {
public:
    RawServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    int port() const { return port_; }
    void Set(std::string answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    void Serve()
    {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            // The head, and a body as long as it says (the hot-update call posts one).
            for (;;) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 1000) <= 0) break;
                auto n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
                auto end = request.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                auto length = request.find("Content-Length: ");
                std::size_t body = length == std::string::npos ? 0 : std::stoul(request.substr(length + 16));
                if (request.size() >= end + 4 + body) break;
            }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            // Until the client is done, so that it reads everything before the close.
            for (pollfd p{c, POLLIN, 0}; ::poll(&p, 1, 1000) > 0 && ::recv(c, buf, sizeof buf, 0) > 0;) {
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static RawServer* server = [] {
        auto& config = engine::Config::Instance();
        config.Set("http_timeout_ms", 2000);
        config.Set("download_stall_timeout_ms", 1000);
        engine::WebRequest::SetMaxBytes(1 << 20);
        return new RawServer;
    }();
    server->Set(std::string(reinterpret_cast<const char*>(data), size));
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());

    const std::string answer = HttpClient::PostWebRequestNCookie(base + "/gameUpdate", R"({"siteId":"1"})");
    try {
        LuaFramework::AppConst::HotReq::FromJson(answer);
    } catch (const engine::Exception&) {
    }

    auto request = engine::WebRequest::Get(base + "/truck/files.txt?v=1");
    while (!request->IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (request->ok() != request->error().empty()) std::abort();
    if (request->ok() && request->responseCode() >= 400) std::abort();
    if (!request->ok() && !request->bytes().empty()) std::abort();
    return 0;
}
