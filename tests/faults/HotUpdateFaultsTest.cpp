// Faults of the start-up update a phone meets: a resource server that dies in the middle
// of a file, a list served cut short, a hot-update service answering garbage, and a kept
// list cut short on disk. Each shows that the data directory keeps what it had (no half
// file, the old list) and that the next start, against a sound server, finishes the job.
// Last, the bundle description across upgrades and hot updates.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "../bundles/BundleFixture.h"
#include "bootstrap/GameManager.h"
#include "bootstrap/ThreadManager.h"
#include "crypto/Digest.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"
#include "support/UpdateServers.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void WriteFile(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}
// Every file under a directory with its content, to show what a failed start left.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = ReadAll(e.path());
    return out;
}

// A resource list's line for a file of that content.
std::string Listed(const std::string& path, const std::string& content, const std::string& version)
{
    return path + "|" + Md5Hex(content.data(), content.size()) + "|" + version + "\n";
}

// Records the hand-over to the scripts instead of starting them.
struct ProbeGameManager : GameManager {
    bool handedOver = false;
    void OnResourceInited() override { handedOver = true; }
};

struct Messages : View {
    std::vector<std::string> texts;
    void Awake() override { RegisterMessage(SelfView(), {NotiConst::UPDATE_MESSAGE}); }
    void OnMessage(IMessage& m) override
    {
        if (auto* t = m.GetBody().As<std::string>()) texts.push_back(*t);
    }
};

// How the web server answers one path.
struct Reply {
    std::string body;
    std::size_t cutAt = std::string::npos;  // the connection dies after this many bytes
};

class UpdateFaults : public ::testing::Test {
protected:
    fs::path root;
    std::shared_ptr<engine::CaptureLogSink> log = engine::Log::Capture();
    httplib::Server hot, web;
    std::thread hotThread, webThread;
    std::mutex mutex;
    std::string answer = R"({"code":0,"data":"1","msg":""})";
    std::map<std::string, Reply> replies;

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("truck-faults-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "persistent");
        GameSettings::RegisterDefaults();
        engine::Application::SetPersistentDataPath((root / "persistent").string());
    }
    void TearDown() override
    {
        hot.stop();
        web.stop();
        if (hotThread.joinable()) hotThread.join();
        if (webThread.joinable()) webThread.join();
        fs::remove_all(root);
    }

    void Serve(const std::string& host)
    {
        engine::Config::Instance().Set("web_ip", host);
        hot.Post("/gameUpdate", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content(answer, "application/json");
        });
        web.Get(R"(/truck/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            auto it = replies.find(req.matches[1]);
            if (it == replies.end()) {
                res.status = 404;
                return;
            }
            auto reply = std::make_shared<Reply>(it->second);
            if (reply->cutAt == std::string::npos) return res.set_content(reply->body, "application/octet-stream");
            // The announced length is the whole file; the server goes away part-way.
            res.set_content_provider(reply->body.size(), "application/octet-stream",
                                     [reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset < reply->cutAt)
                                             sink.write(reply->body.data() + offset, reply->cutAt - offset);
                                         return offset < reply->cutAt && false;
                                     });
        });
        ASSERT_TRUE(programs::BindUpdateServers(hot, web, host));
        hotThread = std::thread([this] { hot.listen_after_bind(); });
        webThread = std::thread([this] { web.listen_after_bind(); });
        while (!hot.is_running() || !web.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Set(const std::string& path, Reply r)
    {
        std::lock_guard lock(mutex);
        replies[path] = std::move(r);
    }
    void Answer(const std::string& a)
    {
        std::lock_guard lock(mutex);
        answer = a;
    }

    // An installed game: a current version, lua/ and the given kept list and files.
    fs::path Installed(const std::string& keptList, const std::map<std::string, std::string>& keptFiles = {})
    {
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Application::SetDataPath((root / "game.apk").string());
        engine::Config::Instance().Set("version_code", 3);
        WriteFile(root / "persistent" / "version.bin", "3\n");
        fs::path data = Places::DataDirectory();
        fs::create_directories(data / "lua");
        WriteFile(data / "files.txt", keptList);
        for (auto& [path, content] : keptFiles) WriteFile(data / path, content);
        return data;
    }

    // One start of the game: ends handed over to the scripts or with the failure text.
    struct Outcome {
        bool handedOver = false;
        std::string failure;
    };
    Outcome StartOnce()
    {
        auto view = engine::Entity::Create("view")->AddComponent<Messages>();
        auto host = engine::Entity::Create("GameManager");
        AppFacade::Instance().AddManager<ThreadManager>(ManagerName::Thread);
        auto gm = host->AddComponent<ProbeGameManager>();
        auto failed = [&] { return !view->texts.empty() && view->texts.back().rfind("加载失败!>", 0) == 0; };
        for (int i = 0; i < 3000 && !gm->handedOver && !failed(); ++i) {
            engine::World::Instance().Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Outcome o{gm->handedOver, failed() ? view->texts.back() : std::string()};
        // The next start is a new process: nothing of this one is kept but the files.
        engine::DestroyImmediate(host);
        engine::DestroyImmediate(view->entity());
        AppFacade::Instance().RemoveManager(ManagerName::Thread);
        return o;
    }
};

}  // namespace

