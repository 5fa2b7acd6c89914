// The bridge driven from scripts, through the exported classes and Lua delegates.
#include <gtest/gtest.h>

#include "Support.h"
#include "engine/core/Log.h"
#include "lua/exports/Exports.h"
#include "platform/SDKManage.h"
#include "script/Script.h"
#include "shell/Registration.h"

using namespace sdk;
using adstest::Frames;
using adstest::Timed;
using Texts = std::vector<std::string>;
using engine::LogLevel;

namespace {

// A script that installs both delegates; each writes what it was called with to "calls".
class LuaBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        LuaFramework::RegisterAllTypes();
        lua = std::make_unique<script::LuaState>();
        lua->RegisterClasses();
        lua->Start();
        lua->DoString(R"(
            calls = {}
            ads = SDKManage.Instance
            ads:SetShowRewardCallBack(function(code) calls[#calls + 1] = "reward " .. code end)
            ads:SetFullScreenCallBack(function(code) calls[#calls + 1] = "full " .. code end)
        )");
    }
    Texts Calls()
    {
        Texts out;
        auto t = lua->GetTable("calls");
        for (int i = 1; i <= t.Length(); ++i) out.push_back(t.Get<std::string>(i));
        return out;
    }
    std::size_t Shows(AdKind kind) const
    {
        std::size_t n = 0;
        for (auto& s : AdSdk::ShowRequests()) n += s.kind == kind;
        return n;
    }
    std::shared_ptr<engine::CaptureLogSink> log = engine::Log::Capture();
    std::unique_ptr<script::LuaState> lua;
};

}  // namespace

// A load with show plays the ad once the SDK reports it cached; both delegates get 1 on
// close, and only then.
TEST_F(LuaBridge, LoadAndShowWhenCached)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(2, 2, 1, 3));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 1, 1, 1));
    lua->DoString(R"(
        ads:LoadRewardAd("945001234", "", true)
        ads:LoadFullScreenVideoAd("946005678", "", true)
    )");
    Frames(3);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 0u);
    EXPECT_EQ(Calls(), Texts{});
    Frames(1);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 1u);
    EXPECT_EQ(Shows(AdKind::FullScreenVideo), 1u);
    EXPECT_EQ(Calls(), Texts{"full 1"});
    Frames(4);
    EXPECT_EQ(Calls(), (Texts{"full 1", "reward 1"}));
    EXPECT_EQ(AdSdk::LoadRequests()[0].slot.codeId, "945001234");
    EXPECT_EQ(AdSdk::LoadRequests()[1].slot.codeId, "946005678");
}

// Load now and show later from a script: one show; a second show while it plays is
// ignored; a show once it closed has no ad.
TEST_F(LuaBridge, LoadThenShowLaterAndShowWhilePlaying)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 1, 1, 3));
    lua->DoString(R"(ads:LoadRewardAd("945001234", "", false))");
    Frames(3);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 0u);
    lua->DoString("ads:ShowRewardAd()");
    Frames(2);
    lua->DoString("ads:ShowRewardAd()");
    EXPECT_EQ(Shows(AdKind::RewardVideo), 1u);
    EXPECT_FALSE(log->Contains("请先加载广告"));
    Frames(2);
    EXPECT_EQ(Calls(), Texts{"reward 1"});
    lua->DoString("ads:ShowRewardAd()");
    EXPECT_EQ(log->Texts(LogLevel::Info),
              (Texts{"rewardVideoAd show", "verify:True amount:1 name:coin", "请先加载广告"}));
    EXPECT_EQ(Shows(AdKind::RewardVideo), 1u);
}

// Show with nothing loaded only logs; a second load while loaded asks the SDK nothing;
// DisposeAds leaves nothing to show.
TEST_F(LuaBridge, ShowWithoutAnAdSecondLoadAndDispose)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 1, 1, 1));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 1, 1, 1));
    lua->DoString(R"(
        ads:ShowRewardAd()
        ads:LoadRewardAd("945001234", "", false)
        ads:LoadFullScreenVideoAd("946005678", "", false)
    )");
    Frames(3);
    lua->DoString(R"(
        ads:LoadRewardAd("945001234", "", false)
        ads:LoadFullScreenVideoAd("946005678", "", false)
        ads:DisposeAds()
        ads:ShowFullScreenVideoAd()
        ads:ShowRewardAd()
    )");
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"请先加载广告", "OnFullScreenAdLoad", "OnFullScreenVideoCached",
                                                 "广告已经加载", "广告已经加载", "请先加载广告", "请先加载广告"}));
    EXPECT_EQ(AdSdk::LoadRequests().size(), 2u);
    EXPECT_TRUE(AdSdk::ShowRequests().empty());
    Frames(3);
    EXPECT_EQ(Calls(), Texts{});
}

