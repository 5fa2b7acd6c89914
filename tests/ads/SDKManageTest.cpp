#include <gtest/gtest.h>

#include "Support.h"
#include "engine/core/Log.h"
#include "platform/SDKManage.h"

using namespace sdk;
using adstest::Frames;
using adstest::Timed;
using Texts = std::vector<std::string>;
using engine::LogLevel;

namespace {

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ads.SetShowRewardCallBack([this](int code) { rewardCodes.push_back(code); });
        ads.SetFullScreenCallBack([this](int code) { fullCodes.push_back(code); });
    }
    std::size_t Shows(AdKind kind) const
    {
        std::size_t n = 0;
        for (auto& s : AdSdk::ShowRequests()) n += s.kind == kind;
        return n;
    }
    std::size_t Loads(AdKind kind) const
    {
        std::size_t n = 0;
        for (auto& l : AdSdk::LoadRequests()) n += l.kind == kind;
        return n;
    }
    std::shared_ptr<engine::CaptureLogSink> log = engine::Log::Capture();
    SDKManage& ads = SDKManage::Instance();
    std::vector<int> rewardCodes, fullCodes;
};

}  // namespace

// Both slots as the SDK is asked for them; one ad loader, a permission request on
// every use; the iOS code id goes nowhere.
TEST_F(Bridge, SlotSettingsAndTheAdLoader)
{
    ads.LoadRewardAd("945001234", "ios-945", false);
    ads.LoadFullScreenVideoAd("946005678", "ios-946", false);
    auto loads = AdSdk::LoadRequests();
    ASSERT_EQ(loads.size(), 2u);
    const AdSlot& r = loads[0].slot;
    EXPECT_EQ(loads[0].kind, AdKind::RewardVideo);
    EXPECT_EQ(r.codeId, "945001234");
    EXPECT_TRUE(r.supportDeepLink);
    EXPECT_EQ(r.imageAcceptedWidth, 1920);
    EXPECT_EQ(r.imageAcceptedHeight, 1080);
    EXPECT_EQ(r.userId, "user123");
    EXPECT_EQ(r.mediaExtra, "media_extra");
    EXPECT_EQ(r.orientation, AdOrientation::Horizontal);
    const AdSlot& f = loads[1].slot;
    EXPECT_EQ(loads[1].kind, AdKind::FullScreenVideo);
    EXPECT_EQ(f.codeId, "946005678");
    EXPECT_TRUE(f.supportDeepLink);
    EXPECT_EQ(f.imageAcceptedWidth, 1920);
    EXPECT_EQ(f.imageAcceptedHeight, 1080);
    EXPECT_FALSE(f.userId.has_value());
    EXPECT_FALSE(f.mediaExtra.has_value());
    EXPECT_EQ(f.orientation, AdOrientation::Horizontal);
    EXPECT_EQ(AdSdk::LoaderCreations(), 1);
    EXPECT_EQ(AdSdk::PermissionRequests(), 2);
}

// Load with show: nothing shows until the SDK reports the ad cached; the close forgets
// the ad and calls the reward delegate with 1.
TEST_F(Bridge, RewardLoadAndShowWhenCached)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(2, 3, 1, 2));
    ads.LoadRewardAd("945001234", "", true);
    Frames(4);
    EXPECT_TRUE(ads.rewardAd);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 0u);
    Frames(1);
    ASSERT_EQ(Shows(AdKind::RewardVideo), 1u);
    EXPECT_TRUE(AdSdk::ShowRequests()[0].hadInteractionListener);
    EXPECT_TRUE(AdSdk::ShowRequests()[0].hadDownloadListener);
    EXPECT_TRUE(ads.isPlayingRewardAd);
    EXPECT_FALSE(ads.isShowRewardAd);
    Frames(2);
    EXPECT_TRUE(rewardCodes.empty());
    Frames(1);
    EXPECT_EQ(rewardCodes, std::vector<int>{1});
    EXPECT_FALSE(ads.rewardAd);
    EXPECT_FALSE(ads.isPlayingRewardAd);
    EXPECT_TRUE(fullCodes.empty());
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"rewardVideoAd show", "verify:True amount:1 name:coin"}));
}

