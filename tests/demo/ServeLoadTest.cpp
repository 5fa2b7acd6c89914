// `truckcore serve` under hostile clients on loopback: tens of thousands of short game
// connections, frames that never finish, more connections than it takes, and clients that
// send half a request and wait. It keeps answering everyone else and stays small.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <random>

#include "support/Programs.h"
#include "support/Sanitizers.h"

using namespace programs;

namespace {

// A client socket connected to host:port, or -1.
int Connect(const std::string& host, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Up to n bytes within the wait; fewer when the peer closes first.
std::string Receive(int fd, std::size_t n, int waitMs = 5000)
{
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        auto got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

// Whether the peer closed the connection within the wait (after whatever it said last).
bool ClosedByPeer(int fd, int waitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[512];
        if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
}

// A closing that leaves no connection waiting in the kernel on either side.
void Abort(int fd)
{
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// A login frame: length, code 1001, the name as a 16-bit-prefixed text.
std::string Login(const std::string& name)
{
    std::string payload{'\xe9', '\x03', static_cast<char>(name.size()), '\0'};
    payload += name;
    return std::string{static_cast<char>(payload.size()), '\0'} + payload;
}
const std::string kWelcome = "welcome ";

long StatusField(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

class ServeLoad : public ::testing::Test {
protected:
    fs::path dir;
    // On free ports of a loopback address of its own.
    Serve serve;
    std::string host = serve.host;

    void Start(const std::vector<std::string>& options)
    {
        dir = fs::temp_directory_path() / ("truck-serve-load-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "hot");
        std::ofstream(dir / "hot" / "files.txt") << "lua/Main.lua|m|1.0.0.0\n";
        ASSERT_TRUE(serve.Start(dir / "hot", dir / "serve.log", options)) << ReadAll(dir / "serve.log");
    }
    void TearDown() override
    {
        if (serve.pid > 0) {
            ::kill(serve.pid, SIGTERM);
            EXPECT_EQ(Wait(serve.pid), 0);
            serve.pid = -1;
        }
        fs::remove_all(dir);
    }
    // A login answered by the game server.
    bool Welcomed(const std::string& name)
    {
        int fd = Connect(host, serve.gamePort);
        if (fd < 0) return false;
        const std::string answer = SendAll(fd, Login(name)) ? Receive(fd, 6 + kWelcome.size() + name.size()) : "";
        const bool ok = answer.size() > 6 && answer.substr(6) == kWelcome + name;
        Abort(fd);
        return ok;
    }
};

}  // namespace

TEST_F(ServeLoad, FortyThousandShortGameConnectionsLeaveTheServerAsItWas)
{
    Start({});
    ASSERT_TRUE(Welcomed("first"));
    // Each HTTP server makes its pool of workers when it starts answering: one answer from
    // each, and every thread is up before they are counted.
    ASSERT_TRUE(httplib::Client(host, serve.hotPort).Post("/gameUpdate", "{}", "application/json"));
    ASSERT_TRUE(httplib::Client(host, serve.filePort).Get("/truck/files.txt"));
    const long threads = StatusField(serve.pid, "Threads");
    const long rss = StatusField(serve.pid, "VmRSS");
    for (int i = 0; i < 40000; ++i) {
        int fd = Connect(host, serve.gamePort);
        ASSERT_GE(fd, 0) << "connection " << i;
        // Every tenth says something and reads the answer; the others just go.
        if (i % 10 == 0) {
            ASSERT_EQ(Receive(fd, 0, 0), "");
        }
        if (i % 10 == 0) {
            ASSERT_TRUE(SendAll(fd, Login("p")) && Receive(fd, 15).size() == 15) << "connection " << i;
        }
        Abort(fd);
    }
    EXPECT_TRUE(Welcomed("last"));
    // No thread or memory per connection stays behind.
    EXPECT_EQ(StatusField(serve.pid, "Threads"), threads);
    if (sanitizers::kResidentSizeMeansWhatIsHeld) {
        EXPECT_LT(StatusField(serve.pid, "VmRSS") - rss, 16 * 1024);
    }
}

TEST_F(ServeLoad, AGameFrameThatNeverEndsIsCutOffAtTheReadTimeout)
{
    Start({"--read-timeout", "0.5"});
    int fd = Connect(host, serve.gamePort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, std::string("\xff\xff\x01\x02\x03", 5)));  // 65,535 bytes announced, 3 sent
    EXPECT_TRUE(ClosedByPeer(fd, 5000));
    ::close(fd);
    EXPECT_TRUE(Welcomed("after"));
}

TEST_F(ServeLoad, GameConnectionsPastTheLimitAreClosedAndTheOthersServed)
{
    Start({"--max-connections", "4"});
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(Connect(host, serve.gamePort));
    ASSERT_TRUE(SendAll(held[0], Login("held")));
    const std::string first = Receive(held[0], 6 + kWelcome.size() + 4);
    ASSERT_EQ(first.size() > 6 ? first.substr(6) : first, kWelcome + "held") << ReadAll(dir / "serve.log");
    int extra = Connect(host, serve.gamePort);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(ClosedByPeer(extra, 5000));
    ::close(extra);
    ASSERT_TRUE(SendAll(held[3], Login("four")));
    const std::string fourth = Receive(held[3], 6 + kWelcome.size() + 4);
    EXPECT_EQ(fourth.size() > 6 ? fourth.substr(6) : fourth, kWelcome + "four");
    for (int fd : held) Abort(fd);
    // Room again once they are gone.
    bool welcomed = false;
    for (int i = 0; i < 50 && !welcomed; ++i) {
        welcomed = Welcomed("again");
        if (!welcomed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(welcomed);
}

TEST_F(ServeLoad, SixteenHalfSentRequestsStarveNoOneAndAreLetGo)
{
    Start({"--read-timeout", "3"});
    std::vector<int> slow;
    for (int i = 0; i < 16; ++i) {
        for (int port : {serve.hotPort, serve.filePort}) {
            int fd = Connect(host, port);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(SendAll(fd, "GET /truck/files.txt HTTP/1.1\r\nHost: x\r\n"));  // and never the end
            slow.push_back(fd);
        }
    }
    // Everyone else is answered while they wait, each request on a connection of its own.
    for (int i = 0; i < 16; ++i) {
        httplib::Client files(host, serve.filePort), hot(host, serve.hotPort);
        files.set_keep_alive(false);
        auto list = files.Get("/truck/files.txt");
        ASSERT_TRUE(list) << "request " << i;
        EXPECT_EQ(list->status, 200);
        auto update = hot.Post("/gameUpdate", "{}", "application/json");
        ASSERT_TRUE(update) << "request " << i;
        EXPECT_EQ(update->body, R"({"code":0,"data":"1","msg":""})");
    }
    pollfd p{slow.front(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the slow clients were still waiting while the others were answered";
    // And they are let go at the read time-out.
    for (int fd : slow) {
        EXPECT_TRUE(ClosedByPeer(fd, 10000));
        ::close(fd);
    }
}
