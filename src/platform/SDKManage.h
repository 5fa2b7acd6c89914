#pragma once
// The bridge between the scripts and the advertising SDK: builds the slot requests, loads
// a reward or full-screen video ad, keeps it until it is shown, shows it at once or once
// the SDK reports it cached, and reports the close of an ad to the scripts' delegate.
// Main thread only: the SDK's answers arrive from the frame loop.
#include <functional>
#include <memory>
#include <string>

#include "script/LuaRef.h"
#include "sdk/ads/AdSdk.h"

class SDKManage {
public:
    // A delegate taking one integer; the bridge only ever passes 1, on close.
    using CallBack = std::function<void(int)>;

    static SDKManage& Instance();

    void LoadRewardAd(const std::string& androidID, const std::string& iosID, bool isShow);
    void ShowRewardAd();
    void SetShowRewardCallBack(CallBack rewardCallBack);
    void SetLuaRewardCallBack(script::LuaFunction lua_function);

    void LoadFullScreenVideoAd(const std::string& AndroidID, const std::string& iosID, bool isShow);
    void ShowFullScreenVideoAd();
    void SetFullScreenCallBack(CallBack fullScreenCallBack);

    // Forgets both loaded ads; an ad already on screen still reports its close.
    void DisposeAds();

    // Where the listeners forward the SDK's callbacks.
    void OnLoadRewardVideoAdCallBack(std::shared_ptr<sdk::RewardVideoAd> ad);
    void OnCachedRewardVideoAdCallBack();
    void OnCloseRewardAdCallBack();
    void OnCompleteRewardAdCallBack();
    void OnRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName);
    void OnFullScreenVideoAdLoadCallBack(std::shared_ptr<sdk::FullScreenVideoAd> ad);
    void OnFullScreenVideoCachedCallBack();
    void FullScreenAdCloseCallBack();

    // Calls the scripts' reward function, when one is set, in protected mode: its failure
    // is logged, never thrown. No event of the bridge calls it.
    void LuaRewardCallBack(int code);

    std::shared_ptr<sdk::AdNative> adNative;
    std::shared_ptr<sdk::RewardVideoAd> rewardAd;
    std::shared_ptr<sdk::FullScreenVideoAd> fullScreenVideoAd;
    bool isShowRewardAd = false;
    bool isPlayingRewardAd = false;
    bool isShowFullAd = false;
    CallBack rewardCallBack;
    CallBack fullScreenCallBack;
    script::LuaFunction m_lua_function;

private:
    SDKManage() = default;
    // Created on first use; the permission request is made on every use.
    sdk::AdNative& GetAdNative();
};
