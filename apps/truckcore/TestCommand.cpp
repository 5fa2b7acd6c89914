// truckcore test: runs Lua test files in the real game, each file in a fresh one: the
// game starts (a development folder or a package), and once "Game"."OnInitOK" has run the
// file's tests run one after another, each in a coroutine of the game that may wait
// across frames. A summary on standard output, JUnit XML for the build, and a non-zero
// exit when anything failed.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Command.h"
#include "ExitCodes.h"
#include "GameRun.h"
#include "InputScript.h"
#include "LuaChunk.h"
#include "engine/core/Context.h"
#include "engine/io/AtomicFile.h"

namespace truckcore {

std::string_view WrapperScript(std::string_view module);

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Filled by the command line and copied into RunAll, which completes the game part before RunFile
// makes each game's own copy of it.
struct TestOptions {
    std::string folder;
    GameOptions game;
    std::string junit = "test-results.xml";
    std::string log;    // every game's log, one after another (empty: none)
    std::string input;  // fed to every game, by its frames (empty: none)
    long framesPerTest = 3600;
    bool allowErrors = false;
    bool verbose = false;
    std::string size;
};

// One test as the Lua side reports it, except for frames and seconds, which RunTests measures
// itself and fills in afterwards.
struct TestResult {
    std::string name;
    std::string status;  // ok, fail, error, pending
    std::string message;
    std::string trace;
    std::string where;  // chunk:line in the test's script where it failed (empty: not known)
    long frames = 0;
    double seconds = 0;
};

struct FileResults {
    std::string file;  // relative to the folder
    std::vector<TestResult> tests;
    // Covers the whole of RunFile, starting and ending the game included, so it is more than the
    // sum of its tests' seconds.
    double seconds = 0;
};

bool IsTestFile(const fs::path& p)
{
    const std::string name = p.filename().string();
    auto endsWith = [&](const char* suffix) {
        const std::string s = suffix;
        // The name must be longer than the suffix: "door_spec.lua" counts, a file named just
        // "_spec.lua" does not.
        return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith("_spec.lua") || endsWith("_test.lua");
}

// Walks the folder depth first and sorts at the end, because directory order is unspecified and
// the games should run in the same order each time. An error while advancing ends the walk with
// the files found so far.
std::vector<fs::path> FindTestFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().front() == '.') {
            // Keeps the walk out of hidden folders. It must come before the continue, since the
            // increment is what would descend.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && IsTestFile(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A fresh data root for one file's game, removed afterwards.
struct ScratchRoot {
    fs::path path;
    ScratchRoot()
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string;
        // afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "truckcore-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw engine::IOException("cannot make a scratch data root in " + pattern);
        path = pattern;
    }
    ~ScratchRoot()
    {
        // A destructor must not throw, so a failed removal is ignored.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A chunk that fails has its error message as its text, which is not "true", so the loops built on
// this end rather than spin.
bool LuaTrue(const char* code) { return RunLuaChunk(code, "test runner").text == "true"; }

// The game's next frame, after the input given for it.
bool Step(GameRun& run, const InputScript& input)
{
    // Input is keyed by the number of the frame about to run: when run.frame() is 9, the input for
    // frame 10 is applied first.
    input.Apply(run.frame() + 1);
    return run.Frame();
}

// The tests of one file, in a game that has started.
std::vector<TestResult> RunTests(const TestOptions& o, GameRun& run, const InputScript& input, const fs::path& file,
                                 const std::string& name)
{
    // The order matters: the wrapper brings in TruckcoreTest, the script name is stored in it, and
    // then the test file runs. A failure skips the remaining steps, and its text is handed to
    // FileError.
    auto loaded = RunLuaChunk(WrapperScript("testing"), "testing");
    if (loaded.ok) loaded = RunLuaChunk("TruckcoreTest.script = " + LuaQuoted(name), "test runner");
    if (loaded.ok) loaded = RunLuaChunk(engine::ReadWholeTextFile(file.string()), name);
    if (!loaded.ok) RunLuaChunk("TruckcoreTest.FileError(" + LuaQuoted(loaded.text) + ")", "test runner");

    // Kept in the order the tests ran, because the results below are matched to it by index alone.
    std::vector<std::pair<long, double>> spent;  // frames and seconds of each test
    // Next moves on to another test and Busy tells whether it still waits for frames. Neither
    // advances the game; Step does that in between.
    while (LuaTrue("return TruckcoreTest.Next()")) {
        const auto started = Clock::now();
        // The error count belongs to the whole run, so the difference from this value gives the
        // errors of this test.
        const long errorsBefore = run.errors().count();
        long frames = 0;
        while (LuaTrue("return TruckcoreTest.Busy()")) {
            // The limit is checked before the step, so with 3600 a test gets 3600 full frames and
            // fails if it is still busy then. A test that never waits ends with 0 frames.
            if (frames >= o.framesPerTest || !Step(run, input)) {
                const std::string why = frames >= o.framesPerTest
                                            ? "did not end within " + std::to_string(o.framesPerTest) + " frames"
                                            : "the run was interrupted";
                RunLuaChunk("TruckcoreTest.Fail(" + LuaQuoted(why) + ")", "test runner");
                break;
            }
            ++frames;
        }
        // A script error in the game (a behaviour, a coroutine) while the test ran.
        const long logged = run.errors().count() - errorsBefore;
        // This runs after the test has ended, so a test whose own checks passed can still be
        // failed by an error logged elsewhere in the game.
        if (logged > 0 && !o.allowErrors) {
            auto lines = run.errors().first();
            std::string why = "the game logged " + std::to_string(logged) + " error(s) while it ran";
            // The size check keeps the unsigned index from wrapping when fewer lines are held than
            // errors were counted; the reason then has the number alone.
            if (lines.size() >= static_cast<std::size_t>(logged)) why += ": " + lines[lines.size() - logged];
            RunLuaChunk("TruckcoreTest.Fail(" + LuaQuoted(why) + ")", "test runner");
        }
        spent.emplace_back(frames, std::chrono::duration<double>(Clock::now() - started).count());
    }
    std::vector<TestResult> out;
    // Parsing with exceptions off turns malformed text into a discarded value, which is not an
    // array and so gives no results.
    const auto results =
        nlohmann::json::parse(RunLuaChunk("return TruckcoreTest.Results()", "test runner").text, nullptr, false);
    if (!results.is_array()) return out;  // cjson writes no test at all as {}
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        // A result without a status counts as an error, so an incomplete record cannot pass for a
        // success.
        TestResult t{r.value("name", ""), r.value("status", "error"), r.value("message", ""), r.value("trace", ""),
                     r.value("where", "")};
        if (i < spent.size()) std::tie(t.frames, t.seconds) = spent[i];
        out.push_back(std::move(t));
    }
    return out;
}

// Runs one file's tests in a game of its own, on a data root of its own.
FileResults RunFile(const TestOptions& o, const InputScript& input, const fs::path& file)
{
    FileResults out;
    out.file = fs::relative(file, o.folder).string();
    const auto started = Clock::now();
    // The engine's context is shared by the process, so it is reset before and after each game to
    // keep one file's state out of the next.
    engine::Context::Reset();
    // Declared before the game, so it is destroyed after it: the folder is removed once nothing in
    // the game uses it any more.
    ScratchRoot scratch;
    // A copy, because the options are shared by all files and the data root is different for each.
    GameOptions game = o.game;
    game.dataRoot = scratch.path.string();
    game.console = o.verbose;
    {
        // The inner block ends the game's life before the second Reset below; without it the
        // context would be reset under a living game.
        GameRun run(game);
        run.Boot();
        // Input is fed while the game starts too, so frame numbers in the input script count from
        // the beginning of the run and not from the first test.
        while (!run.started() && Step(run, input)) {
        }
        if (run.started()) {
            out.tests = RunTests(o, run, input, file, out.file);
        } else {
            std::string why = "the game did not start: " + run.StartFailure();
            for (auto& line : run.errors().first()) why += "\n" + line;
            // A made-up test stands for the file, so that a game which does not start is counted,
            // printed and written to the XML like a failed test.
            out.tests.push_back({"(the file)", "error", why});
        }
    }
    engine::Context::Reset();
    out.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return out;
}

// A failed test's line: its name, then where it failed and the first line of its message
// as Lua writes an error ("file:line: message"); further lines of the message follow below.
void PrintFailure(const TestResult& t)
{
    std::string text = t.message;
    // An error raised in the test's own script already starts with its position.
    if (!t.where.empty() && text.rfind(t.where + ":", 0) != 0) text = t.where + ": " + text;
    std::istringstream lines(text);
    std::string line;
    // An empty message leaves line empty, and the name is then printed without a colon after it.
    std::getline(lines, line);
    std::cout << "  " << (t.status == "fail" ? "FAILED   " : "ERROR    ") << t.name << (line.empty() ? "" : ": ")
              << line << '\n';
    while (std::getline(lines, line)) std::cout << "           " << line << '\n';
}

// Serves attributes and element text alike. The apostrophe can stay as it is because JUnit puts
// its attributes in double quotes.
std::string Xml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control characters other than tab and line ends are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += ' ';
                else
                    out += c;
        }
    }
    return out;
}