// Load without show, show after the cached report: one show; a second request while it
// plays changes nothing; after the close the ad is gone.
TEST_F(Bridge, RewardLoadThenShowLater)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 1, 1, 3));
    ads.LoadRewardAd("945001234", "", false);
    Frames(5);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 0u);
    ads.ShowRewardAd();
    Frames(1);
    ads.ShowRewardAd();
    ads.LoadRewardAd("945001234", "", true);  // an ad is loaded: no new request, and it plays
    EXPECT_EQ(Shows(AdKind::RewardVideo), 1u);
    EXPECT_EQ(Loads(AdKind::RewardVideo), 1u);
    Frames(3);
    EXPECT_EQ(rewardCodes, std::vector<int>{1});
    EXPECT_EQ(log->Texts(LogLevel::Info),
              (Texts{"rewardVideoAd show", "广告已经加载", "verify:True amount:1 name:coin"}));
    ads.ShowRewardAd();
    EXPECT_TRUE(log->Contains("请先加载广告"));
    EXPECT_EQ(Shows(AdKind::RewardVideo), 1u);
}

// Showing with nothing loaded, or while the ad still loads, only logs; a later load and
// show still work.
TEST_F(Bridge, ShowWithoutAnAd)
{
    ads.ShowRewardAd();
    ads.ShowFullScreenVideoAd();
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"请先加载广告", "请先加载广告"}));
    EXPECT_FALSE(ads.isPlayingRewardAd);

    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(2, 1, 1, 1));
    ads.LoadRewardAd("945001234", "", false);
    ads.ShowRewardAd();
    Frames(4);
    EXPECT_EQ(log->Texts(LogLevel::Info).size(), 3u);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 0u);  // the early request is not remembered

    ads.ShowRewardAd();
    Frames(3);
    EXPECT_EQ(rewardCodes, std::vector<int>{1});
}

// A second load while an ad is loaded asks the SDK nothing; with show it plays the ad.
TEST_F(Bridge, SecondLoadWhileLoaded)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 1, 1, 1));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 1, 1, 1));
    ads.LoadRewardAd("945001234", "", false);
    ads.LoadFullScreenVideoAd("946005678", "", false);
    Frames(3);
    log->Clear();
    ads.LoadRewardAd("945001234", "", false);
    ads.LoadFullScreenVideoAd("946005678", "", false);
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"广告已经加载", "广告已经加载"}));
    EXPECT_EQ(Shows(AdKind::RewardVideo) + Shows(AdKind::FullScreenVideo), 0u);
    ads.LoadRewardAd("945001234", "", true);
    ads.LoadFullScreenVideoAd("946005678", "", true);
    EXPECT_EQ(Shows(AdKind::RewardVideo), 1u);
    EXPECT_EQ(Shows(AdKind::FullScreenVideo), 1u);
    EXPECT_EQ(AdSdk::LoadRequests().size(), 2u);
    Frames(2);
    EXPECT_EQ(rewardCodes, std::vector<int>{1});
    EXPECT_EQ(fullCodes, std::vector<int>{1});
}

// DisposeAds forgets both ads: a show then has nothing, and a load asks the SDK again.
TEST_F(Bridge, DisposeAds)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 1, 1, 1));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 1, 1, 1));
    ads.LoadRewardAd("945001234", "", false);
    ads.LoadFullScreenVideoAd("946005678", "", false);
    Frames(3);
    ASSERT_TRUE(ads.rewardAd && ads.fullScreenVideoAd);
    log->Clear();
    ads.DisposeAds();
    EXPECT_FALSE(ads.rewardAd);
    EXPECT_FALSE(ads.fullScreenVideoAd);
    ads.ShowFullScreenVideoAd();
    ads.ShowRewardAd();
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"请先加载广告", "请先加载广告"}));
    EXPECT_EQ(AdSdk::ShowRequests().size(), 0u);
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 1, 1, 1));
    ads.LoadFullScreenVideoAd("946005678", "", true);
    EXPECT_EQ(Loads(AdKind::FullScreenVideo), 2u);
    Frames(5);
    EXPECT_EQ(fullCodes, std::vector<int>{1});
}

