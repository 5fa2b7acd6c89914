/*
 * Ties the SDK's callback interfaces to one SDKManage object. Each listener is built from a
 * reference, so it cannot start without a bridge, but it stores a plain pointer and does not own
 * what it points to. The SDKManage must therefore outlive any listener the SDK may still call. The
 * class is only declared ahead here, since a pointer needs no more.
 */
#pragma once
// The five receivers of the advertising SDK's callbacks; each forwards to (or logs for)
// the bridge it was made for.
#include "sdk/ads/AdListeners.h"

class SDKManage;

// Receives the outcome of loading a reward ad; what happens while that ad plays goes to
// RewardAdInteractionListener.
class RewardVideoAdListener : public sdk::IRewardVideoAdListener {
public:
    explicit RewardVideoAdListener(SDKManage& example) : example(&example) {}
    void OnError(int code, const std::string& message) override;
    void OnRewardVideoAdLoad(std::shared_ptr<sdk::RewardVideoAd> ad) override;
    void OnExpressRewardVideoAdLoad(std::shared_ptr<sdk::RewardVideoAd> ad) override;
    void OnRewardVideoCached() override;

    SDKManage* example;
};

// The full-screen counterpart for load results, with playback events going to
// FullScreenAdInteractionListener.
class FullScreenVideoAdListener : public sdk::IFullScreenVideoAdListener {
public:
    explicit FullScreenVideoAdListener(SDKManage& example) : example(&example) {}
    void OnError(int code, const std::string& message) override;
    void OnFullScreenVideoAdLoad(std::shared_ptr<sdk::FullScreenVideoAd> ad) override;
    void OnExpressFullScreenVideoAdLoad(std::shared_ptr<sdk::FullScreenVideoAd> ad) override;
    void OnFullScreenVideoCached() override;

    SDKManage* example;
};

// Playback events of a reward ad. OnRewardVerify is separate from OnVideoComplete, so finishing
// the video and earning the reward are two reports.
class RewardAdInteractionListener : public sdk::IRewardAdInteractionListener {
public:
    explicit RewardAdInteractionListener(SDKManage& example) : example(&example) {}
    void OnAdShow() override;
    void OnAdVideoBarClick() override;
    void OnAdClose() override;
    void OnVideoComplete() override;
    void OnVideoError() override;
    void OnRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName) override;

    SDKManage* example;
};

// Playback events of a full-screen ad: it has a skip event where the reward listener has a
// verification.
class FullScreenAdInteractionListener : public sdk::IFullScreenVideoAdInteractionListener {
public:
    explicit FullScreenAdInteractionListener(SDKManage& example) : example(&example) {}
    void OnAdShow() override;
    void OnAdVideoBarClick() override;
    void OnAdClose() override;
    void OnVideoComplete() override;
    void OnVideoError() override;
    void OnSkippedVideo() override;

    SDKManage* example;
};

// Download and install progress, which is only logged, so example is held but not used by its
// methods.
class AppDownloadListener : public sdk::IAppDownloadListener {
public:
    explicit AppDownloadListener(SDKManage& example) : example(&example) {}
    void OnIdle() override;
    void OnDownloadActive(std::int64_t totalBytes, std::int64_t currBytes, const std::string& fileName,
                          const std::string& appName) override;
    void OnDownloadPaused(std::int64_t totalBytes, std::int64_t currBytes, const std::string& fileName,
                          const std::string& appName) override;
    void OnDownloadFailed(std::int64_t totalBytes, std::int64_t currBytes, const std::string& fileName,
                          const std::string& appName) override;
    void OnDownloadFinished(std::int64_t totalBytes, const std::string& fileName, const std::string& appName) override;
    void OnInstalled(const std::string& fileName, const std::string& appName) override;

    SDKManage* example;
};
