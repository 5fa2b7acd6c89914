// SDKManage, the advertising bridge, as scripts call it on SDKManage.Instance.
#include "lua/exports/Exports.h"
#include "platform/SDKManage.h"
#include "script/Class.h"

namespace LuaFramework::exports {

void ExportAds()
{
    using script::Class;
    using script::Describe;
    // The SDK's ads cross to scripts only as the argument of the load callbacks; they
    // carry no members of their own there.
    Describe<sdk::RewardVideoAd>("RewardVideoAd", [](Class<sdk::RewardVideoAd>&) {});
    Describe<sdk::FullScreenVideoAd>("FullScreenVideoAd", [](Class<sdk::FullScreenVideoAd>&) {});
    Describe<SDKManage>("SDKManage", [](Class<SDKManage>& c) {
        c.StaticProperty("Instance",
                         [] {
                             // The bridge lives for the whole process; Lua only borrows it.
                             return std::shared_ptr<SDKManage>(&SDKManage::Instance(), [](SDKManage*) {});
                         })
            .Method("LoadRewardAd", &SDKManage::LoadRewardAd)
            .Method("ShowRewardAd", &SDKManage::ShowRewardAd)
            .Method("SetShowRewardCallBack", &SDKManage::SetShowRewardCallBack)
            .Method("SetLuaRewardCallBack", &SDKManage::SetLuaRewardCallBack)
            .Method("LoadFullScreenVideoAd", &SDKManage::LoadFullScreenVideoAd)
            .Method("ShowFullScreenVideoAd", &SDKManage::ShowFullScreenVideoAd)
            .Method("SetFullScreenCallBack", &SDKManage::SetFullScreenCallBack)
            .Method("DisposeAds", &SDKManage::DisposeAds)
            .Method("OnLoadRewardVideoAdCallBack", &SDKManage::OnLoadRewardVideoAdCallBack)
            .Method("OnCachedRewardVideoAdCallBack", &SDKManage::OnCachedRewardVideoAdCallBack)
            .Method("OnCloseRewardAdCallBack", &SDKManage::OnCloseRewardAdCallBack)
            .Method("OnCompleteRewardAdCallBack", &SDKManage::OnCompleteRewardAdCallBack)
            .Method("OnRewardVerify", &SDKManage::OnRewardVerify)
            .Method("OnFullScreenVideoAdLoadCallBack", &SDKManage::OnFullScreenVideoAdLoadCallBack)
            .Method("OnFullScreenVideoCachedCallBack", &SDKManage::OnFullScreenVideoCachedCallBack)
            .Method("FullScreenAdCloseCallBack", &SDKManage::FullScreenAdCloseCallBack);
    });
}

}  // namespace LuaFramework::exports
