/*
 * Pins down the exact results of the shell's small value types: version parsing and comparison,
 * the JSON of the hot-update question, the addresses built from settings, and the text form of
 * messages. Several expectations record behaviour that is easy to break by tidying up, such as a
 * greater-than test that is not an ordering. Apart from the address test, which sets the host and
 * the data path first, the cases work on values they build themselves.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"
#include "shell/core/AppConst.h"
#include "shell/core/Message.h"
#include "shell/core/Records.h"

using namespace LuaFramework;
using RV = AppConst::ResVersion;

TEST(ResVersion, ParsesByPartCount)
{
    // Four parts are taken as they are, and with three the last one is used twice, so "3.2.1"
    // becomes 3, 2, 1, 1. Two parts, five parts and the empty text all give 1.0.0.0. Spaces around
    // a number and a minus sign are accepted.
    struct Case {
        const char* text;
        RV expected;
    } cases[] = {
        {"1.0.0.0", {1, 0, 0, 0}},         {"1.0", {1, 0, 0, 0}},
        {"1.0.0.0.0", {1, 0, 0, 0}},       {"", {1, 0, 0, 0}},
        {"3.2.1", {3, 2, 1, 1}},           {"2.5.7", {2, 5, 7, 7}},
        {"10.20.30.40", {10, 20, 30, 40}}, {" 4. 5 .6.-7", {4, 5, 6, -7}},
    };
    for (const auto& c : cases) {
        RV v(c.text);
        EXPECT_TRUE(v == c.expected) << c.text << " -> " << v.ToString();
    }
}

TEST(ResVersion, NonNumericPartsFail)
{
    for (const char* bad : {"1.a.0.0", "1..0.0", "1.0.0.x", "a.b.c", "1.0.0.1e3"})
        EXPECT_THROW(RV{bad}, engine::FormatException) << bad;
    // All digits, but too large for an int, so it is told apart from text that is not a number.
    EXPECT_THROW(RV{"1.0.0.99999999999"}, engine::OverflowException);
    // Two parts are not read at all, so their text does not matter.
    EXPECT_NO_THROW(RV{"x.y"});
}

TEST(ResVersion, GreaterIsAnyFieldGreaterNotAnOrdering)
{
    EXPECT_TRUE(AppConst::IsNewVersion("1.0.0.5", "1.1.0.0"));
    EXPECT_TRUE(AppConst::IsNewVersion("1.1.0.0", "1.0.0.5"));
    EXPECT_FALSE(AppConst::IsNewVersion("1.0.0.0", "1.0.0.0"));
    EXPECT_TRUE(RV("1.0.0.0") < RV("1.0.0.1"));
    EXPECT_FALSE(RV("1.0.0.0") < RV("1.0.0.0"));
    EXPECT_TRUE(RV("1.2.3.4") != RV("1.2.3.5"));
    EXPECT_FALSE(AppConst::IsNewVersion(5, 5));
    EXPECT_TRUE(AppConst::IsNewVersion(5, 6));
    EXPECT_THROW(AppConst::IsNewVersion("1.0.0.0", "1.q.0.0"), engine::FormatException);
}

TEST(ResVersion, NextVersionBumpsTheLastFieldOnly)
{
    RV v("1.2.3.4");
    // The result is only returned as text; the object itself keeps its 4.
    EXPECT_EQ(v.NextVersion(), "1.2.3.5");
    EXPECT_EQ(v.ToString(), "1.2.3.4");
    // There is no carry into the third field: the largest int wraps round to the smallest.
    EXPECT_EQ(RV(1, 0, 0, 2147483647).NextVersion(), "1.0.0.-2147483648");
}

TEST(HotJson, RequestAndAnswerForms)
{
    AppConst::HotData d(std::to_string(static_cast<int>(AppConst::siteId)),
                        static_cast<int>(engine::Platform::Android));
    EXPECT_EQ(d.ToJson(), R"({"siteId":"1","equipment":11})");

    // Keys may come in any order and unknown ones such as extra are skipped. Keys that are absent
    // leave 0 or an empty text, as the partial answer below shows.
    auto r = AppConst::HotReq::FromJson(R"({"msg":"ok","extra":[1],"data":"1.0.0.3","code":200})");
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.data, "1.0.0.3");
    EXPECT_EQ(r.msg, "ok");
    auto partial = AppConst::HotReq::FromJson(R"({"data":"2.0.0.0"})");
    EXPECT_EQ(partial.code, 0);
    EXPECT_EQ(partial.msg, "");
    EXPECT_THROW(AppConst::HotReq::FromJson("<html>"), engine::ArgumentException);
}

TEST(AppConst, AddressesComeFromTheHostSetting)
{
    GameSettings::RegisterDefaults();
    // One host setting feeds all three addresses, which differ only in port and path.
    engine::Config::Instance().Set("web_ip", "10.1.2.3");
    EXPECT_EQ(AppConst::HotUrl(), "http://10.1.2.3:8018/gameUpdate");
    EXPECT_EQ(AppConst::WebUrl(), "http://10.1.2.3:8080/truck/");
    EXPECT_EQ(AppConst::HttpURL(), "http://10.1.2.3:8018");
    engine::Application::SetDataPath("/apk");
    EXPECT_EQ(AppConst::FrameworkRoot(), "/apk/LuaFramework");
    EXPECT_EQ(AppConst::SocketPort.get(), 0);
    EXPECT_EQ(AppConst::UserId.get(), "");
}

TEST(Message, ToStringSpellsNullForMissingParts)
{
    EXPECT_EQ(Message("N").ToString(), "Notification Name: N\nBody:null\nType:null");
    EXPECT_EQ(Message("N", "text", "T").ToString(), "Notification Name: N\nBody:text\nType:T");
    EXPECT_EQ(Message("N", 0.5).ToString(), "Notification Name: N\nBody:0.5\nType:null");
    EXPECT_EQ(Message("N", ZipData{}).ToString(), "Notification Name: N\nBody:LuaFramework.ZipData\nType:null");
    Message m("N", 3);
    ASSERT_NE(m.GetBody().As<int>(), nullptr);
    EXPECT_EQ(*m.GetBody().As<int>(), 3);
    // Asking for a type other than the stored one gives a null pointer, so callers have to test
    // the result before using it.
    EXPECT_EQ(m.GetBody().As<std::string>(), nullptr);
}
