/*
 * Pins down the results of static helpers: number conversion, paths on each platform, lookup in
 * the scene tree, file digests, spline import, device queries and a profile that is set once. The
 * helpers answer from process-wide state, such as platform, data path, reachability and config, so
 * a test sets what it needs before it asks. Tests that touch files or entities run in LuaFixture
 * and use its directories; the others are plain tests. The profile manager is a singleton that is
 * expected to start empty, so its test must be the first in the process to set a profile.
 */
#include "LuaFixture.h"
#include "engine/io/Config.h"
#include "engine/io/JavaClass.h"
#include "lua/Util.h"
#include "platform/AnalyticsProfileManager.h"
#include "platform/SDKBridge.h"
#include "sdk/AnalyticsSdk.h"
#include "sdk/Spline.h"

using namespace luatest;
using LuaFramework::Util;
using script::Any;

// Numbers are rounded, but text must already have the form of the target type: 3.5 gives 4 while
// "3.5" is a format error. Text of the right form but out of range is an overflow instead, and an
// empty value counts as 0.
TEST(UtilConversions, FollowTheHostLanguage)
{
    EXPECT_EQ(Util::Int(Any("42")), 42);
    EXPECT_EQ(Util::Int(Any(" -7 ")), -7);
    EXPECT_EQ(Util::Int(Any(2.5)), 2);  // halves to even
    EXPECT_EQ(Util::Int(Any(3.5)), 4);
    EXPECT_EQ(Util::Int(Any(true)), 1);
    EXPECT_EQ(Util::Int(Any()), 0);
    EXPECT_THROW(Util::Int(Any("3.5")), engine::FormatException);
    EXPECT_THROW(Util::Int(Any("abc")), engine::FormatException);
    // One past the largest 32-bit integer, 2147483647. The smallest, -2147483648, is still
    // accepted below.
    EXPECT_THROW(Util::Int(Any("2147483648")), engine::OverflowException);
    EXPECT_THROW(Util::Int(Any(3e10)), engine::OverflowException);
    EXPECT_EQ(Util::Int(Any("-2147483648")), INT32_MIN);
    EXPECT_EQ(Util::Long(Any("9223372036854775807")), INT64_MAX);
    EXPECT_THROW(Util::Long(Any("9223372036854775808")), engine::OverflowException);
    // Float keeps two decimals, so 3.14159 becomes 3.14.
    EXPECT_FLOAT_EQ(Util::Float(Any("3.14159")), 3.14f);
    EXPECT_FLOAT_EQ(Util::Float(Any(2.675)), 2.67f);  // the float nearest 2.675 lies below it
    EXPECT_FLOAT_EQ(Util::Float(Any(0.125)), 0.12f);  // exactly half: to even
    EXPECT_THROW(Util::Float(Any("x1")), engine::FormatException);
    // A vector has no reading as a number at all, which is a failed cast and neither a format
    // error nor an overflow.
    EXPECT_THROW(Util::Int(Any(engine::Vector3())), engine::InvalidCastException);

    // Cuts after the last underscore, giving "12" and not "b_12"; text without one comes back
    // whole.
    EXPECT_EQ(Util::Uid("a_b_12"), "12");
    EXPECT_EQ(Util::Uid("12"), "12");
    // The upper bound of the integer form is excluded, so the range 1 to 2 can give only 1. The
    // float form below may reach either end.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Util::Random(1, 2), 1);
    for (int i = 0; i < 100; ++i) {
        float r = Util::Random(0.5f, 0.75f);
        EXPECT_GE(r, 0.5f);
        EXPECT_LE(r, 0.75f);
    }
    // Goes the shorter way round and does not wrap the result: from 350 to 10 is +20, and half of
    // it gives 360. From 10 to 350 is -20, and half of it gives 0. The fraction is capped at 1, so
    // 2.0 stops at 90.
    EXPECT_FLOAT_EQ(Util::LerpAngle(350, 10, 0.5f), 360);
    EXPECT_FLOAT_EQ(Util::LerpAngle(10, 350, 0.5f), 0);
    EXPECT_FLOAT_EQ(Util::LerpAngle(0, 90, 2.0f), 90);
    auto now = Util::GetTime();
    EXPECT_GT(now, 1700000000000LL);
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Empty input is no error; it has a digest of its own.
    EXPECT_EQ(Util::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(LuaFixture, PathsOnEachPlatform)
{
    // The expected strings fix every slash. On the Mac editor the persistent path has no trailing
    // slash, and the luaframework directory lies beside Assets, not below it.
    struct Case {
        engine::Platform platform;
        std::string data;
        std::string dataPath, persistentPath, content, path, relative;
    };
    std::string p = persistent.string();
    std::vector<Case> cases = {
        {engine::Platform::Android, "/apps/game.apk", p + "/luaframework/", p + "/",
         "jar:file:///apps/game.apk!/assets/", "/apps/game.apk/luaframework/", "file:///" + p + "/luaframework/"},
        {engine::Platform::iPhone, "/var/Game.app/Data", p + "/luaframework/", p + "/",
         "file:///var/Game.app/Data/Raw/", "/var/Game.app/Data/luaframework/", "file:///" + p + "/luaframework/"},
        {engine::Platform::Linux, "/opt/game/Data", p + "/luaframework/", p + "/", "/opt/game/Data/StreamingAssets/",
         "/opt/game/Data/luaframework/", "file:///opt/game/Data/StreamingAssets/"},
        {engine::Platform::MacEditor, "/proj/Assets", "/proj/luaframework/", "/proj", "/proj/Assets/StreamingAssets/",
         "/proj/luaframework/", "file://" + fs::current_path().string() + "/Assets/StreamingAssets/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(engine::Application::PlatformName(c.platform)));
        // The helpers take no arguments and answer from these globals, so both are set before the
        // first question. The persistent path is not set here and must already stand when the test
        // begins.
        engine::Application::SetPlatform(c.platform);
        engine::Application::SetDataPath(c.data);
        EXPECT_EQ(Util::DataPath(), c.dataPath);
        EXPECT_EQ(Util::persistentDataPath(), c.persistentPath);
        EXPECT_EQ(Util::AppContentPath(), c.content);
        EXPECT_EQ(Util::Path(), c.path);
        EXPECT_EQ(Util::GetRelativePath(), c.relative);
    }
    // Outside the editor the check answers 0 without the files it wants, as the data path still
    // points to /proj/Assets.
    engine::Application::SetPlatform(engine::Platform::Linux);
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);
    engine::Application::SetPlatform(engine::Platform::LinuxEditor);
    engine::Application::SetDataPath(appData.string());
    // The answer names the first thing lacking: -1 without files.txt, -2 once that exists but the
    // Generate directory has no file, 0 when both are there. Hence the order of the writes.
    EXPECT_EQ(Util::CheckRuntimeFile(), -1);
    WriteFile(appData / "StreamingAssets/files.txt", Bytes("x"));
    EXPECT_EQ(Util::CheckRuntimeFile(), -2);
    WriteFile(appData / "LuaFramework/Generate/Binding.cs", Bytes("x"));
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);

    engine::Application::SetReachability(engine::Reachability::ViaCarrier);
    EXPECT_TRUE(Util::NetAvailable());
    EXPECT_FALSE(Util::IsWifi());
    engine::Application::SetReachability(engine::Reachability::NotReachable);
    EXPECT_FALSE(Util::NetAvailable());
}

TEST_F(LuaFixture, SceneTreeFilesAndSplines)
{
    auto top = engine::Entity::Create("root");
    auto a = engine::Entity::Create("a");
    auto b = engine::Entity::Create("b");
    a->transform()->SetParent(top->transform());
    b->transform()->SetParent(a->transform());
    EXPECT_EQ(Util::Child(top, "a/b"), b);
    EXPECT_EQ(Util::Child(top->transform(), "a/missing"), nullptr);
    // Peer searches below the entity's parent. For b that is a, and ".." is not followed upwards
    // from there, so nothing is found.
    EXPECT_EQ(Util::Peer(b, "../a"), nullptr);
    auto sibling = engine::Entity::Create("sibling");
    sibling->transform()->SetParent(top->transform());
    EXPECT_EQ(Util::Peer(a, "sibling"), sibling);
    // The root has no parent to search below, which raises, unlike a name that is not found.
    EXPECT_THROW(Util::Peer(top, "a"), engine::NullReferenceException);
    Util::ClearChild(top->transform());
    // The children are gone by the time ClearChild returns; a handle to a destroyed entity turns
    // false.
    EXPECT_FALSE(a);
    EXPECT_FALSE(sibling);

    WriteFile(root / "f.txt", Bytes("abc"));
    EXPECT_EQ(Util::md5file((root / "f.txt").string()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Util::GetFileText((root / "f.txt").string()), "abc");
    try {
        Util::md5file((root / "none").string());
        FAIL();
    } catch (const engine::Exception& e) {
        // rfind from position 0 compares only the start of the message.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u);
    }

    // Empty text and an empty list give no spline, whereas text that is not JSON raises.
    EXPECT_FALSE(Util::importSpline(nullptr, "", 0));
    EXPECT_FALSE(Util::importSpline(nullptr, R"({"splines": []})", 0));
    EXPECT_THROW(Util::importSpline(nullptr, "{not json", 0), engine::ArgumentException);
    // Nested deeper than a copy of it could recurse: refused while it is read.
    const std::string deep =
        R"({"splines": [{"points": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
    // The brackets are balanced and the text is well-formed, so depth alone can be the reason for
    // the refusal.
    EXPECT_THROW(Util::importSpline(nullptr, deep, 0), engine::ArgumentException);
    auto parent = engine::Entity::Create("track");
    // Moved away from the origin so that world and local positions differ; at the origin a missing
    // conversion would go unseen.
    parent->transform()->SetPosition({10, 0, 0});
    auto spline = Util::importSpline(parent->transform(), R"({"splines": [
        {"name": "first", "points": [{"position": {"x": 1, "y": 0, "z": 0}}]},
        {"name": "second", "closed": true,
         "points": [{"position": {"x": 11, "y": 0, "z": 0}}, {"position": {"x": 12, "y": 1, "z": 0},
                     "tangentOut": {"x": 1, "y": 0, "z": 0}}]}]})",
                                     static_cast<int>(sdk::SplineSpace::World));
    ASSERT_TRUE(spline);
    // Both splines are created below the parent, hence the two children, but only the last one is
    // returned.
    EXPECT_EQ(spline->name(), "second");
    EXPECT_TRUE(spline->closed);
    EXPECT_EQ(spline->transform()->parent(), parent->transform());
    EXPECT_EQ(parent->transform()->childCount(), 2);
    // World x 11 less the parent's 10 is stored as 1. Point 1 is stored at x 2 and comes back as
    // 12 when asked for in world space.
    EXPECT_EQ(spline->points[0].position, engine::Vector3(1, 0, 0));  // stored locally
    EXPECT_EQ(spline->GetPointPosition(1, sdk::SplineSpace::World), engine::Vector3(12, 1, 0));
}

