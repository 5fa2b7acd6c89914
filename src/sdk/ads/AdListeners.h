#pragma once
// The callback interfaces of the advertising SDK stand-in. Every callback arrives on the
// main thread, from the frame loop, never from inside the call that caused it.
#include <cstdint>
#include <memory>
#include <string>

namespace sdk {

// Forward declarations are enough here, since the callbacks merely pass shared pointers to these
// classes. Code that uses the ad itself needs the full definitions.
class RewardVideoAd;
class FullScreenVideoAd;

// A load request ends in one of three reports: OnError, the plain load or the express load.
// OnRewardVideoCached can follow the plain load, but not the other two.
class IRewardVideoAdListener {
public:
    virtual ~IRewardVideoAdListener() = default;
    virtual void OnError(int code, const std::string& message) = 0;
    virtual void OnRewardVideoAdLoad(std::shared_ptr<RewardVideoAd> ad) = 0;
    virtual void OnExpressRewardVideoAdLoad(std::shared_ptr<RewardVideoAd> ad) = 0;
    virtual void OnRewardVideoCached() = 0;
};

// Follows the same course as the reward listener: one load report or an error, with the cached
// report possible after a plain load.
class IFullScreenVideoAdListener {
public:
    virtual ~IFullScreenVideoAdListener() = default;
    virtual void OnError(int code, const std::string& message) = 0;
    virtual void OnFullScreenVideoAdLoad(std::shared_ptr<FullScreenVideoAd> ad) = 0;
    virtual void OnExpressFullScreenVideoAdLoad(std::shared_ptr<FullScreenVideoAd> ad) = 0;
    virtual void OnFullScreenVideoCached() = 0;
};

// OnAdShow comes first and OnAdClose after the end of the video. OnRewardVerify follows
// OnVideoComplete and is not sent when the video ends in OnVideoError. An ad that is set to stay
// on screen reports neither its end nor its close.
class IRewardAdInteractionListener {
public:
    virtual ~IRewardAdInteractionListener() = default;
    virtual void OnAdShow() = 0;
    virtual void OnAdVideoBarClick() = 0;
    virtual void OnAdClose() = 0;
    virtual void OnVideoComplete() = 0;
    virtual void OnVideoError() = 0;
    // rewardVerify can be false even though the video completed, so completion alone does not mean
    // that the reward was granted.
    virtual void OnRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName) = 0;
};

// The video ends in exactly one of OnVideoError, OnSkippedVideo or OnVideoComplete, and OnAdClose
// then follows.
class IFullScreenVideoAdInteractionListener {
public:
    virtual ~IFullScreenVideoAdInteractionListener() = default;
    virtual void OnAdShow() = 0;
    virtual void OnAdVideoBarClick() = 0;
    virtual void OnAdClose() = 0;
    virtual void OnVideoComplete() = 0;
    virtual void OnVideoError() = 0;
    virtual void OnSkippedVideo() = 0;
};

// Progress of an app that an ad advertises.
class IAppDownloadListener {
public:
    virtual ~IAppDownloadListener() = default;
    virtual void OnIdle() = 0;
    virtual void OnDownloadActive(std::int64_t totalBytes, std::int64_t currBytes, const std::string& fileName,
                                  const std::string& appName) = 0;
    virtual void OnDownloadPaused(std::int64_t totalBytes, std::int64_t currBytes, const std::string& fileName,
                                  const std::string& appName) = 0;
    virtual void OnDownloadFailed(std::int64_t totalBytes, std::int64_t currBytes, const std::string& fileName,
                                  const std::string& appName) = 0;
    virtual void OnDownloadFinished(std::int64_t totalBytes, const std::string& fileName,
                                    const std::string& appName) = 0;
    virtual void OnInstalled(const std::string& fileName, const std::string& appName) = 0;
};

}  // namespace sdk