// Load errors are only logged: no ad, no show, no delegate.
TEST_F(Bridge, LoadErrorsAreLoggedAndTheDelegatesStaySilent)
{
    AdSdk::QueueOutcome(AdKind::RewardVideo, AdOutcome::LoadError(40018, "slot not found"));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, AdOutcome::LoadError(20001, "no ad to show"));
    ads.LoadRewardAd("945001234", "", true);
    ads.LoadFullScreenVideoAd("946005678", "", true);
    Frames(5);
    EXPECT_EQ(log->Texts(LogLevel::Error),
              (Texts{"OnRewardError: slot not found", "OnFullScreenError: no ad to show"}));
    EXPECT_TRUE(log->Texts(LogLevel::Info).empty());
    EXPECT_FALSE(ads.rewardAd);
    EXPECT_FALSE(ads.fullScreenVideoAd);
    EXPECT_TRUE(rewardCodes.empty());
    EXPECT_TRUE(fullCodes.empty());
    EXPECT_TRUE(AdSdk::ShowRequests().empty());
    ads.LoadRewardAd("945001234", "", false);  // nothing kept: the SDK is asked again
    EXPECT_EQ(Loads(AdKind::RewardVideo), 2u);
}

// The full-screen kind logs each step; skipped, completed and failed videos all end in
// the same close report with 1.
TEST_F(Bridge, FullScreenFlowAndItsLogs)
{
    struct Case {
        bool skipped, videoError;
        const char* end;
    };
    const Case cases[] = {
        {false, false, "fullScreenVideoAd complete"},
        {true, false, "fullScreenVideoAd OnSkippedVideo"},
        {false, true, "fullScreenVideoAd OnVideoError"},
    };
    for (const auto& c : cases) {
        log->Clear();
        fullCodes.clear();
        AdOutcome o = Timed(1, 1, 1, 2);
        o.barClick = true;
        o.skipped = c.skipped;
        o.videoError = c.videoError;
        AdSdk::QueueOutcome(AdKind::FullScreenVideo, o);
        ads.LoadFullScreenVideoAd("946005678", "", true);
        Frames(6);
        EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"OnFullScreenAdLoad", "OnFullScreenVideoCached",
                                                     "fullScreenVideoAd show", "fullScreenVideoAd bar click", c.end}));
        EXPECT_EQ(fullCodes, std::vector<int>{1});
        EXPECT_FALSE(ads.fullScreenVideoAd);
    }
    EXPECT_TRUE(rewardCodes.empty());
}

// Without a playing flag a second full-screen show reaches the SDK, which plays an ad
// once: one close, one report.
TEST_F(Bridge, FullScreenShownTwiceReportsOnce)
{
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 0, 1, 2));
    ads.LoadFullScreenVideoAd("946005678", "", false);
    Frames(1);
    ads.ShowFullScreenVideoAd();
    ads.ShowFullScreenVideoAd();
    Frames(4);
    auto shows = AdSdk::ShowRequests();
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_TRUE(shows[0].played);
    EXPECT_FALSE(shows[1].played);
    EXPECT_EQ(fullCodes, std::vector<int>{1});
}

