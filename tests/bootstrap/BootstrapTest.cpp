/*
 * Runs the start of the game against a temporary directory and checks the files, log lines and
 * messages it leaves behind. The Bootstrap fixture points the engine's global settings at that
 * directory, starts a game manager whose hand-over to the scripts only sets a flag, and steps the
 * world until a condition holds. HotUpdate builds on it with two local HTTP servers whose answers
 * a test sets before it calls Start. Most checks read state that is shared through singletons, so
 * a test that starts the manager repeatedly destroys the earlier one and sets up the installed
 * files again.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bootstrap/GameManager.h"
#include "bootstrap/LuaUpdateInfo.h"
#include "bootstrap/ThreadManager.h"
#include "crypto/Base64.h"
#include "crypto/Digest.h"
#include "crypto/Ed25519.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "lua/Util.h"
#include "pipeline/HotUpdateWriter.h"
#include "shell/GameSettings.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"
#include "support/Programs.h"
#include "support/UpdateServers.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {

// Returns an empty string for a file that cannot be opened as well as for an empty one. Binary
// mode keeps line ends as they are, which the byte-for-byte comparisons below need.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Creates the parent folders and replaces earlier content. The stream is a temporary, so the file
// is closed and complete when the statement ends.
void WriteFile(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// A resource list's line for a file of that content.
std::string Listed(const std::string& path, const std::string& content, const std::string& version = "1.0.0.0")
{
    // The digest is computed from the real content, so a download of exactly that content passes
    // the MD5 check; a made-up digest such as "m" would not.
    return path + "|" + Md5Hex(content.data(), content.size()) + "|" + version + "\n";
}

using programs::RandomLoopback;

// Records the hand-over to the scripts instead of starting them.
struct ProbeGameManager : GameManager {
    // The end condition that successful starts wait for with RunUntil.
    bool handedOver = false;
    void OnResourceInited() override { handedOver = true; }
};

// Collects what the bootstrap reports to the screen, split by body type: records go to progress,
// strings to texts, and a body of another type is dropped. Tests add it before Start so that the
// first message is not missed.
struct Messages : View {
    std::vector<std::string> texts;
    std::vector<ZipData> progress;
    // Registration happens on Awake, so the component has to be added to an entity before it
    // receives anything.
    void Awake() override { RegisterMessage(SelfView(), {NotiConst::UPDATE_MESSAGE}); }
    void OnMessage(IMessage& m) override
    {
        if (auto* z = m.GetBody().As<ZipData>())
            progress.push_back(*z);
        else if (auto* t = m.GetBody().As<std::string>())
            texts.push_back(*t);
    }
};

// Gives a test an empty persistent directory and captured log output. The engine's settings are
// process-wide, so a test sets the platform, data path and version it depends on itself.
class Bootstrap : public ::testing::Test {
protected:
    fs::path root;
    std::shared_ptr<engine::CaptureLogSink> log = engine::Log::Capture();

    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the name, which is why the directory is removed before use and again in
        // TearDown.
        root = fs::temp_directory_path() / ("truck-boot-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "persistent");
        GameSettings::RegisterDefaults();
        engine::Application::SetPersistentDataPath((root / "persistent").string());
        // Nothing listens here unless a test starts a server on it.
        engine::Config::Instance().Set("web_ip", "127.0.0.1");
    }
    void TearDown() override { fs::remove_all(root); }

    // An Android package with the three initial files.
    void MakePackage()
    {
        auto apk = (root / "game.apk").string();
        int err = 0;
        zip_t* z = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        // The last argument of zip_source_buffer is 0, so libzip neither copies nor frees the
        // buffer and reads it when the archive is closed. String literals live long enough for
        // that; a local string from the loop body would not.
        for (auto [name, content] : {std::pair{"assets/files.txt", "lua/lua.kestra|abc|1.0.0.0\n"},
                                     std::pair{"assets/object.bin", "OBJ"}, std::pair{"assets/taskBuild.bin", "TASK"}})
            zip_file_add(z, name, zip_source_buffer(z, content, std::strlen(content), 0), ZIP_FL_OVERWRITE);
        // The archive is written to disk here, so the path is handed to the engine only
        // afterwards.
        zip_close(z);
        engine::Application::SetDataPath(apk);
    }

    // Begins one bootstrap run. The thread manager is registered before the component is added, so
    // the worker is there by the time the game manager comes up. Callers then use RunUntil,
    // because the run advances with the world's frames.
    engine::Ref<ProbeGameManager> Start()
    {
        auto host = engine::Entity::Create("GameManager");
        // A start after an earlier one's host is gone gets a worker of its own.
        AppFacade::Instance().RemoveManager(ManagerName::Thread);
        AppFacade::Instance().AddManager<ThreadManager>(ManagerName::Thread);
        return host->AddComponent<ProbeGameManager>();
    }

    // Steps the world until the condition holds or the frames run out. The sleep gives worker and
    // server threads real time to proceed: 3000 frames are 50 seconds of game time and at least 3
    // seconds of wall time. The condition is tested before the first step, so stale state can end
    // the wait at once.
    template <class Pred>
    void RunUntil(Pred done, int maxFrames = 3000)
    {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            engine::World::Instance().Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(done());
    }
};

}  // namespace

// With no version.bin present, the package's version is stored and its three files are copied. The
// list names lua/lua.kestra, which this package does not hold, and the start still completes.
TEST_F(Bootstrap, FirstStartWritesVersionAndExtractsThePackage)
{
    engine::Config::Instance().Set("version_code", 7);
    MakePackage();
    auto gm = Start();
    RunUntil([&] { return gm->handedOver; });
    auto data = fs::path(Places::DataDirectory());
    EXPECT_EQ(ReadAll(root / "persistent" / "version.bin"), "7\n");
    EXPECT_EQ(ReadAll(data / "files.txt"), "lua/lua.kestra|abc|1.0.0.0\n");
    EXPECT_EQ(ReadAll(data / "object.bin"), "OBJ");
    EXPECT_EQ(ReadAll(data / "taskBuild.bin"), "TASK");
    EXPECT_TRUE(log->Contains("缓存区没有版本号信息"));
    EXPECT_TRUE(log->Contains("BundleVersion = 7"));
}

// Compares the stored version with the package's 7. An equal or higher number keeps the installed
// files, so 7 and 9 stay, while 6 is lower and causes a wipe. Spaces around the number are
// accepted; an empty or non-numeric file counts as damaged and is wiped too.
TEST_F(Bootstrap, VersionFileDecidesWhetherTheCopyIsWiped)
{
    struct Case {
        const char* versionBin;
        bool wiped;
        const char* logged;
    } cases[] = {
        {"7\n", false, "缓存区资源版本号：7\t安装包资源版本号7"},
        {"6\n", true, "删除原来资源文件夹"},                       // a newer package
        {" 9 ", false, "缓存区资源版本号：9\t安装包资源版本号7"},  // an older one
        {"", true, "缓存文件损坏"},
        {"seven", true, "缓存文件损坏"},
    };
    engine::Config::Instance().Set("version_code", 7);
    MakePackage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.versionBin);
        // Without this, a message logged by an earlier case could satisfy the check for this one.
        log->Clear();
        auto data = fs::path(Places::DataDirectory());
        // The installed state is written anew for each case, since a case that wipes removes the
        // script and replaces the list.
        WriteFile(root / "persistent" / "version.bin", c.versionBin);
        WriteFile(data / "lua" / "Main.lua", "-- kept unless wiped");
        WriteFile(data / "files.txt", "lua/Main.lua|m|1.0.0.0\n");
        auto gm = Start();
        RunUntil([&] { return gm->handedOver; });
        EXPECT_TRUE(log->Contains(c.logged));
        // A wipe removes lua/ too, so the package's files come back in its place.
        EXPECT_EQ(fs::exists(data / "lua" / "Main.lua"), !c.wiped);
        // The two lists differ, so the content tells whether the package was extracted again or
        // the installed copy was left alone.
        EXPECT_EQ(ReadAll(data / "files.txt"), c.wiped ? "lua/lua.kestra|abc|1.0.0.0\n" : "lua/Main.lua|m|1.0.0.0\n");
        if (c.wiped) {
            EXPECT_EQ(ReadAll(root / "persistent" / "version.bin"), "7\n");
        }
        // The host goes before the next Start, so two game managers never work on the same
        // directory.
        engine::DestroyImmediate(gm->entity());
    }
}

TEST_F(Bootstrap, DesktopBuildsWriteAnEmptyVersionAndCopyFromStreamingAssets)
{
    // On this platform the data path is a folder and the files come from StreamingAssets below it,
    // instead of from assets/ inside a zip.
    engine::Application::SetPlatform(engine::Platform::Linux);
    engine::Application::SetDataPath((root / "game_Data").string());
    WriteFile(root / "game_Data" / "StreamingAssets" / "files.txt", "a|b|1.0.0.0\n");
    WriteFile(root / "game_Data" / "StreamingAssets" / "object.bin", "O");
    auto gm = Start();
    RunUntil([&] { return gm->handedOver; });
    EXPECT_EQ(ReadAll(root / "persistent" / "version.bin"), "");
    EXPECT_EQ(ReadAll(fs::path(Places::DataDirectory()) / "files.txt"), "a|b|1.0.0.0\n");
    EXPECT_FALSE(fs::exists(fs::path(Places::DataDirectory()) / "taskBuild.bin"));  // missing in the package: skipped
}

TEST(LuaUpdateInfo, ParsesTheListFormat)
{
    LuaUpdateInfo info("a.txt| m1 |1.0.0.3\n\nno-bar-line\nb.txt|m2\na.txt|dup|9.9.9.9\n c.txt |m3|2.0.0.0|extra");
    EXPECT_EQ(info.size(), 3u);
    ASSERT_NE(info.GetInfo("a.txt"), nullptr);
    EXPECT_EQ(info.GetMd5("a.txt"), "m1");  // trimmed; the first line wins
    EXPECT_EQ(info.GetInfo("a.txt")->version, "1.0.0.3");
    EXPECT_EQ(info.GetInfo("b.txt")->version, "1.0.0.0");
    EXPECT_NE(info.GetInfo(" c.txt "), nullptr);  // the path is not trimmed
    // An unknown path gives an empty digest rather than an exception; a malformed version, by
    // contrast, makes the constructor throw.
    EXPECT_EQ(info.GetMd5("missing"), "");
    EXPECT_THROW(LuaUpdateInfo("x|m|1.x.0.0"), engine::FormatException);
}

// The hot-update service and the resource server on loopback, at the fixed ports.
class HotUpdate : public Bootstrap {
protected:
    // hot answers the question whether there is an update, web hands out the list and the files.
    // The listen call blocks, so each server has a thread of its own.
    httplib::Server hot, web;
    std::thread hotThread, webThread;
    // The default answer offers an update; tests of the other answers replace it.
    std::string answer = R"({"code":0,"data":"1","msg":""})";
    // The content of files.txt. While it is empty the list is not served, and the request normally
    // ends in a 404.
    std::string list;
    // Keyed by the path below /truck/, with forward slashes.
    std::map<std::string, std::string> files;
    std::map<std::string, int> statuses;  // paths answered with an error status
    // Requests in order of arrival, as "POST " and the body or "GET " and the path.
    std::vector<std::string> requested;
    // The handlers run on server threads and hold this while they read the answers and append to
    // requested.
    std::mutex mutex;
    std::string host;

    // Call it first in a test: it registers the handlers, binds both servers and returns once they
    // run. Installed comes after it, because both set the platform and the last one counts.
    void Serve(const std::string& address)
    {
        host = address;
        engine::Config::Instance().Set("web_ip", host);
        engine::Application::SetPlatform(engine::Platform::Linux);
        engine::Application::SetDataPath((root / "game_Data").string());
        hot.Post("/gameUpdate", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            requested.push_back("POST " + req.body);
            res.set_content(answer, "application/json");
        });
        // The pattern is matched against the path without its query, so a "?v=" suffix does not
        // become part of the key looked up in files.
        web.Get(R"(/truck/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            std::string path = req.matches[1];
            requested.push_back("GET " + path);
            // The order decides: a non-empty list wins over an entry in files, and an error status
            // wins over content for the same path.
            if (path == "files.txt" && !list.empty()) return res.set_content(list, "text/plain");
            if (auto st = statuses.find(path); st != statuses.end()) {
                res.status = st->second;
                return res.set_content("server error", "text/plain");
            }
            auto it = files.find(path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        // Both sockets are bound before a thread starts. If binding fails, Serve returns here with
        // no threads running, which is why TearDown tests joinable first.
        ASSERT_TRUE(programs::BindUpdateServers(hot, web, host));
        hotThread = std::thread([this] { hot.listen_after_bind(); });
        webThread = std::thread([this] { web.listen_after_bind(); });
        while (!hot.is_running() || !web.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A data directory that skips the extraction: lua/, files.txt and a current version.bin.
    void Installed(const std::string& localList)
    {
        // Replaces the platform that Serve set. The version code and version.bin are both 3, so
        // nothing is wiped and the run goes on to the update question. Downloads from an earlier
        // call are not removed.
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Config::Instance().Set("version_code", 3);
        WriteFile(root / "persistent" / "version.bin", "3\n");
        auto data = fs::path(Places::DataDirectory());
        fs::create_directories(data / "lua");
        WriteFile(data / "files.txt", localList);
    }
    // Returns a copy made under the lock, so a test can walk through it while the servers are
    // still answering.
    std::vector<std::string> Requests()
    {
        std::lock_guard lock(mutex);
        return requested;
    }
    // Both servers are stopped and their threads joined before the directory goes. The handlers
    // use members of this fixture, and destroying a std::thread that is still joinable ends the
    // process.
    void TearDown() override
    {
        hot.stop();
        web.stop();
        if (hotThread.joinable()) hotThread.join();
        if (webThread.joinable()) webThread.join();
        Bootstrap::TearDown();
    }
};

TEST_F(HotUpdate, DownloadsNewAndChangedFilesThenReplacesTheList)
{
    Serve("127.0.0.21");
    Installed(
        "same.txt|m1|1.0.0.0\nnewer-same-md5.txt|m2|1.0.0.0\nolder-diff.txt|m3|2.0.0.0\nchanged.txt|m4|1.0.0.0\n");
    list = "same.txt|m1|1.0.0.0\nnewer-same-md5.txt|m2|1.0.0.9\nolder-diff.txt|mX|1.0.0.0\n" +
           Listed("changed.txt", "CHANGED", "1.1.0.0") + Listed("dir/new.txt", "NEW");
    // Only the two expected downloads are served, so a request for one of the other files would
    // get a 404 and the start would not finish.
    files = {{"changed.txt", "CHANGED"}, {"dir/new.txt", "NEW"}};
    engine::Application::SetPlatform(engine::Platform::Android);
    auto view = engine::Entity::Create("view")->AddComponent<Messages>();
    auto gm = Start();
    RunUntil([&] { return gm->handedOver; });

    auto data = fs::path(Places::DataDirectory());
    EXPECT_EQ(ReadAll(data / "changed.txt"), "CHANGED");
    EXPECT_EQ(ReadAll(data / "dir" / "new.txt"), "NEW");
    EXPECT_FALSE(fs::exists(data / "older-diff.txt"));
    EXPECT_EQ(ReadAll(data / "files.txt"), list);  // byte for byte the server's list

    auto req = Requests();
    ASSERT_GE(req.size(), 4u);
    EXPECT_EQ(req[0], R"(POST {"siteId":"1","equipment":11})");
    EXPECT_EQ(req[1], "GET files.txt");
    EXPECT_EQ(req[2], "GET changed.txt");
    EXPECT_EQ(req[3], "GET dir/new.txt");
    EXPECT_TRUE(log->Contains("热更 = 1"));
    ASSERT_EQ(view->progress.size(), 2u);
    EXPECT_EQ(view->progress[0].count, 3);
    EXPECT_EQ(view->progress[1].count, 4);
    EXPECT_EQ(view->progress[0].allCount, 6);  // the trailing line feed's empty line counts
    // rfind with position 0 tests for a prefix; what follows "?v=" is left open.
    EXPECT_EQ(view->progress[1].body.rfind("加载>>dir/new.txt?v=", 0), 0u);
    ASSERT_FALSE(view->texts.empty());
    // A finished update sends an empty text last, which clears the line on the screen.
    EXPECT_EQ(view->texts.back(), "");
}

TEST_F(HotUpdate, AnswersWithoutAnUpdateStartTheScriptsAtOnce)
{
    Serve("127.0.0.22");
    Installed("a|b|1.0.0.0\n");
    // An empty value, "0", a word and a body that is not JSON all count as no update, so the start
    // goes on without asking for the list.
    for (const char* a :
         {R"({"code":0,"data":"","msg":""})", R"({"data":"0"})", R"({"data":"yes"})", "<html>busy</html>"}) {
        SCOPED_TRACE(a);
        answer = a;
        auto gm = Start();
        RunUntil([&] { return gm->handedOver; });
        // The record is not cleared between cases, so this covers the requests of the earlier ones
        // as well.
        for (auto& r : Requests()) EXPECT_NE(r, "GET files.txt");
        engine::DestroyImmediate(gm->entity());
    }

    // A value of megabytes is logged cut, with its size.
    answer = R"({"data":"1)" + std::string(5 << 20, 'x') + R"("})";
    // The value is "1" and 5 << 20 letters, 5242880 + 1 = 5242881 bytes, which is the size
    // expected in the log line.
    auto gm = Start();
    RunUntil([&] { return gm->handedOver; });
    auto texts = log->Texts(engine::LogLevel::Info);
    auto logged = std::find_if(texts.begin(), texts.end(), [](auto& t) { return t.rfind("热更 = 1xxx", 0) == 0; });
    ASSERT_NE(logged, texts.end());
    EXPECT_LT(logged->size(), 300u);
    EXPECT_NE(logged->find("... (5242881 bytes)"), std::string::npos) << *logged;
}

// The failure text ends with the name of the file that failed, and with nothing when the list
// itself could not be fetched. The empty installed list makes every listed file count as new.
TEST_F(HotUpdate, AFailedListOrFileStopsTheBootstrapWithTheFailureText)
{
    Serve("127.0.0.23");
    Installed("");
    auto view = engine::Entity::Create("view")->AddComponent<Messages>();
    auto gm = Start();  // no list served: 404
    RunUntil([&] { return !view->texts.empty(); });
    EXPECT_EQ(view->texts.back(), "加载失败!>");
    // A hand-over that came a few frames after the failure would show up here.
    for (int i = 0; i < 10; ++i) engine::World::Instance().Step(1.0f / 60);
    EXPECT_FALSE(gm->handedOver);
    engine::DestroyImmediate(gm->entity());

    list = "gone.bin|m|1.0.0.0\n";
    // The first run's text would otherwise end the next wait before the second run has done
    // anything.
    view->texts.clear();
    gm = Start();
    RunUntil([&] { return !view->texts.empty(); });
    EXPECT_EQ(view->texts.back(), "加载失败!>gone.bin");
    EXPECT_FALSE(gm->handedOver);
    EXPECT_EQ(ReadAll(fs::path(Places::DataDirectory()) / "files.txt"), "");  // the old list stays
}

// Covers climbing out with "..", an absolute path, a climb that begins in an existing folder, and
// backslashes, which are ordinary characters in a file name on POSIX systems and are refused all
// the same.
TEST_F(HotUpdate, ListedPathsOutsideTheDataDirectoryAreRefusedAndNothingIsWritten)
{
    Serve("127.0.0.24");
    for (const char* evil : {"../escaped.txt", "/tmp/absolute.txt", "lua/../../escaped.txt", "dir\\..\\x.txt"}) {
        SCOPED_TRACE(evil);
        Installed("");
        list = std::string(evil) + "|m|1.0.0.0\n";
        // The server would deliver the content, so the failure comes from the path and not from a
        // 404. The request record confirms that the file was never asked for.
        files = {{evil, "EVIL"}};
        auto view = engine::Entity::Create("view")->AddComponent<Messages>();
        auto gm = Start();
        RunUntil([&] { return !view->texts.empty(); });
        EXPECT_EQ(view->texts.back(), std::string("加载失败!>") + evil);
        EXPECT_FALSE(gm->handedOver);
        for (auto& r : Requests()) EXPECT_NE(r, std::string("GET ") + evil);
        EXPECT_FALSE(fs::exists(root / "persistent" / "escaped.txt"));
        EXPECT_FALSE(fs::exists(root / "escaped.txt"));
        engine::DestroyImmediate(gm->entity());
        engine::DestroyImmediate(view->entity());
    }
}

// The wait for downloads has to end both when one path is listed twice and when the server answers
// with an error.
TEST_F(HotUpdate, ServerErrorsAndDuplicateLinesEndTheWaitEitherWay)
{
    Serve("127.0.0.25");
    Installed("");
    list = Listed("twice.txt", "ONCE") + Listed("twice.txt", "ONCE");
    files = {{"twice.txt", "ONCE"}};
    auto gm = Start();
    RunUntil([&] { return gm->handedOver; });  // a path listed twice is waited for once
    EXPECT_EQ(ReadAll(fs::path(Places::DataDirectory()) / "twice.txt"), "ONCE");
    engine::DestroyImmediate(gm->entity());

    {
        // The lock is confined to this block. Held any longer, it would block the handlers and the
        // next start would never get its answers.
        std::lock_guard lock(mutex);
        statuses["broken.bin"] = 500;
    }
    Installed("");
    list = "broken.bin|m|1.0.0.0\n";
    files.clear();
    auto view = engine::Entity::Create("view")->AddComponent<Messages>();
    gm = Start();
    RunUntil([&] { return !view->texts.empty(); });
    EXPECT_EQ(view->texts.back(), "加载失败!>broken.bin");
    // The 500 answer has a body of its own, and that body must not be stored as the file.
    EXPECT_FALSE(fs::exists(fs::path(Places::DataDirectory()) / "broken.bin"));
}

// `truckcore pack TREE --hot DIR` makes what the resource server hands out: a first update
// from the installed list brings every file of the tree; one made again after a change
// brings only the changed file, though the list names them all.
TEST_F(HotUpdate, AFolderMadeFromAContentTreeUpdatesWhatIsNewOrChanged)
{
    Serve("127.0.0." + std::to_string(100 + std::random_device{}() % 150));
    const std::string installed = "lua/lua.kestra|installed|1.0.0.0\n";
    Installed(installed);
    WriteFile(root / "installed.txt", installed);
    // The local name hot hides the fixture's server of that name for the rest of the test; here it
    // is the output folder.
    const fs::path tree = root / "tree", hot = root / "hot";
    WriteFile(tree / "lua" / "Logic" / "Game.lua", "Game = {version = 1}");
    WriteFile(tree / "road.bin", "ROAD");
    pipeline::HotUpdateOptions options;
    options.treeDir = tree.string();
    options.outDir = hot.string();
    // The writer gets its digest function from outside. It has to agree with the one the download
    // check uses, or the files made here would be rejected.
    options.md5 = [](std::span<const unsigned char> b) { return Util::md5(std::string(b.begin(), b.end())); };
    // Loads the folder into the servers' answers, keyed by relative paths with forward slashes as
    // they are requested. Clearing the record lets the later checks see the requests of one round
    // alone.
    auto serveFolder = [&] {
        std::lock_guard lock(mutex);
        list = ReadAll(hot / "files.txt");
        files.clear();
        for (auto& e : fs::recursive_directory_iterator(hot))
            if (e.is_regular_file()) files[fs::relative(e.path(), hot).generic_string()] = ReadAll(e.path());
        requested.clear();
    };

    // The first folder is made against the installed list, so its line is carried over and the two
    // files of the tree are added as new.
    options.basePath = (root / "installed.txt").string();
    EXPECT_EQ(pipeline::HotUpdateWriter::Write(options).changed,
              (std::vector<std::string>{"lua/Logic/Game.lua", "road.bin"}));
    serveFolder();
    auto gm = Start();
    RunUntil([&] { return gm->handedOver; });
    const fs::path data = Places::DataDirectory();
    EXPECT_EQ(ReadAll(data / "lua" / "Logic" / "Game.lua"), "Game = {version = 1}");
    EXPECT_EQ(ReadAll(data / "road.bin"), "ROAD");
    EXPECT_EQ(ReadAll(data / "files.txt").rfind(installed, 0), 0u);  // the installed line is kept
    engine::DestroyImmediate(gm);                                    // the next start, with the same download worker

    WriteFile(tree / "lua" / "Logic" / "Game.lua", "Game = {version = 2}");
    options.basePath.clear();  // the folder's own list
    auto again = pipeline::HotUpdateWriter::Write(options);
    EXPECT_EQ(again.changed, std::vector<std::string>{"lua/Logic/Game.lua"});
    EXPECT_EQ(again.unchanged, 1u);
    serveFolder();
    gm = Start();
    RunUntil([&] { return gm->handedOver; });
    EXPECT_EQ(ReadAll(data / "lua" / "Logic" / "Game.lua"), "Game = {version = 2}");
    auto req = Requests();
    // Game.lua has a new MD5 and a higher version, so it is fetched again. The line for road.bin
    // is the same as the installed one, so it is not.
    EXPECT_NE(std::find(req.begin(), req.end(), "GET lua/Logic/Game.lua"), req.end());
    EXPECT_EQ(std::find(req.begin(), req.end(), "GET road.bin"), req.end());
    EXPECT_EQ(ReadAll(data / "files.txt"), list);
}

// The served bytes do not have the listed MD5, once as another script and once as a block of
// zeros. The installed script and list must both survive.
TEST_F(HotUpdate, AFileThatIsNotTheListedOneIsAFailedDownloadAndReplacesNothing)
{
    Serve(RandomLoopback());
    const std::string keptScript = "print('the installed script')";
    for (const std::string& served : {std::string("os.execute('rm -rf /')"), std::string(4096, '\0')}) {
        SCOPED_TRACE(served.size());
        Installed(Listed("lua/Logic/Game.lua", keptScript));
        WriteFile(fs::path(Places::DataDirectory()) / "lua" / "Logic" / "Game.lua", keptScript);
        // The higher version and the different MD5 make the file due for download; with the
        // installed values it would not be requested at all.
        list = Listed("lua/Logic/Game.lua", "print('the updated script')", "1.0.0.1");
        files = {{"lua/Logic/Game.lua", served}};
        auto view = engine::Entity::Create("view")->AddComponent<Messages>();
        auto gm = Start();
        RunUntil([&] { return !view->texts.empty(); });
        EXPECT_EQ(view->texts.back(), "加载失败!>lua/Logic/Game.lua");
        for (int i = 0; i < 10; ++i) engine::World::Instance().Step(1.0f / 60);
        EXPECT_FALSE(gm->handedOver);
        // Shows that the content is checked before it takes the place of the installed file.
        EXPECT_EQ(ReadAll(fs::path(Places::DataDirectory()) / "lua" / "Logic" / "Game.lua"), keptScript);
        EXPECT_EQ(ReadAll(fs::path(Places::DataDirectory()) / "files.txt"), Listed("lua/Logic/Game.lua", keptScript));
        auto errors = log->Texts(engine::LogLevel::Error);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& t) {
            return t.find("Download failed: ") == 0 && t.find("its MD5 is ") != std::string::npos;
        }));
        log->Clear();
        engine::DestroyImmediate(gm->entity());
        engine::DestroyImmediate(view->entity());
    }
}

TEST_F(HotUpdate, ListedPathsThatNameNoFileEndTheWaitWithTheFailureText)
{
    Serve(RandomLoopback());
    // A folder that is there, a folder by its form, and a path through a file.
    for (const char* path : {".", "lua", "newdir/", "lua//x.txt", "files.txt/x"}) {
        SCOPED_TRACE(path);
        Installed("");
        // The digest is right and the content is served, so the path is the one thing that can
        // make the download fail.
        list = Listed(path, "X");
        files = {{path, "X"}};
        auto view = engine::Entity::Create("view")->AddComponent<Messages>();
        auto gm = Start();
        RunUntil([&] { return !view->texts.empty(); });
        EXPECT_EQ(view->texts.back(), std::string("加载失败!>") + path);
        EXPECT_FALSE(gm->handedOver);
        EXPECT_TRUE(fs::is_directory(fs::path(Places::DataDirectory()) / "lua"));
        EXPECT_EQ(ReadAll(fs::path(Places::DataDirectory()) / "files.txt"), "");
        engine::DestroyImmediate(gm->entity());
        engine::DestroyImmediate(view->entity());
    }
}

// With a key configured, the list is used only if files.txt.sig holds a signature of its exact
// bytes. A missing signature is reported under its own name, a wrong one under files.txt. A key
// that cannot be read refuses the list instead of turning the check off.
TEST_F(HotUpdate, WithAnUpdateKeyOnlyAListSignedByItIsTaken)
{
    Serve(RandomLoopback());
    const std::string key = Ed25519::GenerateKeyPem();
    const std::string other = Ed25519::GenerateKeyPem();
    const std::string signedList = Listed("lua/new.lua", "NEW");
    // Signs the bytes of the text as they are and returns the raw signature in a string, ready to
    // be served as a file.
    auto signature = [&](const std::string& pem, const std::string& text) {
        auto s = Ed25519::Sign(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), pem);
        return std::string(s.begin(), s.end());
    };
    struct Case {
        const char* name;
        std::string publicKey;
        std::optional<std::string> sig;  // none: files.txt.sig is not served
        const char* failure;             // nullptr: the list is taken
    } cases[] = {
        {"signed by the key", Base64Encode(Ed25519::PublicKeyOf(key)), signature(key, signedList), nullptr},
        {"not signed", Base64Encode(Ed25519::PublicKeyOf(key)), std::nullopt, "加载失败!>files.txt.sig"},
        {"signed by another key", Base64Encode(Ed25519::PublicKeyOf(key)), signature(other, signedList),
         "加载失败!>files.txt"},
        {"signed, then changed", Base64Encode(Ed25519::PublicKeyOf(key)), signature(key, signedList + "x|y\n"),
         "加载失败!>files.txt"},
        {"a key that does not read", "not a key", signature(key, signedList), "加载失败!>files.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installed("");
        // Installed does not remove downloads, so the file from the case that succeeded would
        // spoil the checks of those that follow.
        fs::remove(fs::path(Places::DataDirectory()) / "lua" / "new.lua");
        engine::Config::Instance().Set("update_public_key", c.publicKey);
        list = signedList;
        files = {{"lua/new.lua", "NEW"}};
        if (c.sig) files["files.txt.sig"] = *c.sig;
        auto view = engine::Entity::Create("view")->AddComponent<Messages>();
        auto gm = Start();
        // Success ends with an empty text and failure with a non-empty one, so an empty text alone
        // does not end the wait.
        RunUntil([&] { return gm->handedOver || (!view->texts.empty() && !view->texts.back().empty()); });
        const auto data = fs::path(Places::DataDirectory());
        if (c.failure) {
            EXPECT_EQ(view->texts.back(), c.failure);
            EXPECT_FALSE(gm->handedOver);
            EXPECT_FALSE(fs::exists(data / "lua" / "new.lua"));
            EXPECT_EQ(ReadAll(data / "files.txt"), "");
        } else {
            EXPECT_TRUE(gm->handedOver);
            EXPECT_EQ(ReadAll(data / "lua" / "new.lua"), "NEW");
            EXPECT_EQ(ReadAll(data / "files.txt"), signedList);
        }
        engine::DestroyImmediate(gm->entity());
        engine::DestroyImmediate(view->entity());
    }
}
