// The system's classes as scripts reach them.
#include "LuaFixture.h"
#include "engine/core/TypeRegistry.h"
#include "engine/io/Config.h"
#include "platform/AnalyticsProfileManager.h"
#include "sdk/AnalyticsSdk.h"
#include "shell/core/AppConst.h"
#include "shell/core/Message.h"
#include "shell/core/Records.h"

using namespace luatest;

// The chunk leaves its results in the global table r, which the checks below read back. What it
// writes into the program (the port, the profile, the location) is checked on the C++ side as
// well, to show that scripts reach the same objects.
TEST_F(LuaFixture, ScriptsReachTheExportedClasses)
{
    WriteScript("Main.lua", "function Main() end");
    auto mgr = AddLuaManager();
    ASSERT_TRUE(StartScripts(*mgr));
    auto& lua = *mgr->luaState();
    // Switched once the scripts have started, so their start ran under the Linux that SetUp chose;
    // the chunk below runs under Android.
    engine::Application::SetPlatform(engine::Platform::Android);
    // The value SDKBridge.BundleVersion() must answer below.
    engine::Config::Instance().Set("version_code", 23);
    lua.DoString(R"(
        local U = LuaFramework.Util
        r = {}
        r.int = U.Int("12")
        r.float = U.Float("3.14159")
        r.rand = U.Random(1, 2)
        r.uid = U.Uid("a_b_12")
        r.md5 = U.md5("abc")
        r.data = U.DataPath
        LuaFramework.AppConst.SocketPort = 9000
        r.port = LuaFramework.AppConst.SocketPort
        r.appName = LuaFramework.AppConst.AppName
        r.newer = LuaFramework.AppConst.IsNewVersion("1.0.0.1", "1.0.0.2")
        r.newerInt = LuaFramework.AppConst.IsNewVersion(1, 2)
        r.version = tostring(LuaFramework.AppConst.ResVersion.New("1.2.3.4"))
        local buf = LuaFramework.ByteBuffer.New()
        buf:WriteShort(101)
        buf:WriteString("hello")
        local read = LuaFramework.ByteBuffer.New(buf:ToBytes())
        r.short = read:ReadShort()
        r.str = read:ReadString()
        local sealed = Encryp.AESEncrypt("secret bytes", Encryp.key)
        r.sealedHeader = Encryp.ExsitHeader(sealed)
        r.opened = Encryp.AESDecrypt(sealed, Encryp.key)
        r.xor = Encryp.decrypt(Encryp.encryp("xyz"))
        r.bundleVersion = SDKBridge.BundleVersion()
        AnalyticsProfileManager.Instance:SetProfile("p-9")
        local profile = AnalyticsProfileManager.Instance:getProfile()
        profile:SetLevel(5)
        profile:SetAccountType(AnalyticsSdk.AccountType.REGISTERED)
        AnalyticsSdk.SetLocation(1.5, -2.25)
        r.mgrIsManager = IsInstanceOf(LuaFramework.LuaManager.Instance, LuaFramework.Manager)
        r.mgrIsView = IsInstanceOf(LuaFramework.LuaManager.Instance, LuaFramework.View)
        r.http = type(HttpClient.GetWebRequest)
    )");
    auto r = lua.GetTable("r");
    EXPECT_EQ(r.Get<int>("int"), 12);
    // Float rounds to two decimals: "3.14159" gives 3.14.
    EXPECT_FLOAT_EQ(r.Get<float>("float"), 3.14f);
    // The upper bound is exclusive, so Random(1, 2) has 1 as its one possible result and the check
    // is not left to chance.
    EXPECT_EQ(r.Get<int>("rand"), 1);
    // What follows the last underscore is kept: "a_b_12" gives "12", where a cut at the first
    // would give "b_12".
    EXPECT_EQ(r.Get<std::string>("uid"), "12");
    EXPECT_EQ(r.Get<std::string>("md5"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(r.Get<std::string>("data"), persistent.string() + "/luaframework/");
    // The script's assignment lands in the C++ static itself, not in a copy held by the Lua table.
    EXPECT_EQ(LuaFramework::AppConst::SocketPort.get(), 9000);
    EXPECT_EQ(r.Get<int>("port"), 9000);
    EXPECT_EQ(r.Get<std::string>("appName"), "LuaFramework");
    // One name serves two overloads, picked by the arguments: version texts here, plain integers
    // in the next check.
    EXPECT_TRUE(r.Get<bool>("newer"));
    EXPECT_TRUE(r.Get<bool>("newerInt"));
    EXPECT_EQ(r.Get<std::string>("version"), "1.2.3.4");
    EXPECT_EQ(r.Get<int>("short"), 101);
    EXPECT_EQ(r.Get<std::string>("str"), "hello");
    // The header that AESEncrypt puts on its output is what ExsitHeader looks for.
    EXPECT_TRUE(r.Get<bool>("sealedHeader"));
    EXPECT_EQ(r.Get<std::string>("opened"), "secret bytes");
    EXPECT_EQ(r.Get<std::string>("xor"), "xyz");
    EXPECT_EQ(r.Get<int>("bundleVersion"), 23);
    // The test follows base classes: a LuaManager counts as a Manager, but not as a View.
    EXPECT_TRUE(r.Get<bool>("mgrIsManager"));
    EXPECT_FALSE(r.Get<bool>("mgrIsView"));
    // Looks at the type alone, so that no request is sent.
    EXPECT_EQ(r.Get<std::string>("http"), "function");
    // The script's profile and the program's are one object, so the level set through the script
    // shows here.
    EXPECT_EQ(AnalyticsProfileManager::Instance().getProfile()->level, 5);
    EXPECT_EQ(AnalyticsProfileManager::Instance().getProfile()->accountType,
              sdk::AnalyticsSdk::AccountType::REGISTERED);
    // The SDK keeps a list of its calls as text; SetLocation was the chunk's last, so it must
    // stand at the end.
    auto calls = sdk::AnalyticsSdk::Calls();
    EXPECT_EQ(calls.back(), "SetLocation(1.5, -2.25)");
}

namespace {
// Awake leaves a mark, so the test can tell that a component added from a script was woken like
// any other.
struct LuaAddedProbe : engine::Behaviour {
    float speed = 0;
    bool woke = false;
    void Awake() override { woke = true; }
};
}  // namespace

TEST_F(LuaFixture, ScriptsAddAndFindComponentsByTheirTypeName)
{
    // The name given here is the one scripts pass to AddComponent, so the registration must come
    // before the chunk runs.
    engine::TypeRegistry::Instance().Register<LuaAddedProbe>("LuaAddedProbe").Field("speed", &LuaAddedProbe::speed);
    WriteScript("Main.lua", "function Main() end");
    auto mgr = AddLuaManager();
    ASSERT_TRUE(StartScripts(*mgr));
    auto& lua = *mgr->luaState();
    lua.DoString(R"(
        local go = Engine.Entity.New("probe")
        added = go:AddComponent("LuaAddedProbe")
        found = go:GetComponent("LuaAddedProbe")
        missing = go:GetComponent("NoSuchType")
        same = rawequal(added, found)
        ok, err = pcall(function() go:AddComponent("NoSuchType") end)
    )");
    auto probe = engine::Entity::Find("probe");
    ASSERT_TRUE(static_cast<bool>(probe));
    auto c = probe->GetComponent<LuaAddedProbe>();
    ASSERT_TRUE(static_cast<bool>(c));
    // No frame is stepped after the chunk, so Awake must have run within AddComponent.
    EXPECT_TRUE(c->woke);
    // rawequal bypasses any __eq, so true means that both calls returned the same Lua value, not
    // two wrappers round one component.
    EXPECT_TRUE(lua.GetGlobal<bool>("same"));
    EXPECT_FALSE(lua.GetGlobal<bool>("ok"));
    // Searched for, not compared whole, since Lua may put the position in front of the message.
    EXPECT_NE(lua.GetGlobal<std::string>("err").find("no component type named NoSuchType"), std::string::npos);
}

namespace {
// A body of a class the scripts do not know.
struct UnknownBody {
    // The text a script gets in place of a body whose class it has no binding for.
    std::string ToString() const { return "unknown body"; }
};
}  // namespace

// A message handed to a script (as a call by name hands it) shows its body as the value it
// holds: the progress record itself, whose changes the program sees, or a number or a text.
TEST_F(LuaFixture, ScriptsSeeTheBodyOfAMessage)
{
    using LuaFramework::Message;
    // progress changes the record through msg.Body, and plain reports the Lua type and text of
    // whatever body it is given.
    WriteScript("Main.lua", R"(
        function Main() end
        Seen = {}
        function Seen.progress(msg)
            local z = msg.Body
            z.count = z.count + 1
            seen = z.body .. " " .. z.count .. "/" .. z.allCount .. " " .. msg:ToString()
        end
        function Seen.plain(msg) seen = type(msg.Body) .. " " .. tostring(msg.Body) end
    )");
    auto mgr = AddLuaManager();
    ASSERT_TRUE(StartScripts(*mgr));
    auto progress = std::make_shared<Message>("UpdateMessage", LuaFramework::ZipData{"loading", 2, 5, false});
    auto& lua = *mgr->luaState();
    mgr->CallFunction("Seen.progress", {script::Any(progress)});
    // The count is already raised from 2 to 3 when the text is built. The message's own ToString
    // gives the body's type name, not its fields, and "null" for the type that was not set.
    EXPECT_EQ(lua.GetGlobal<std::string>("seen"),
              "loading 3/5 Notification Name: UpdateMessage\nBody:LuaFramework.ZipData\nType:null");
    // Still held by the program's message: had the script been given a copy, the count here would
    // be 2.
    EXPECT_FLOAT_EQ(progress->GetBody().As<LuaFramework::ZipData>()->count, 3);

    // One body of each kind with what Lua must see: a text as string, a number as number, null as
    // nil, and an unbound class as the string its ToString gives.
    const std::pair<LuaFramework::Body, const char*> plain[] = {
        {std::string("text"), "string text"},
        {0.5, "number 0.5"},
        {nullptr, "nil nil"},
        {UnknownBody{}, "string unknown body"},
    };
    for (auto& [body, expected] : plain) {
        mgr->CallFunction("Seen.plain", {script::Any(std::make_shared<Message>("N", body))});
        EXPECT_EQ(lua.GetGlobal<std::string>("seen"), expected);
    }
}
