#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Support.h"
#include "engine/core/Application.h"
#include "engine/io/AtomicFile.h"
#include "engine/io/Config.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Gui.h"
#include "engine/io/JavaClass.h"
#include "engine/core/Log.h"
#include "engine/io/StoredSettings.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {
// The process id keeps test processes running side by side out of each other's files. Creating a
// folder that already exists is no error, so a test can call this whatever ran before it.
fs::path TempDir()
{
    auto p = fs::temp_directory_path() / ("truck-engine-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}
// Reads without the engine's own file functions, so it can check them independently. Binary mode
// keeps the bytes as they are, and a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(Application, PlatformCodesAndStreamingAssetsPerPlatform)
{
    EXPECT_EQ(Application::platform(), Platform::Android);  // the default
    // The numbers themselves are pinned, so reordering the enumerators would fail here.
    EXPECT_EQ(static_cast<int>(Platform::Android), 11);
    EXPECT_EQ(static_cast<int>(Platform::iPhone), 8);
    Application::SetDataPath("/pkg/game.apk");
    EXPECT_EQ(Application::streamingAssetsPath(), "jar:file:///pkg/game.apk!/assets");
    Application::SetPlatform(Platform::iPhone);
    // The data path set above stays in force when the platform changes; only the way the assets
    // path is built from it differs.
    EXPECT_EQ(Application::streamingAssetsPath(), "/pkg/game.apk/Raw");
    Application::SetPlatform(Platform::Linux);
    EXPECT_EQ(Application::streamingAssetsPath(), "/pkg/game.apk/StreamingAssets");
    EXPECT_FALSE(Application::isEditor());
    Platform p;
    // The result comes back through p, which is filled in only if the name is known; hence the
    // assertion before p is used.
    ASSERT_TRUE(Application::ParsePlatform("LinuxEditor", p));
    Application::SetPlatform(p);
    EXPECT_TRUE(Application::isEditor());
    EXPECT_FALSE(Application::ParsePlatform("Amiga", p));
}

TEST(StoredSettings, SaveWritesAtomicallyAndReloads)
{
    auto dir = TempDir();
    Application::SetPersistentDataPath(dir.string());
    StoredSettings::SetInt("LuaFramework_BackSound", 1);
    StoredSettings::SetFloat("volume", 0.5f);
    // Text outside ASCII has to survive the trip through the JSON file.
    StoredSettings::SetString("name", "卡车");
    StoredSettings::Save();
    for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "stored-settings.json");  // no temp left

    // Drops the values held in memory, so the reads below show what Save put on disk.
    StoredSettings::Reload();
    EXPECT_EQ(StoredSettings::GetInt("LuaFramework_BackSound"), 1);
    EXPECT_FLOAT_EQ(StoredSettings::GetFloat("volume"), 0.5f);
    EXPECT_EQ(StoredSettings::GetString("name"), "卡车");
    EXPECT_EQ(StoredSettings::GetInt("missing", 7), 7);
    EXPECT_EQ(StoredSettings::GetInt("name", 3), 3);  // another type reads as the default
    StoredSettings::DeleteKey("name");
    EXPECT_FALSE(StoredSettings::HasKey("name"));
    fs::remove_all(dir);
}

TEST(StoredSettings, DamagedFileIsKeptAsideNotOverwritten)
{
    auto dir = TempDir();
    Application::SetPersistentDataPath(dir.string());
    {
        std::ofstream(dir / "stored-settings.json") << "{not json";
    }
    auto log = Log::Capture();
    // The file is read on this first access, not when the path is set: the capture started in
    // between and still gets the warning. The caller just sees its default, 4.
    EXPECT_EQ(StoredSettings::GetInt("a", 4), 4);
    EXPECT_EQ(ReadAll(dir / "stored-settings.json.damaged"), "{not json");
    EXPECT_EQ(log->Texts(LogLevel::Warning).size(), 1u);
    fs::remove_all(dir);
}

TEST(Config, FileWinsOverDefaultsAndErrorsNameOnlyTheKey)
{
    auto dir = TempDir();
    auto& c = Config::Instance();
    c.AddDefaults({{"web_ip", "127.0.0.1"}, {"version_code", 1}, {"secret", "s3cr3t"}});
    {
        std::ofstream(dir / "s.json") << R"({"web_ip": "10.0.0.5"})";
    }
    c.LoadFile((dir / "s.json").string());
    EXPECT_EQ(c.GetString("web_ip"), "10.0.0.5");
    // The file does not mention this key, so loading it adds to the defaults instead of replacing
    // the set.
    EXPECT_EQ(c.GetInt("version_code"), 1);
    try {
        // The value is text, so reading it as a number throws. The message may name the key but
        // must not contain the value, which could end up in a log.
        c.GetInt("secret");
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
    }
    // Unlike StoredSettings, a key found nowhere is an error here and not a default.
    EXPECT_THROW(c.GetString("nope"), ArgumentException);
    {
        std::ofstream(dir / "bad.json") << "[1,2]";
    }
    // The text is valid JSON but an array, where an object with keys is needed. A file that is not
    // there is reported as a different type.
    EXPECT_THROW(c.LoadFile((dir / "bad.json").string()), FormatException);
    EXPECT_THROW(c.LoadFile((dir / "none.json").string()), IOException);
    fs::remove_all(dir);
}

TEST(Log, JsonLinesCarryFrameLevelAndExactText)
{
    auto dir = TempDir();
    auto path = (dir / "log.jsonl").string();
    Log::AddSink(std::make_shared<JsonFileLogSink>(path));
    enginetest::Frames(2);
    Log::Info("缓存区没有版本号信息");
    Log::Warning("quote \" and\ttab");
    Log::Error("e");
    // The sink is still registered at this point, so each line must reach the file as it is logged
    // and not wait for the sink to close.
    std::ifstream in(path);
    std::vector<nlohmann::json> lines;
    // Parsing line by line also proves that quotes and tabs are escaped and no entry spans two
    // lines.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["frame"], 2);
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_EQ(lines[0]["text"], "缓存区没有版本号信息");
    EXPECT_EQ(lines[1]["level"], "warning");
    EXPECT_EQ(lines[1]["text"], "quote \" and\ttab");
    EXPECT_EQ(lines[2]["level"], "error");
    fs::remove_all(dir);
}

TEST(Gui, PassRecordsWhatWasDrawnThisFrame)
{
    struct Drawer : Behaviour {
        int n = 0;
        void OnGUI() override
        {
            GUI::Label(Rect(0, 0, 10, 10), "frame " + std::to_string(++n));
            if (GUI::Button(Rect(0, 20, 10, 10), "Go")) GUI::Label(Rect(), "clicked");
        }
    };
    Entity::Create("d")->AddComponent<Drawer>();
    enginetest::Frames(2);
    auto drawn = GUI::LastFrame();
    // One label and one button: the list is started anew for each pass, or two frames would have
    // left four entries.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "frame 2");
    // The click is held until the next pass, where Button returns true for that label. Frame 3
    // then draws the counter, the button and last the extra label, which is why back() finds it.
    GUI::Click("Go");
    enginetest::Frames(1);
    EXPECT_EQ(GUI::LastFrame().back().text, "clicked");
}

TEST(AtomicFile, ReplacesWholeFileAndReportsFailure)
{
    auto dir = TempDir();
    // The folder sub does not exist yet; the first write has to create it.
    auto path = (dir / "sub" / "f.bin").string();
    WriteFileAtomically(path, std::string_view("first"));
    WriteFileAtomically(path, std::string_view("second"));
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_THROW(WriteFileAtomically((dir / "sub").string(), std::string_view("x")), IOException);  // a folder
    fs::remove_all(dir);
}

TEST(WholeFileRead, ReadsToTheEndWhateverTheSizeOnDiskSays)
{
    auto dir = TempDir();
    // The length is passed because the text holds a null byte, at which a plain C string would
    // end. The 16 bytes are 15 written characters and the literal's closing null.
    const std::string content("bytes\0and\r\nmore", 16);
    std::ofstream(dir / "f.bin", std::ios::binary) << content;
    std::ofstream(dir / "empty.bin");
    EXPECT_EQ(ReadWholeTextFile((dir / "f.bin").string()), content);
    EXPECT_EQ(ReadWholeFile((dir / "f.bin").string()), std::vector<unsigned char>(content.begin(), content.end()));
    // The limit is inclusive: 16 bytes pass with a limit of 16, while the next test has 10 bytes
    // refused with a limit of 9.
    EXPECT_EQ(ReadWholeFile((dir / "f.bin").string(), content.size()).size(), content.size());  // the limit itself
    EXPECT_TRUE(ReadWholeFile((dir / "empty.bin").string()).empty());
    // Kernel files say 0 bytes on disk and hold more.
    EXPECT_NE(ReadWholeTextFile("/proc/self/status").find("Pid:"), std::string::npos);
    fs::remove_all(dir);
}

TEST(WholeFileRead, FailuresNameTheFileAndTheCause)
{
    auto dir = TempDir();
    std::ofstream(dir / "f.bin", std::ios::binary) << "0123456789";
    const struct {
        std::string path;
        std::uint64_t limit;
        FileReadFailure failure;
        std::string cause;
    } cases[] = {
        {(dir / "none.bin").string(), kMaxWholeFileBytes, FileReadFailure::Missing, "no such file"},
        {(dir / "f.bin" / "below").string(), kMaxWholeFileBytes, FileReadFailure::Missing, "no such file"},
        {dir.string(), kMaxWholeFileBytes, FileReadFailure::Directory, "a folder"},
        {(dir / "f.bin").string(), 9, FileReadFailure::TooLarge, "larger than 9 bytes"},
        // Larger than the limit although the size on disk says 0.
        {"/proc/self/maps", 16, FileReadFailure::TooLarge, "larger than 16 bytes"},
        // Reads fail with an I/O error (permissions cannot show it: the tests may run as root).
        {"/proc/self/mem", kMaxWholeFileBytes, FileReadFailure::Unreadable, "Input/output error"},
    };
    // Each case must fail with its own kind, the path exactly as passed in, and a message of the
    // form 'path': cause.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ReadWholeFile(c.path, c.limit);
            // A read that succeeds throws nothing, so it is recorded as a failure here, and the
            // loop goes on to the other cases.
            ADD_FAILURE() << "read";
        } catch (const FileReadException& e) {
            EXPECT_EQ(e.failure(), c.failure);
            EXPECT_EQ(e.path(), c.path);
            EXPECT_NE(std::string(e.what()).find("'" + c.path + "': " + c.cause), std::string::npos) << e.what();
        }
    }
    // The text reader refuses a folder as well, and callers can catch it as the general
    // IOException.
    EXPECT_THROW(ReadWholeTextFile(dir.string()), IOException);
    fs::remove_all(dir);
}

TEST(JavaClass, StandInsAnswerOnAndroidOnly)
{
    JavaClass::RegisterStaticMethod("com.example.Echo", "twice", [](const std::vector<JavaValue>& a) -> JavaValue {
        return std::get<int>(a.at(0)) * 2;
    });
    JavaClass echo("com.example.Echo");
    EXPECT_EQ(echo.CallStatic<int>("twice", 21), 42);
    // The method answers with an int, and asking for a string is an error, not a conversion. The
    // unknown method and unknown class below raise the same exception type.
    EXPECT_THROW(echo.CallStatic<std::string>("twice", 1), JavaException);
    EXPECT_THROW(echo.CallStatic<int>("thrice", 1), JavaException);
    EXPECT_THROW(JavaClass("com.example.Missing"), JavaException);
    JavaClass player("truckcore.host.Player");
    EXPECT_TRUE(player.GetStatic<std::shared_ptr<JavaObject>>("currentActivity"));
    Application::SetPlatform(Platform::Linux);
    // The class is still registered, so the platform alone makes this fail. The switch comes last
    // because all the calls above need Android.
    EXPECT_THROW(JavaClass("com.example.Echo"), JavaException);
}