TEST_F(UpdateFaults, ServerDyingInTheMiddleOfAFileLeavesNoHalfFileAndTheNextStartFinishes)
{
    Serve("127.0.0.41");
    const std::string kept = "lua/a.kestra|m1|1.0.0.0\n";
    auto data = Installed(kept, {{"lua/a.kestra", "OLD-A"}});
    const std::string big(256 * 1024, 'B');
    const std::string list = Listed("lua/a.kestra", "NEW-A", "1.0.0.1") + Listed("lua/b.kestra", big, "1.0.0.0");
    Set("files.txt", {list});
    Set("lua/a.kestra", {"NEW-A"});
    Set("lua/b.kestra", {big, 1000});

    auto first = StartOnce();
    EXPECT_FALSE(first.handedOver);
    EXPECT_EQ(first.failure, "加载失败!>lua/b.kestra");
    // The kept list still describes what is on disk, and no piece of the cut file is.
    EXPECT_EQ(ReadAll(data / "files.txt"), kept);
    auto after = Snapshot(data);
    EXPECT_EQ(after.count("lua/b.kestra"), 0u);
    for (auto& [path, content] : after) EXPECT_TRUE(path == "files.txt" || path == "lua/a.kestra") << path;

    Set("lua/b.kestra", {big});
    auto second = StartOnce();
    EXPECT_TRUE(second.handedOver) << second.failure;
    EXPECT_EQ(ReadAll(data / "lua/a.kestra"), "NEW-A");
    EXPECT_TRUE(ReadAll(data / "lua/b.kestra") == big) << "the whole file, not a piece";
    EXPECT_EQ(ReadAll(data / "files.txt"), list);
}

TEST_F(UpdateFaults, AListServedCutShortChangesNothingAndTheNextStartFinishes)
{
    Serve("127.0.0.42");
    const std::string kept = "lua/a.kestra|m1|1.0.0.0\n";
    auto data = Installed(kept, {{"lua/a.kestra", "OLD-A"}});
    const std::string list = Listed("lua/a.kestra", "NEW-A", "1.0.0.1") + Listed("lua/b.kestra", "NEW-B", "1.0.0.0");
    Set("lua/a.kestra", {"NEW-A"});
    Set("lua/b.kestra", {"NEW-B"});

    // The connection dies part-way through the list, and the list is cut inside a
    // version on a connection that closes cleanly.
    for (Reply cut : {Reply{list, 30}, Reply{list.substr(0, list.find("1.0.0.1") + 4)}}) {
        SCOPED_TRACE(cut.body.substr(0, cut.cutAt));
        Set("files.txt", cut);
        auto o = StartOnce();
        EXPECT_FALSE(o.handedOver);
        EXPECT_FALSE(o.failure.empty()) << "a cut list must end the start with the failure text";
        EXPECT_EQ(ReadAll(data / "files.txt"), kept);
        EXPECT_EQ(ReadAll(data / "lua/a.kestra"), "OLD-A");
        EXPECT_FALSE(fs::exists(data / "lua/b.kestra"));
    }

    Set("files.txt", {list});
    auto o = StartOnce();
    EXPECT_TRUE(o.handedOver) << o.failure;
    EXPECT_EQ(ReadAll(data / "lua/b.kestra"), "NEW-B");
    EXPECT_EQ(ReadAll(data / "files.txt"), list);
}

