// docs/getting-started.md run as a reader would run it: its files written, its shell blocks
// run in order through the built truckcore, and the lines it shows after a command looked for
// in what the command printed. The only changes are the ones the guide itself allows: the
// player's folder, a folder of the test's own, and a loopback address and ports of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <regex>
#include <sstream>

#include "PlayerFixture.h"

using namespace player;

namespace {

// A fenced block of the guide, with what it is for.
struct Step {
    enum Kind { File, Commands, Output } kind;
    std::string path;  // File: where it goes, relative to the work folder
    std::string text;
    int line = 0;  // of the fence in the guide, for the messages
};

// A line "`path`:" names the file of the block after it; a ```sh block is run; a ```text block
// after a run (not naming a file) is what the run shows. Other blocks are only for reading.
std::vector<Step> GuideSteps(const std::string& markdown)
{
    const std::regex fileLine(R"(^`([^`]+)`:$)");
    std::vector<Step> steps;
    std::istringstream in(markdown);
    std::string line, file;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_match(line, m, fileLine)) {
            file = m[1];
            continue;
        }
        if (line.rfind("```", 0) != 0) {
            if (!line.empty()) file.clear();
            continue;
        }
        const std::string info = line.substr(3);
        Step step{Step::Commands, file, "", number};
        while (std::getline(in, line) && line.rfind("```", 0) != 0) {
            ++number;
            step.text += line + "\n";
        }
        ++number;
        if (!file.empty())
            step.kind = Step::File;
        else if (info == "text" && !steps.empty() && steps.back().kind == Step::Commands)
            step.kind = Step::Output;
        else if (info != "sh")
            continue;
        steps.push_back(std::move(step));
        file.clear();
    }
    return steps;
}

// Ports nothing listens on at the address now, all different: each is held until all are chosen.
std::vector<int> FreePorts(const std::string& host, int count)
{
    std::vector<int> ports, sockets;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        socklen_t size = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            ports.push_back(ntohs(address.sin_port));
        sockets.push_back(fd);
    }
    for (int fd : sockets) ::close(fd);
    return ports;
}

// Each line shown must be a whole line of the output, in the order shown; "..." stands for any text.
std::string MissingLine(const std::string& shown, const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream out(output);
    for (std::string l; std::getline(out, l);) lines.push_back(l);
    auto at = lines.begin();
    std::istringstream expected(shown);
    for (std::string want; std::getline(expected, want);) {
        std::string pattern;
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (want.compare(i, 3, "...") == 0) {
                pattern += ".*";
                i += 2;
            } else {
                if (std::string("\\^$.|?*+()[]{}").find(want[i]) != std::string::npos) pattern += '\\';
                pattern += want[i];
            }
        }
        const std::regex line(pattern);
        at = std::find_if(at, lines.end(), [&](const std::string& l) { return std::regex_match(l, line); });
        if (at == lines.end()) return want;
        ++at;
    }
    return {};
}

}  // namespace

TEST_F(PlayerTest, TheGettingStartedGuideRunsAsWritten)
{
    const std::string guide = ReadAll(fs::path(TRUCK_DOCS_DIR) / "getting-started.md");
    std::vector<Step> steps = GuideSteps(guide);
    ASSERT_FALSE(steps.empty());

    // The guide builds with `make demo` in the source folder and then puts the player it built
    // on the PATH of the reader's shell: the build is this test's own, so `make demo` is checked,
    // not run, the player's folder is this one's, and the rest of the step opens every later run.
    ASSERT_EQ(steps.front().kind, Step::Commands);
    std::string& build = steps.front().text;
    const std::string made = "make demo\n", player = "$PWD/build/default/apps/truckcore";
    ASSERT_EQ(build.rfind(made, 0), 0u) << build;
    build.erase(0, made.size());
    EXPECT_TRUE(std::regex_search(ReadAll(fs::path(TRUCK_DOCS_DIR) / ".." / "Makefile"),
                                  std::regex(R"(\ndemo:.*\n\tcmake --build \S+ .*--target truckcore\n)")));
    ASSERT_NE(build.find(player), std::string::npos) << build;
    build.replace(build.find(player), player.size(), programs::Truckcore().parent_path().string());

    // The address and ports the guide says to change when they are taken.
    const std::string host = programs::RandomLoopback();
    std::vector<std::pair<std::regex, std::string>> own{{std::regex(R"(127\.0\.0\.1)"), host}};
    const std::vector<int> ports = FreePorts(host, 3);
    ASSERT_EQ(ports.size(), 3u);
    for (int i = 0; i < 3; ++i)
        own.emplace_back(std::regex(std::string("\\b") + std::array{"8018", "8080", "8019"}[i] + "\\b"),
                         std::to_string(ports[i]));

    const fs::path work = root / "work";
    fs::create_directories(work);
    std::string output;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Step& step = steps[i];
        for (auto& [pattern, mine] : own) step.text = std::regex_replace(step.text, pattern, mine);
        SCOPED_TRACE("the block at line " + std::to_string(step.line) + " of docs/getting-started.md");
        switch (step.kind) {
            case Step::File:
                WriteText(work / step.path, step.text);
                break;
            case Step::Commands: {
                const fs::path script = root / ("step" + std::to_string(i) + ".sh");
                WriteText(script, i == 0 ? step.text : steps.front().text + step.text);
                programs::SpawnOptions options;
                options.cwd = i == 0 ? fs::path(TRUCK_DOCS_DIR) / ".." : work;
                options.ownGroup = true;
                const fs::path out = root / ("step" + std::to_string(i) + ".out");
                const int code =
                    programs::RunProgram({"bash", "-e", "-o", "pipefail", script.string()}, out, options, 100);
                output = ReadAll(out);
                ASSERT_EQ(code, 0) << step.text << "printed:\n" << output;
                break;
            }
            case Step::Output:
                EXPECT_EQ(MissingLine(step.text, output), "") << "printed:\n" << output;
                break;
        }
    }
}