TEST(SDKBridge, AnswersFromThePluginOnAndroidOnly)
{
    LuaFramework::GameSettings::RegisterDefaults();
    engine::Config::Instance().Set("version_code", 17);
    engine::Config::Instance().Set("device_id", "device-xyz");
    engine::Config::Instance().Set("mac_address", "02:00:00:aa:bb:cc");
    engine::Application::SetPlatform(engine::Platform::Android);
    EXPECT_EQ(SDKBridge::BundleVersion(), 17);
    EXPECT_EQ(SDKBridge::getDeviceId(), "device-xyz");
    EXPECT_EQ(SDKBridge::getMacAddress(), "02:00:00:aa:bb:cc");
    engine::Config::Instance().Set("version_code", 18);
    EXPECT_EQ(SDKBridge::BundleVersion(), 18);  // asked anew each time
    // The values are still in the config, so the platform alone decides that these calls raise.
    for (auto p : {engine::Platform::Linux, engine::Platform::iPhone, engine::Platform::MacEditor}) {
        engine::Application::SetPlatform(p);
        EXPECT_THROW(SDKBridge::BundleVersion(), engine::JavaException);
        EXPECT_THROW(SDKBridge::getDeviceId(), engine::JavaException);
        EXPECT_THROW(SDKBridge::getMacAddress(), engine::JavaException);
    }
}

TEST(AnalyticsProfile, TheFirstProfileIdWins)
{
    auto& mgr = AnalyticsProfileManager::Instance();
    EXPECT_EQ(&mgr, &AnalyticsProfileManager::Instance());
    EXPECT_EQ(mgr.getProfile(), nullptr);
    mgr.SetProfile("player-1");
    auto first = mgr.getProfile();
    ASSERT_TRUE(first);
    mgr.SetProfile("player-2");
    // The second call neither replaces the object nor changes its id, and it is not passed on to
    // the SDK: the recorded calls hold player-1 alone.
    EXPECT_EQ(mgr.getProfile(), first);
    EXPECT_EQ(mgr.getProfile()->profileId, "player-1");
    EXPECT_EQ(sdk::AnalyticsSdk::Calls(), std::vector<std::string>{"SetProfile(player-1)"});
}