TEST_F(UpdateFaults, GarbageFromTheHotUpdateServiceStartsWithWhatIsKept)
{
    Serve("127.0.0.43");
    const std::string kept = "lua/a.kestra|m1|1.0.0.0\n";
    auto data = Installed(kept, {{"lua/a.kestra", "OLD-A"}});
    Set("files.txt", {Listed("lua/a.kestra", "NEW-A", "1.0.0.1")});
    Set("lua/a.kestra", {"NEW-A"});
    const auto before = Snapshot(data);
    for (std::string garbage : {std::string("\xff\xfe\x00\x01garbage", 11), std::string(),
                                std::string(R"({"code":0,"data":"1")"), std::string(R"({"data":"1.0.0.1"})"),
                                std::string(R"({"data":"99999999999999999999"})"), std::string(64 * 1024, '{')}) {
        SCOPED_TRACE(garbage.substr(0, 40));
        Answer(garbage);
        auto o = StartOnce();
        EXPECT_TRUE(o.handedOver) << o.failure;
        EXPECT_EQ(Snapshot(data), before);
    }
    Answer(R"({"code":0,"data":"1","msg":""})");
    auto o = StartOnce();
    EXPECT_TRUE(o.handedOver) << o.failure;
    EXPECT_EQ(ReadAll(data / "lua/a.kestra"), "NEW-A");
}

TEST_F(UpdateFaults, AKeptListCutShortOnDiskIsReadAgainFromTheServer)
{
    Serve("127.0.0.44");
    const std::string list = Listed("lua/a.kestra", "NEW-A", "1.0.0.1") + Listed("lua/b.kestra", "NEW-B", "1.0.0.0");
    Set("files.txt", {list});
    Set("lua/a.kestra", {"NEW-A"});
    Set("lua/b.kestra", {"NEW-B"});
    // Cut inside a version, inside a path, and right after a path's separator.
    for (std::string cut : {"lua/a.kestra|m1|1.0.", "lua/a.kestra|m1|1.0.0.0\nlua/b.kes", "lua/a.kestra|"}) {
        SCOPED_TRACE(cut);
        auto data = Installed(cut, {{"lua/a.kestra", "OLD-A"}});
        auto o = StartOnce();
        EXPECT_TRUE(o.handedOver) << o.failure;
        EXPECT_EQ(ReadAll(data / "lua/a.kestra"), "NEW-A");
        EXPECT_EQ(ReadAll(data / "lua/b.kestra"), "NEW-B");
        EXPECT_EQ(ReadAll(data / "files.txt"), list);
    }
}