// Load errors are logged; the scripts' delegates are never called.
TEST_F(LuaBridge, LoadErrorsLeaveTheDelegatesSilent)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, AdOutcome::LoadError(40018, "slot not found"));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, AdOutcome::LoadError(20001, "no ad to show"));
    lua->DoString(R"(
        ads:LoadRewardAd("945001234", "", true)
        ads:LoadFullScreenVideoAd("946005678", "", true)
    )");
    Frames(4);
    EXPECT_EQ(log->Texts(LogLevel::Error),
              (Texts{"OnRewardError: slot not found", "OnFullScreenError: no ad to show"}));
    EXPECT_EQ(Calls(), Texts{});
    EXPECT_TRUE(AdSdk::ShowRequests().empty());
}

// A delegate that raises a Lua error on close: the error is logged with its message and
// the next ad loads, plays and reports. A nil delegate clears it.
TEST_F(LuaBridge, FailingAndClearedDelegates)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    lua->DoString(R"(
        ads:SetShowRewardCallBack(function(code) error("reward handler broke on " .. code) end)
        ads:LoadRewardAd("945001234", "", true)
    )");
    Frames(3);
    bool logged = false;
    for (auto& t : log->Texts(LogLevel::Error)) logged |= t.find("reward handler broke on 1") != std::string::npos;
    EXPECT_TRUE(logged);
    lua->DoString(R"(
        ads:SetShowRewardCallBack(function(code) calls[#calls + 1] = "again " .. code end)
        ads:LoadRewardAd("945001234", "", true)
    )");
    Frames(3);
    EXPECT_EQ(Calls(), Texts{"again 1"});
    lua->DoString(R"(
        ads:SetShowRewardCallBack(nil)
        ads:LoadRewardAd("945001234", "", true)
    )");
    Frames(3);
    EXPECT_EQ(Calls(), Texts{"again 1"});
    EXPECT_EQ(Shows(AdKind::RewardVideo), 3u);
}

// The reward function set from a script is reached only through LuaRewardCallBack, in
// protected mode; replacing it lets the old function go.
TEST_F(LuaBridge, LuaRewardFunction)
{
    lua->DoString(R"(
        gone = setmetatable({}, { __mode = "k" })
        local first = function(code) calls[#calls + 1] = "first " .. code end
        gone[first] = true
        ads:SetLuaRewardCallBack(first)
    )");
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    lua->DoString(R"(ads:LoadRewardAd("945001234", "", true))");
    Frames(3);
    EXPECT_EQ(Calls(), Texts{"reward 1"});  // no event of the bridge calls it
    SDKManage::Instance().LuaRewardCallBack(4);
    EXPECT_EQ(Calls(), (Texts{"reward 1", "first 4"}));

    lua->DoString(R"(
        ads:SetLuaRewardCallBack(function(code) error("lua reward broke") end)
        collectgarbage("collect")
        collectgarbage("collect")
        firstGone = next(gone) == nil
    )");
    EXPECT_TRUE(lua->GetGlobal<bool>("firstGone"));
    EXPECT_NO_THROW(SDKManage::Instance().LuaRewardCallBack(2));
    bool logged = false;
    for (auto& t : log->Texts(LogLevel::Error)) logged |= t.find("lua reward broke") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Scripts see the one bridge with the operations they may call, and not the internal
// LuaRewardCallBack; the listeners' forwarding targets are callable too.
TEST_F(LuaBridge, TheExportedSurface)
{
    lua->DoString(R"(
        same = SDKManage.Instance == SDKManage.Instance
        missing = {}
        for _, name in ipairs({ "LoadRewardAd", "ShowRewardAd", "SetShowRewardCallBack", "SetLuaRewardCallBack",
                                "LoadFullScreenVideoAd", "ShowFullScreenVideoAd", "SetFullScreenCallBack", "DisposeAds",
                                "OnLoadRewardVideoAdCallBack", "OnCachedRewardVideoAdCallBack",
                                "OnCloseRewardAdCallBack", "OnCompleteRewardAdCallBack", "OnRewardVerify",
                                "OnFullScreenVideoAdLoadCallBack", "OnFullScreenVideoCachedCallBack",
                                "FullScreenAdCloseCallBack" }) do
            if type(ads[name]) ~= "function" then missing[#missing + 1] = name end
        end
        internal = pcall(function() ads:LuaRewardCallBack(1) end)
        ads:OnRewardVerify(true, 3, "gold")
        ads:OnLoadRewardVideoAdCallBack(nil)
        ads:OnCloseRewardAdCallBack()
        ads:FullScreenAdCloseCallBack()
    )");
    EXPECT_TRUE(lua->GetGlobal<bool>("same"));
    EXPECT_EQ(lua->GetTable("missing").Length(), 0);
    EXPECT_FALSE(lua->GetGlobal<bool>("internal"));
    EXPECT_TRUE(log->Contains("verify:True amount:3 name:gold"));
    EXPECT_EQ(Calls(), (Texts{"reward 1", "full 1"}));
    EXPECT_FALSE(SDKManage::Instance().rewardAd);
}
