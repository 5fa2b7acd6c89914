/*
 * Runs HttpClient against an HTTP server in the same process. Each test starts its own server on a
 * free loopback port, calls the client from the test thread and compares the returned text or what
 * the server recorded. Posts hand back a failure as their result text, while gets raise
 * WebException. Cookies live in one store shared by all PostWebRequest calls, so they carry over
 * from call to call and from test to test until they are reset or expire. Time-outs come from the
 * process-wide config, which the last test changes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpLib.h"
#include "engine/io/Config.h"
#include "engine/core/Log.h"
#include "net/HttpClient.h"

namespace {

// A real HTTP server on the loopback address, with the routes the cases need.
class LocalServer {
public:
    // The routes are set up before the thread starts, so no request can meet a half-filled table.
    LocalServer()
    {
        server_.Post("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_content("{\"ok\":true}", "application/json");
        });
        server_.Post("/login/narrow", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "narrow=1; Path=/api");
            res.set_content("{}", "application/json");
        });
        server_.Post("/logout", [](const httplib::Request&, httplib::Response& res) {
            // Max-Age=0 makes the cookie expire at once. Name and path equal those set by /login,
            // so it replaces that cookie instead of standing beside it.
            res.set_header("Set-Cookie", "session=gone; Path=/; Max-Age=0");
            res.set_content("{}", "application/json");
        });
        // Sends the received Cookie header back as the body, which lets a test read what the
        // client sent; without the header the body is empty.
        auto echoCookie = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        };
        server_.Post("/cookie", echoCookie);
        server_.Post("/api/cookie", echoCookie);
        server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on the server's threads while Last reads on the test's. The request
                // is stored before the answer goes out, so a client that has its answer finds its
                // own request in Last.
                std::lock_guard lock(mutex_);
                last_ = req;
            }
            res.set_content(req.body, "application/json");
        });
        server_.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                last_ = req;
            }
            res.set_content("{\"text\":\"你好\"}", "application/json");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        auto fail = [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("{\"error\":\"boom\"}", "application/json");
        };
        server_.Get("/fail", fail);
        server_.Post("/fail", fail);
        auto slow = [](const httplib::Request&, httplib::Response& res) {
            // Far longer than the 200 ms the time-out test allows, so that call ends before the
            // answer comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        };
        server_.Get("/slow", slow);
        server_.Post("/slow", slow);

        // Bound here and not in the thread, so the port is known when the constructor returns and
        // Url can read it without the lock.
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LocalServer()
    {
        // stop makes the listening call return, and only then can join finish. Destroying a thread
        // that was not joined would end the process.
        server_.stop();
        thread_.join();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy taken under the lock, so a later request cannot change what the test is
    // looking at.
    httplib::Request Last()
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    httplib::Request last_;
};

// A loopback port that nothing listens on: bound for a moment to learn a free number, then
// closed without ever listening.
int ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    // The port stays 0, which asks the system to pick a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Overwrites addr with the address really bound; before this call the port in it is still 0.
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    // The port is held in network byte order and has to be turned round before it can go into a
    // URL as a number.
    return ntohs(addr.sin_port);
}

}  // namespace

TEST(HttpClient, PostCookiesAreKeptSentBySiteRulesAndDroppedOnReset)
{
    LocalServer server;
    auto log = engine::Log::Capture();

    // Expects the shared store to be empty at the start; the reset at the end of this test leaves
    // it so again.
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/cookie"), "{}"), "");
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/login"), "{}"), "{\"ok\":true}");
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/cookie"), "{}"), "session=abc123");
    EXPECT_EQ(HttpClient::PostWebRequestNCookie(server.Url("/cookie"), "{}"), "");
    // The first call saw an empty store, the third one cookie.
    auto infos = log->Texts(engine::LogLevel::Info);
    // Four posts but three lines, since the call without cookies writes none. The check is an
    // ASSERT because the entries are indexed next.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0], "Count = 0");
    EXPECT_EQ(infos[2], "Count = 1");

    // A cookie for /api goes only below /api.
    HttpClient::PostWebRequest(server.Url("/login/narrow"), "{}");
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/cookie"), "{}"), "session=abc123");
    std::string api = HttpClient::PostWebRequest(server.Url("/api/cookie"), "{}");
    // Both cookies fit this path. They are searched for one by one, so their order in the header
    // does not matter.
    EXPECT_NE(api.find("narrow=1"), std::string::npos) << api;
    EXPECT_NE(api.find("session=abc123"), std::string::npos) << api;

    HttpClient client;
    // Called on an instance, yet it empties the store that the static calls use.
    client.ResetCookie();
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/api/cookie"), "{}"), "");
}

TEST(HttpClient, CookiesFromUncookiedPostsAreNotKeptAndExpiryRemovesThem)
{
    LocalServer server;
    // The answer arrives as usual; only its Set-Cookie is left out of the store, as the next post
    // shows.
    EXPECT_EQ(HttpClient::PostWebRequestNCookie(server.Url("/login"), "{}"), "{\"ok\":true}");
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/cookie"), "{}"), "");

    HttpClient::PostWebRequest(server.Url("/login"), "{}");
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/cookie"), "{}"), "session=abc123");
    HttpClient::PostWebRequest(server.Url("/logout"), "{}");
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/cookie"), "{}"), "");
}

TEST(HttpClient, PostSendsTheBodyAsJsonEvenWhenEmpty)
{
    LocalServer server;
    // The Chinese text makes bytes and characters differ: 9 + 6 + 2 = 17 bytes for 13 characters.
    // Content-Length must be the 17 that size() gives.
    std::string body = "{\"name\":\"卡车\"}";
    EXPECT_EQ(HttpClient::PostWebRequestNCookie(server.Url("/echo"), body), body);
    httplib::Request req = server.Last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(req.get_header_value("Content-Length"), std::to_string(body.size()));

    // An empty result means success here, since a failed post would return its message. The length
    // must still be sent, as 0.
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/echo"), ""), "");
    req = server.Last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.get_header_value("Content-Length"), "0");
    EXPECT_TRUE(req.body.empty());
}

TEST(HttpClient, PostFailuresComeBackAsTheirMessageText)
{
    LocalServer server;
    // The text is built from the status; the JSON body that the server sends with it does not come
    // back.
    EXPECT_EQ(HttpClient::PostWebRequest(server.Url("/fail"), "{}"),
              "The remote server returned an error: (500) Internal Server Error.");
    EXPECT_EQ(HttpClient::PostWebRequestNCookie(server.Url("/fail"), "{}"),
              "The remote server returned an error: (500) Internal Server Error.");
    std::string refused =
        HttpClient::PostWebRequestNCookie("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "{}");
    EXPECT_NE(refused.find("connect"), std::string::npos) << refused;
    // Even an address that cannot be parsed gives a message and no exception.
    EXPECT_FALSE(HttpClient::PostWebRequest("not a url", "{}").empty());
}

TEST(HttpClient, GetReturnsTheBodyAndRaisesOnEveryFailure)
{
    LocalServer server;
    EXPECT_EQ(HttpClient::GetWebRequest(server.Url("/hello")), "{\"text\":\"你好\"}");
    httplib::Request req = server.Last();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    // The redirect is followed, so the caller gets the body of /hello.
    EXPECT_EQ(HttpClient::GetWebRequest(server.Url("/moved")), "{\"text\":\"你好\"}");

    // Covers failures before, during and after the connection: addresses that are unusable or not
    // HTTP, a refused port and error statuses. All must raise the same type, so one handler is
    // enough for a caller.
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"},
        {"error status", server.Url("/fail")},
        {"not found", server.Url("/nothing-here")},
        {"not an address", "::::"},
        {"local file", "file:///etc/hostname"},
    };
    for (const auto& c : cases) EXPECT_THROW(HttpClient::GetWebRequest(c.url), WebException) << c.what;
}

TEST(HttpClient, TimeOutsAreSettingsAndEndAHangingCall)
{
    LocalServer server;
    // Registers the defaults, which must be above zero, before the test puts its own value in
    // their place.
    HttpClient::RegisterSettings();
    auto& config = engine::Config::Instance();
    EXPECT_GT(config.GetInt("http_connect_timeout_ms"), 0);
    EXPECT_GT(config.GetInt("http_timeout_ms"), 0);

    // Applies from the next call on, to gets and posts alike, and stays in the shared config after
    // this test.
    config.Set("http_timeout_ms", 200);
    EXPECT_THROW(HttpClient::GetWebRequest(server.Url("/slow")), WebException);
    std::string text = HttpClient::PostWebRequest(server.Url("/slow"), "{}");
    EXPECT_NE(text, "late");
    // Without its first letter the word matches both "Timeout" and "timeout".
    EXPECT_NE(text.find("imeout"), std::string::npos) << text;
}
