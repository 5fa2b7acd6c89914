-- The platform bridges as the scripts use them: the advertising manager with a reward
-- video and a full-screen video played to their ends by the SDK stand-in, the Android
-- plugin's device facts and the analytics SDK with its profile.
local function WaitFor(condition, frames)
    for _ = 1, frames or 900 do
        if condition() then return true end
        coroutine.step(1)
    end
    return condition()
end

describe("the advertising manager", function()
    local ads = SDKManage.Instance

    it("loads, shows and closes a reward video, telling the script", function()
        assert.is_true(IsInstanceOf(ads, SDKManage))
        -- The loaded ads the SDK hands over are classes of their own, with no members.
        assert.is_not_nil(RewardVideoAd)
        assert.is_not_nil(FullScreenVideoAd)
        local closed = {}
        ads:SetShowRewardCallBack(function(code) closed[#closed + 1] = code end)
        -- Shown as soon as it is cached, since the load asked for it.
        ads:LoadRewardAd("901121365", "901121365", true)
        assert.is_true(WaitFor(function() return #closed > 0 end))
        assert.are.same({ 1 }, closed)
        -- Closed, it is gone: showing asks for a load first.
        ads:ShowRewardAd()
        assert.are.same({ 1 }, closed)
    end)

    it("loads and shows a full-screen video when asked to", function()
        local closed = 0
        ads:SetFullScreenCallBack(function() closed = closed + 1 end)
        ads:LoadFullScreenVideoAd("901121375", "901121375", false)
        coroutine.step(90) -- loaded and cached, and not shown
        assert.are.equal(0, closed)
        ads:ShowFullScreenVideoAd()
        assert.is_true(WaitFor(function() return closed == 1 end))
        ads:DisposeAds()
    end)
end)

describe("the device and analytics bridges", function()
    it("answer the device facts from the settings", function()
        assert.are.equal(1, SDKBridge.BundleVersion())
        assert.are.equal("string", type(SDKBridge.getDeviceId()))
        assert.is_true(#SDKBridge.getDeviceId() > 0)
        assert.matches("^%x%x:", SDKBridge.getMacAddress())
        assert.are.equal("string", type(AnalyticsSdk.GetDeviceId()))
        assert.are.equal("string", type(AnalyticsSdk.GetAdvertisingId()))
    end)

    it("keep the analytics profile a script sets", function()
        local manager = AnalyticsProfileManager.Instance
        manager:SetProfile("driver-7")
        local profile = manager:getProfile()
        assert.is_true(IsInstanceOf(profile, AnalyticsSdkProfile))
        assert.are.equal("driver-7", profile.profileId)
        profile:SetProfileName("Driver Seven")
        profile:SetAccountType(AnalyticsSdk.AccountType.REGISTERED)
        profile:SetLevel(3)
        profile:SetAge(30)
        profile:SetGender(AnalyticsSdk.Gender.FEMALE)
        profile:SetGameServer("eu-1")
        assert.are.equal(2, AnalyticsSdk.Gender.FEMALE)
        assert.are.equal(11, AnalyticsSdk.AccountType.TYPE1)
        AnalyticsSdk.SetLocation(52.5, 13.4)
        AnalyticsSdk.SetVerboseLogDisabled()
        AnalyticsSdk.EnableBackgroundSessionContinuing()
        AnalyticsSdk.OnEnd()
    end)
end)