// The reward kind's logs: a failed video is logged as an error and still closes with 1;
// the verification is logged with its flag, amount and name.
TEST_F(Bridge, RewardInteractionLogs)
{
    AdOutcome failed = Timed(1, 0, 1, 1);
    failed.barClick = true;
    failed.videoError = true;
    AdSdk::QueueOutcome(AdKind::RewardVideo, failed);
    ads.LoadRewardAd("945001234", "", true);
    Frames(4);
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"rewardVideoAd show", "rewardVideoAd bar click"}));
    EXPECT_EQ(log->Texts(LogLevel::Error), (Texts{"rewardVideoAd error"}));
    EXPECT_EQ(rewardCodes, std::vector<int>{1});

    log->Clear();
    AdOutcome refused = Timed(1, 0, 1, 1);
    refused.rewardVerified = false;
    refused.rewardAmount = 0;
    refused.rewardName = "金币";
    AdSdk::QueueOutcome(AdKind::RewardVideo, refused);
    ads.LoadRewardAd("945001234", "", true);
    Frames(4);
    EXPECT_EQ(log->Texts(LogLevel::Info), (Texts{"rewardVideoAd show", "verify:False amount:0 name:金币"}));
    EXPECT_EQ(rewardCodes, (std::vector<int>{1, 1}));
}

// The download listener logs the states of an advertised app; a failure as an error.
TEST_F(Bridge, DownloadListenerLogs)
{
    AdOutcome o = Timed(1, 0, 1, -1);
    for (auto e : {AdDownloadEvent::Idle, AdDownloadEvent::Active, AdDownloadEvent::Paused, AdDownloadEvent::Failed,
                   AdDownloadEvent::Finished, AdDownloadEvent::Installed})
        o.downloads.push_back({e, 1000, 10, "x.apk", "X"});
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, o);
    ads.LoadFullScreenVideoAd("946005678", "", true);
    Frames(10);
    EXPECT_EQ(
        log->Texts(LogLevel::Info),
        (Texts{"OnFullScreenAdLoad", "OnFullScreenVideoCached", "fullScreenVideoAd show", "下载中，点击下载区域暂停",
               "下载暂停，点击下载区域继续", "下载完成，点击下载区域重新下载", "安装完成，点击下载区域打开"}));
    EXPECT_EQ(log->Texts(LogLevel::Error), (Texts{"下载失败，点击下载区域重新下载"}));
    EXPECT_TRUE(fullCodes.empty());  // still on screen
}

// A delegate that fails on close does not leave the bridge playing: the failure is
// logged and the next ad loads and plays.
TEST_F(Bridge, FailingDelegateLeavesTheBridgeUsable)
{
    ads.SetShowRewardCallBack([this](int code) {
        rewardCodes.push_back(code);
        throw std::runtime_error("script delegate failed");
    });
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    ads.LoadRewardAd("945001234", "", true);
    Frames(3);
    EXPECT_TRUE(log->Contains("script delegate failed"));
    EXPECT_FALSE(ads.isPlayingRewardAd);
    EXPECT_FALSE(ads.rewardAd);
    ads.LoadRewardAd("945001234", "", true);
    Frames(3);
    EXPECT_EQ(rewardCodes, (std::vector<int>{1, 1}));
}

// An express-only answer gives the bridge no ad to keep or show.
TEST_F(Bridge, ExpressLoadsAreIgnored)
{
    AdOutcome o = Timed(1, 1, 1, 1);
    o.load = AdLoadResult::ExpressLoaded;
    AdSdk::QueueOutcome(AdKind::RewardVideo, o);
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, o);
    ads.LoadRewardAd("945001234", "", true);
    ads.LoadFullScreenVideoAd("946005678", "", true);
    Frames(4);
    EXPECT_FALSE(ads.rewardAd);
    EXPECT_FALSE(ads.fullScreenVideoAd);
    EXPECT_TRUE(AdSdk::ShowRequests().empty());
    EXPECT_TRUE(ads.isShowRewardAd);  // still waiting for an ad it can show
}

// Missing inputs from the SDK's side are no-ops.
TEST_F(Bridge, NullAdsAreIgnored)
{
    ads.LuaRewardCallBack(7);  // no reward function set
    ads.OnLoadRewardVideoAdCallBack(nullptr);
    ads.OnFullScreenVideoAdLoadCallBack(nullptr);
    EXPECT_FALSE(ads.rewardAd);
    EXPECT_FALSE(ads.fullScreenVideoAd);
    ads.ShowRewardAd();
    EXPECT_FALSE(ads.isPlayingRewardAd);
}
