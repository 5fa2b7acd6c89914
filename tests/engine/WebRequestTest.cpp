/*
 * Checks WebRequest::Get against local files, entries of a zip package and loopback web servers,
 * and from a coroutine. Most tests start a request, poll it with WaitDone and then read its
 * outcome. The helpers supply what a request needs from outside: a scratch directory named after
 * the process, and a one-connection server that can break off its answer. The last test polls by
 * stepping the world instead.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Support.h"
#include "engine/core/Entity.h"
#include "engine/io/WebRequest.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The tests of one process share this directory, so each one that uses it removes it at its end
// and the next creates it afresh.
fs::path WebTempDir()
{
    auto p = fs::temp_directory_path() / ("truck-web-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}

// Waits up to 2000 rounds of 5 ms, about ten seconds. The fatal assertion returns from this helper
// only; the calling test carries on.
void WaitDone(const std::shared_ptr<WebRequest>& r)
{
    for (int i = 0; i < 2000 && !r->IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(r->IsDone()) << r->url();
}

// A server on a free loopback port that sends `reply` to the first connection and closes.
struct RawServer {
    int fd = -1;
    int port = 0;
    std::thread thread;
    explicit RawServer(std::string reply)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // The port was left at 0 for bind, so the system chose one; getsockname has just read it
        // back.
        port = ntohs(a.sin_port);
        ::listen(fd, 1);
        // Started after listen, so a client can connect before the thread reaches accept.
        thread = std::thread([this, reply] {
            int c = ::accept(fd, nullptr, nullptr);
            char buf[2048];
            (void)::recv(c, buf, sizeof buf, 0);
            (void)::send(c, reply.data(), reply.size(), 0);
            ::close(c);
        });
    }
    // The join returns once the thread has served a connection, so a test that creates a RawServer
    // must also send it a request.
    ~RawServer()
    {
        thread.join();
        ::close(fd);
    }
};

}  // namespace

TEST(WebRequest, ReadsFilesByPathAndFileAddress)
{
    auto dir = WebTempDir();
    {
        std::ofstream(dir / "a.txt", std::ios::binary) << "files.txt content";
    }
    for (auto url : {(dir / "a.txt").string(), "file://" + (dir / "a.txt").string()}) {
        auto r = WebRequest::Get(url);
        WaitDone(r);
        EXPECT_TRUE(r->ok()) << r->error();
        EXPECT_EQ(r->text(), "files.txt content");
        EXPECT_FLOAT_EQ(r->progress(), 1.0f);
    }
    auto missing = WebRequest::Get("file://" + (dir / "none").string());
    WaitDone(missing);
    EXPECT_FALSE(missing->ok());
    EXPECT_TRUE(missing->bytes().empty());
    fs::remove_all(dir);
}

TEST(WebRequest, ReadsEntriesOfThePackage)
{
    auto dir = WebTempDir();
    auto apk = (dir / "game.apk").string();
    int err = 0;
    zip_t* z = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    static const char content[] = "object data";
    // The length drops the terminating zero, leaving 11 bytes. The final 0 keeps libzip from
    // freeing the static buffer, which must last until zip_close writes the archive.
    zip_source_t* src = zip_source_buffer(z, content, sizeof content - 1, 0);
    zip_file_add(z, "assets/object.bin", src, ZIP_FL_OVERWRITE);
    ASSERT_EQ(zip_close(z), 0);

    auto r = WebRequest::Get("jar:file://" + apk + "!/assets/object.bin");
    WaitDone(r);
    EXPECT_TRUE(r->ok()) << r->error();
    EXPECT_EQ(r->text(), "object data");
    auto missing = WebRequest::Get("jar:file://" + apk + "!/assets/none.bin");
    WaitDone(missing);
    EXPECT_NE(missing->error().find("FileNotFoundException"), std::string::npos);
    auto noPackage = WebRequest::Get("jar:file://" + (dir / "no.apk").string() + "!/assets/a");
    WaitDone(noPackage);
    EXPECT_FALSE(noPackage->ok());
    fs::remove_all(dir);
}

TEST(WebRequest, WebAddressesWithStatusAndFailures)
{
    httplib::Server server;
    server.Get("/truck/files.txt", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("v=" + req.get_param_value("v"), "text/plain");
    });
    // Binding here makes the port known before the blocking listen call moves to its own thread.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string base = "http://127.0.0.1:" + std::to_string(port);

    auto ok = WebRequest::Get(base + "/truck/files.txt?v=42");
    WaitDone(ok);
    EXPECT_TRUE(ok->ok()) << ok->error();
    EXPECT_EQ(ok->text(), "v=42");
    EXPECT_EQ(ok->responseCode(), 200);

    auto notFound = WebRequest::Get(base + "/truck/none");
    WaitDone(notFound);
    EXPECT_EQ(notFound->responseCode(), 404);
    EXPECT_FALSE(notFound->ok());
    server.stop();
    t.join();

    // The server has stopped, so its old port no longer answers.
    auto closed = WebRequest::Get(base + "/truck/files.txt");
    WaitDone(closed);
    EXPECT_FALSE(closed->ok());
}

TEST(WebRequest, AServerThatDiesMidFileIsAFailureNotAShortFile)
{
    // The header promises 100 bytes, but 9 follow before the connection closes.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(server.port) + "/truck/big.bin");
    WaitDone(r);
    EXPECT_FALSE(r->ok());
    EXPECT_TRUE(r->bytes().empty());
}

TEST(WebRequest, RoutinesWaitForIt)
{
    auto dir = WebTempDir();
    {
        std::ofstream(dir / "b.txt") << "bytes";
    }
    struct Loader : Behaviour {
        std::string got;
        Routine Load(std::string path)
        {
            auto r = WebRequest::Get(path);
            co_await *r;
            got = r->text();
        }
    };
    auto l = Entity::Create("l")->AddComponent<Loader>();
    l->StartRoutine(l->Load((dir / "b.txt").string()));
    // The loop ends as soon as the routine has stored its text, or after 500 frames.
    for (int i = 0; i < 500 && l->got.empty(); ++i) {
        enginetest::Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(l->got, "bytes");
    fs::remove_all(dir);
}
