/*
 * Routes the advertising SDK's events either to the SDKManage object behind example or to the log.
 * Loaded and cached ads, closed ads, and the completion and verification of a reward reach the
 * bridge, because it has callbacks for them. Showing, bar clicks, errors, skipped videos and
 * download progress end as log lines. The listeners keep no state of their own beyond the pointer,
 * so the order of events is left to the SDK and the bridge.
 */
#include "platform/SDKManageListeners.h"

#include "engine/core/Log.h"
#include "platform/SDKManage.h"

using engine::Log;

// A failed load stops here: the text is logged and the bridge gets no call.
void RewardVideoAdListener::OnError(int code, const std::string& message) { Log::Error("OnRewardError: " + message); }

void RewardVideoAdListener::OnRewardVideoAdLoad(std::shared_ptr<sdk::RewardVideoAd> ad)
{
    // The shared pointer is moved on, so this listener keeps no reference and does not prolong the
    // ad's life.
    example->OnLoadRewardVideoAdCallBack(std::move(ad));
}

// The bridge asks for plain ads only; an express ad is not one it can show.
void RewardVideoAdListener::OnExpressRewardVideoAdLoad(std::shared_ptr<sdk::RewardVideoAd> ad) {}

void RewardVideoAdListener::OnRewardVideoCached() { example->OnCachedRewardVideoAdCallBack(); }

void FullScreenVideoAdListener::OnError(int code, const std::string& message)
{
    Log::Error("OnFullScreenError: " + message);
}

void FullScreenVideoAdListener::OnFullScreenVideoAdLoad(std::shared_ptr<sdk::FullScreenVideoAd> ad)
{
    example->OnFullScreenVideoAdLoadCallBack(std::move(ad));
}

// Nothing is kept or forwarded, so the bridge hears only of plain full-screen ads.
void FullScreenVideoAdListener::OnExpressFullScreenVideoAdLoad(std::shared_ptr<sdk::FullScreenVideoAd> ad) {}

void FullScreenVideoAdListener::OnFullScreenVideoCached() { example->OnFullScreenVideoCachedCallBack(); }

void RewardAdInteractionListener::OnAdShow() { Log::Info("rewardVideoAd show"); }

void RewardAdInteractionListener::OnAdVideoBarClick() { Log::Info("rewardVideoAd bar click"); }

void RewardAdInteractionListener::OnAdClose() { example->OnCloseRewardAdCallBack(); }

// Completion matters to the bridge for reward ads; the full-screen listener below only logs it.
void RewardAdInteractionListener::OnVideoComplete() { example->OnCompleteRewardAdCallBack(); }

void RewardAdInteractionListener::OnVideoError() { Log::Error("rewardVideoAd error"); }

void RewardAdInteractionListener::OnRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName)
{
    // The verdict is passed on even when rewardVerify is false, so the bridge must test it before
    // granting anything.
    example->OnRewardVerify(rewardVerify, rewardAmount, rewardName);
}

void FullScreenAdInteractionListener::OnAdShow() { Log::Info("fullScreenVideoAd show"); }

void FullScreenAdInteractionListener::OnAdVideoBarClick() { Log::Info("fullScreenVideoAd bar click"); }

void FullScreenAdInteractionListener::OnAdClose() { example->FullScreenAdCloseCallBack(); }

void FullScreenAdInteractionListener::OnVideoComplete() { Log::Info("fullScreenVideoAd complete"); }

void FullScreenAdInteractionListener::OnVideoError() { Log::Info("fullScreenVideoAd OnVideoError"); }

void FullScreenAdInteractionListener::OnSkippedVideo() { Log::Info("fullScreenVideoAd OnSkippedVideo"); }

// Idle is the one download state that leaves no log line.
void AppDownloadListener::OnIdle() {}

void AppDownloadListener::OnDownloadActive(std::int64_t, std::int64_t, const std::string&, const std::string&)
{
    Log::Info("下载中，点击下载区域暂停");
}

void AppDownloadListener::OnDownloadPaused(std::int64_t, std::int64_t, const std::string&, const std::string&)
{
    Log::Info("下载暂停，点击下载区域继续");
}

void AppDownloadListener::OnDownloadFailed(std::int64_t, std::int64_t, const std::string&, const std::string&)
{
    Log::Error("下载失败，点击下载区域重新下载");
}

void AppDownloadListener::OnDownloadFinished(std::int64_t, const std::string&, const std::string&)
{
    Log::Info("下载完成，点击下载区域重新下载");
}

void AppDownloadListener::OnInstalled(const std::string&, const std::string&)
{
    Log::Info("安装完成，点击下载区域打开");
}
