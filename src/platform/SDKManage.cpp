/*
 * Loads and shows reward and full-screen ads through requests whose answers come back later as
 * listener callbacks. A load call records whether to show the ad, the load callback stores it, and
 * the cached callback shows it if that wish still stands. Closing drops the ad, so the next load
 * call makes a new request, and then tells the delegate. Reward ads also keep a playing flag that
 * blocks a second show.
 */
#include "platform/SDKManage.h"

#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "platform/SDKManageListeners.h"
#include "script/Stack.h"

using engine::Log;

namespace {

constexpr const char* kAlreadyLoaded = "广告已经加载";
constexpr const char* kLoadFirst = "请先加载广告";

// Both kinds ask for the same picture size and a landscape ad; only the reward slot
// carries the user and the media extra the reward server would be told.
sdk::AdSlot::Builder SlotFor(const std::string& codeId)
{
    sdk::AdSlot::Builder builder;
    builder.SetCodeId(codeId).SetSupportDeepLink(true).SetImageAcceptedSize(1920, 1080);
    return builder;
}

}  // namespace

SDKManage& SDKManage::Instance()
{
    // One per engine context, lazily made like the SDK's own loader.
    struct Slot {
        // Created with new inside this member's local struct because the constructor is private,
        // which std::make_unique could not reach.
        std::unique_ptr<SDKManage> manage{new SDKManage};
    };
    return *engine::Context::Current().Get<Slot>().manage;
}

sdk::AdNative& SDKManage::GetAdNative()
{
    if (!adNative) adNative = sdk::AdManager::CreateAdNative();
    sdk::AdManager::RequestPermissionIfNecessary();
    return *adNative;
}

void SDKManage::LoadRewardAd(const std::string& androidID, const std::string& iosID, bool isShow)
{
    // Stored before anything else because the cached callback reads it later. If an ad is already
    // held, no request is made and the flag decides at once.
    isShowRewardAd = isShow;
    if (!rewardAd) {
        auto slot = SlotFor(androidID)
                        .SetUserID("user123")
                        .SetMediaExtra("media_extra")
                        .SetOrientation(sdk::AdOrientation::Horizontal)
                        .Build();
        GetAdNative().LoadRewardVideoAd(slot, std::make_shared<RewardVideoAdListener>(*this));
        return;
    }
    Log::Info(kAlreadyLoaded);
    if (isShowRewardAd) ShowRewardAd();
}

void SDKManage::ShowRewardAd()
{
    if (isPlayingRewardAd) return;
    // Clears the wish so that a later cached callback does not show an ad again unasked.
    isShowRewardAd = false;
    if (rewardAd) {
        // Set before the call, so a close reported from within it would still leave the flag
        // cleared.
        isPlayingRewardAd = true;
        rewardAd->ShowRewardVideoAd();
    } else {
        Log::Info(kLoadFirst);
    }
}

void SDKManage::SetShowRewardCallBack(CallBack callBack) { rewardCallBack = std::move(callBack); }

void SDKManage::SetLuaRewardCallBack(script::LuaFunction lua_function)
{
    // Releases the previous script function before the new one takes its place.
    m_lua_function.Dispose();
    m_lua_function = std::move(lua_function);
}

void SDKManage::LoadFullScreenVideoAd(const std::string& AndroidID, const std::string& iosID, bool isShow)
{
    isShowFullAd = isShow;
    if (!fullScreenVideoAd) {
        auto slot = SlotFor(AndroidID).SetOrientation(sdk::AdOrientation::Horizontal).Build();
        GetAdNative().LoadFullScreenVideoAd(slot, std::make_shared<FullScreenVideoAdListener>(*this));
        return;
    }
    Log::Info(kAlreadyLoaded);
    if (isShowFullAd) ShowFullScreenVideoAd();
}

void SDKManage::ShowFullScreenVideoAd()
{
    isShowFullAd = false;
    if (fullScreenVideoAd)
        fullScreenVideoAd->ShowFullScreenVideoAd();
    else
        Log::Info(kLoadFirst);
}

void SDKManage::SetFullScreenCallBack(CallBack callBack) { fullScreenCallBack = std::move(callBack); }

void SDKManage::DisposeAds()
{
    rewardAd.reset();
    fullScreenVideoAd.reset();
}

void SDKManage::OnLoadRewardVideoAdCallBack(std::shared_ptr<sdk::RewardVideoAd> ad)
{
    if (!ad) return;
    // Listeners are attached before the ad is stored and can be shown. The close event is what
    // clears the playing flag; without it ShowRewardAd would keep returning early.
    ad->SetRewardAdInteractionListener(std::make_shared<RewardAdInteractionListener>(*this));
    ad->SetDownloadListener(std::make_shared<AppDownloadListener>(*this));
    rewardAd = std::move(ad);
}

void SDKManage::OnCachedRewardVideoAdCallBack()
{
    if (isShowRewardAd) ShowRewardAd();
}

void SDKManage::OnCloseRewardAdCallBack()
{
    // State is reset before the delegate runs, so a delegate that calls LoadRewardAd starts a new
    // request instead of finding the finished ad.
    isPlayingRewardAd = false;
    rewardAd.reset();
    if (rewardCallBack) rewardCallBack(1);
}

void SDKManage::OnCompleteRewardAdCallBack() {}

void SDKManage::OnRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName)
{
    Log::Info(std::string("verify:") + (rewardVerify ? "True" : "False") + " amount:" + std::to_string(rewardAmount) +
              " name:" + rewardName);
}

void SDKManage::OnFullScreenVideoAdLoadCallBack(std::shared_ptr<sdk::FullScreenVideoAd> ad)
{
    Log::Info("OnFullScreenAdLoad");
    if (!ad) return;
    ad->SetFullScreenVideoAdInteractionListener(std::make_shared<FullScreenAdInteractionListener>(*this));
    ad->SetDownloadListener(std::make_shared<AppDownloadListener>(*this));
    fullScreenVideoAd = std::move(ad);
}

void SDKManage::OnFullScreenVideoCachedCallBack()
{
    Log::Info("OnFullScreenVideoCached");
    if (isShowFullAd) ShowFullScreenVideoAd();
}

void SDKManage::FullScreenAdCloseCallBack()
{
    // Dropped before the delegate runs, as for the reward ad, so the delegate can load the next
    // one straight away.
    fullScreenVideoAd.reset();
    if (fullScreenCallBack) fullScreenCallBack(1);
}

void SDKManage::LuaRewardCallBack(int code)
{
    if (!m_lua_function) return;
    try {
        m_lua_function.Call(code);
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}