// The bundle system's dep.all is cached outside the data directory, so neither the wipe of
// an upgrade nor a hot update reaches the cached copy: it must follow them by itself, or
// the bundles they bring stay undescribed ("Cant load AB : ").
TEST_F(UpdateFaults, TheBundleDescriptionFollowsAnUpgradeAndAHotUpdate)
{
    std::random_device random;  // above the fixed addresses of the other servers' tests
    Serve("127.0.0." + std::to_string(100 + random() % 150));
    Answer(R"({"data":"0"})");
    engine::Application::SetPlatform(engine::Platform::Android);
    const std::string apk = (root / "game.apk").string();
    engine::Application::SetDataPath(apk);
    const fs::path data = Places::DataDirectory();

    // Each prop a text bundle "<prop> of <where>", described by the dep.all beside it.
    auto bundles = [](const std::vector<std::string>& props, const std::string& where) {
        std::map<std::string, std::vector<unsigned char>> files;
        std::vector<pipeline::DepRecord> records;
        for (auto& p : props) {
            files["AssetBundles/" + p + ".ab"] = bundletest::Encipher(bundletest::TextBundle(p + " of " + where));
            records.push_back({"Assets/Props/" + p + ".entity", p + ".ab", p, "", 1, {}});
        }
        files["AssetBundles/dep.all"] = pipeline::DepFileWriter::Write(records, pipeline::DepForm::Binary);
        return files;
    };
    auto install = [&](int versionCode, const std::vector<std::string>& props) {
        engine::Config::Instance().Set("version_code", versionCode);
        pipeline::PackageWriter package;
        package.AddAsset("files.txt", bundletest::Bytes("lua/lua.kestra|m|1.0.0.0\n"));
        for (auto& [path, bytes] : bundles(props, "package " + std::to_string(versionCode)))
            package.AddAsset(path, bytes);
        package.Write(apk);
    };
    // One start: the bootstrap, then the bundle manager; what a load of each prop gives.
    auto start = [&](const std::vector<std::string>& props) {
        auto o = StartOnce();
        EXPECT_TRUE(o.handedOver) << o.failure;
        fs::create_directories(data / "lua");  // the scripts' copy of their bundle, made on a real start
        auto host = engine::Entity::Create("Bundles");
        auto m = host->AddComponent<Tarvo::ABSystem::AssetBundleManager>();
        std::map<std::string, std::string> got;
        m->Init([&] {
            for (auto& p : props)
                m->Load("Assets/Props/" + p + ".entity", [&got, p](const Tarvo::ABSystem::AssetBundleInfoPtr& r) {
                    got[p] = r ? bundletest::MainText(r) : "miss";
                });
        });
        for (int i = 0; i < 3000 && got.size() < props.size(); ++i) {
            engine::World::Instance().Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        engine::DestroyImmediate(host);
        return got;
    };
    using Got = std::map<std::string, std::string>;

    install(3, {"cone"});
    EXPECT_EQ(start({"cone", "barrel"}), (Got{{"cone", "cone of package 3"}, {"barrel", "miss"}}));
    // An upgrade brings the barrel.
    install(4, {"cone", "barrel"});
    EXPECT_EQ(start({"cone", "barrel"}), (Got{{"cone", "cone of package 4"}, {"barrel", "barrel of package 4"}}));
    // A hot update brings a crate and its description into the data directory.
    std::string list = "lua/lua.kestra|m|1.0.0.0\n";
    for (auto& [path, bytes] : bundles({"cone", "barrel", "crate"}, "update")) {
        if (path != "AssetBundles/cone.ab" && path != "AssetBundles/barrel.ab") {
            Set(path, {std::string(bytes.begin(), bytes.end())});
            list += Listed(path, std::string(bytes.begin(), bytes.end()), "1.0.0.1");
        }
    }
    Set("files.txt", {list});
    Answer(R"({"data":"1"})");
    EXPECT_EQ(start({"barrel", "crate"}), (Got{{"barrel", "barrel of package 4"}, {"crate", "crate of update"}}));
    Answer(R"({"data":"0"})");
    EXPECT_EQ(start({"crate"}), (Got{{"crate", "crate of update"}}));
    EXPECT_EQ(bundletest::ReadFile(root / "persistent" / "AssetBundles" / "dep.all"),
              bundletest::ReadFile(data / "AssetBundles" / "dep.all"));
    // The next upgrade wipes the update with the data directory: its package describes what is.
    install(5, {"cone"});
    EXPECT_EQ(start({"cone", "crate"}), (Got{{"cone", "cone of package 5"}, {"crate", "miss"}}));
}