// Goes over the files twice: the totals are attributes of the outermost tag and must be known
// before the first suite is written.
std::string JUnit(const std::vector<FileResults>& files)
{
    auto count = [](const FileResults& f, const char* status) {
        return std::count_if(f.tests.begin(), f.tests.end(), [&](const TestResult& t) { return t.status == status; });
    };
    std::ostringstream out;
    // Fixed notation with three digits holds for each time written below: 1.5 seconds becomes
    // 1.500, and a tiny value does not turn into an exponent.
    out << std::fixed << std::setprecision(3);
    long tests = 0, failures = 0, errors = 0, skipped = 0;
    double seconds = 0;
    for (auto& f : files) {
        tests += static_cast<long>(f.tests.size());
        failures += count(f, "fail");
        errors += count(f, "error");
        skipped += count(f, "pending");
        seconds += f.seconds;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites name=\"truckcore test\" tests=\"" << tests << "\" failures=\"" << failures << "\" errors=\""
        << errors << "\" skipped=\"" << skipped << "\" time=\"" << seconds << "\">\n";
    for (auto& f : files) {
        out << "  <testsuite name=\"" << Xml(f.file) << "\" tests=\"" << f.tests.size() << "\" failures=\""
            << count(f, "fail") << "\" errors=\"" << count(f, "error") << "\" skipped=\"" << count(f, "pending")
            << "\" time=\"" << f.seconds << "\">\n";
        for (auto& t : f.tests) {
            out << "    <testcase classname=\"" << Xml(f.file) << "\" name=\"" << Xml(t.name) << "\" time=\""
                << t.seconds << "\"";
            // A passed test is a closed element of its own; the other statuses need a child
            // element and a closing tag.
            if (t.status == "ok") {
                out << "/>\n";
                continue;
            }
            out << ">\n";
            if (t.status == "pending")
                out << "      <skipped/>\n";
            else
                out << "      <" << (t.status == "fail" ? "failure" : "error") << " message=\"" << Xml(t.message)
                    << "\">" << Xml(t.message + t.trace) << "</" << (t.status == "fail" ? "failure" : "error") << ">\n";
            out << "    </testcase>\n";
        }
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
    return out.str();
}

// Checks the folder, the game, the test files and the input before the first game starts, so a
// wrong option fails at once. The options are taken by value because the missing parts are filled
// in here.
int RunAll(TestOptions o)
{
    if (!fs::is_directory(o.folder)) throw CommandFailure(kExitBadInput, "no folder " + o.folder);
    if (!o.size.empty()) ParseScreenSize(o.size, o.game);
    // With neither a package nor a development folder given, the test folder has to be the game as
    // well, and its lua/ folder is the sign of that.
    if (o.game.package.empty() && o.game.dev.empty()) {
        if (!fs::is_directory(fs::path(o.folder) / "lua"))
            throw CommandFailure(kExitUsage, "no game to test: " + o.folder +
                                                 " has no lua/ folder; give --dev GAME (a development folder) or "
                                                 "--package PATH");
        o.game.dev = o.folder;
    }
    const auto files = FindTestFiles(o.folder);
    if (files.empty()) throw CommandFailure(kExitBadInput, "no test files (*_spec.lua, *_test.lua) under " + o.folder);
    InputScript input;
    if (!o.input.empty()) input.Load(o.input);
    if (!o.log.empty()) {
        // The log is emptied once here and then appended to, since each game opens it anew and
        // would otherwise leave the last game's lines alone in it.
        engine::WriteFileAtomically(o.log, "");
        o.game.log = o.log;
        o.game.appendLog = true;
    }

    std::vector<FileResults> results;
    long passed = 0, failed = 0, pendingTests = 0;
    for (const auto& file : files) {
        // The results are kept for the XML as well as printed; the file's lines appear together
        // after its game has ended.
        results.push_back(RunFile(o, input, file));
        const auto& r = results.back();
        std::cout << r.file << '\n';
        for (auto& t : r.tests) {
            if (t.status == "ok") {
                ++passed;
                std::cout << "  ok       " << t.name << '\n';
            } else if (t.status == "pending") {
                ++pendingTests;
                std::cout << "  pending  " << t.name << '\n';
            } else {
                ++failed;
                PrintFailure(t);
            }
        }
        // Checked after the file's results are printed and counted, so an interrupted file still
        // shows in the summary and the XML.
        if (GameRun::stopRequested) break;
    }
    const long total = passed + failed + pendingTests;
    std::cout << "truckcore test: " << total << " test(s) in " << results.size() << " file(s): " << passed
              << " passed, " << failed << " failed, " << pendingTests << " pending" << std::endl;
    // Written whether or not tests failed, and after an interruption too, with the files that ran
    // until then.
    if (!o.junit.empty()) engine::WriteFileAtomically(o.junit, JUnit(results));
    // An interrupted run returns the failure code even when no test had failed, so a build does
    // not take a partial run for a pass.
    return failed > 0 || GameRun::stopRequested ? kExitTestsFailed : kExitDone;
}

// Constructed at program start, before the command line is parsed. The lambda declares the options
// and returns what to run when the command is chosen.
const CommandRegistration testRegistration{
    "test", [](CLI::App& app) -> std::function<int()> {
        // Parsing writes into these fields after the lambda has returned, so the returned runner's
        // copy of the pointer keeps them alive.
        auto o = std::make_shared<TestOptions>();
        auto* cmd = app.add_subcommand(
            "test", "Run Lua test files (*_spec.lua, *_test.lua) in the real game, each file in a fresh one");
        cmd->add_option("folder", o->folder,
                        "The folder of the test files (searched below); when it has a lua/ folder it is the game too")
            ->required();
        auto* dev = cmd->add_option("--dev", o->game.dev, "The game: a development folder (see truckcore play --dev)");
        // Giving both --package and --dev is refused while parsing; giving neither is left to
        // RunAll, which may use the test folder itself.
        cmd->add_option("--package", o->game.package, "The game: an installed package")->excludes(dev);
        cmd->add_option("--settings", o->game.settings, "The settings file (JSON)");
        cmd->add_option("--junit", o->junit, "Write the results as JUnit XML here (empty: not at all)")
            ->capture_default_str();
        cmd->add_option("--log", o->log, "Write every game's log here, one JSON object a line (as play --log)");
        cmd->add_option("--input", o->input, "Feed every game input by its frames, from a file (as play --input)");
        cmd->add_option("--frames-per-test", o->framesPerTest, "Frames a test may wait before it fails")
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
        cmd->add_option("--fixed-dt", o->game.fixedDt, "Seconds per frame")
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
        cmd->add_option("--start-timeout", o->game.startTimeout,
                        "Wall seconds each game may take to reach \"Game\".\"OnInitOK\" (0: no limit)")
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
        cmd->add_flag("--allow-errors", o->allowErrors, "A test during which the game logs errors still passes");
        cmd->add_flag("--verbose", o->verbose, "Show the games' logs");
        AddRenderOptions(*cmd, o->game, o->size);
        return [o] { return RunAll(*o); };
    }};

}  // namespace
}  // namespace truckcore
