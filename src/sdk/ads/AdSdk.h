#pragma once
// Stand-in for the advertising SDK: an ad loader, its permission request, reward and
// full-screen video loads and shows. Nothing is fetched; every answer follows an
// AdOutcome and is delivered from the frame loop on the main thread, in the order the
// frames make them due. Every call is recorded so tests and the player's report can read
// what the game asked.
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/ads/AdListeners.h"
#include "sdk/ads/AdOutcome.h"
#include "sdk/ads/AdSlot.h"

namespace sdk {

class RewardVideoAd {
public:
    void SetRewardAdInteractionListener(std::shared_ptr<IRewardAdInteractionListener> listener);
    void SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener);
    // An ad plays once: a further show is recorded and otherwise ignored.
    void ShowRewardVideoAd();

    int id() const { return id_; }
    const std::shared_ptr<IRewardAdInteractionListener>& interactionListener() const { return interaction_; }
    const std::shared_ptr<IAppDownloadListener>& downloadListener() const { return download_; }

private:
    friend class AdNative;
    RewardVideoAd(int id, AdOutcome outcome) : id_(id), outcome_(std::move(outcome)) {}
    int id_;
    AdOutcome outcome_;
    bool shown_ = false;
    std::shared_ptr<IRewardAdInteractionListener> interaction_;
    std::shared_ptr<IAppDownloadListener> download_;
    std::weak_ptr<RewardVideoAd> self_;
};

class FullScreenVideoAd {
public:
    void SetFullScreenVideoAdInteractionListener(std::shared_ptr<IFullScreenVideoAdInteractionListener> listener);
    void SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener);
    // An ad plays once: a further show is recorded and otherwise ignored.
    void ShowFullScreenVideoAd();

    int id() const { return id_; }
    const std::shared_ptr<IFullScreenVideoAdInteractionListener>& interactionListener() const { return interaction_; }
    const std::shared_ptr<IAppDownloadListener>& downloadListener() const { return download_; }

private:
    friend class AdNative;
    FullScreenVideoAd(int id, AdOutcome outcome) : id_(id), outcome_(std::move(outcome)) {}
    int id_;
    AdOutcome outcome_;
    bool shown_ = false;
    std::shared_ptr<IFullScreenVideoAdInteractionListener> interaction_;
    std::shared_ptr<IAppDownloadListener> download_;
    std::weak_ptr<FullScreenVideoAd> self_;
};

// The ad loader.
class AdNative {
public:
    void LoadRewardVideoAd(const AdSlot& slot, std::shared_ptr<IRewardVideoAdListener> listener);
    void LoadFullScreenVideoAd(const AdSlot& slot, std::shared_ptr<IFullScreenVideoAdListener> listener);

private:
    friend class AdManager;
    AdNative() = default;
    // The one load of both video kinds: an error, or the ad (express or not) and later its
    // cached report, each answered through the listener's methods given.
    template <class Ad, class Listener>
    void LoadVideoAd(AdKind kind, const AdSlot& slot, std::shared_ptr<Listener> listener,
                     void (Listener::*loaded)(std::shared_ptr<Ad>),
                     void (Listener::*expressLoaded)(std::shared_ptr<Ad>), void (Listener::*cached)());
};

class AdManager {
public:
    static std::shared_ptr<AdNative> CreateAdNative();
    // The stand-in grants every permission; the call is only recorded.
    static void RequestPermissionIfNecessary();
};

// Control and record of the stand-in.
class AdSdk {
public:
    struct LoadRequest {
        int adId = 0;  // the id the loaded ad will carry
        AdKind kind = AdKind::RewardVideo;
        AdSlot slot;
        std::int64_t frame = 0;
    };
    struct ShowRequest {
        int adId = 0;
        AdKind kind = AdKind::RewardVideo;
        std::int64_t frame = 0;
        bool played = false;  // false for a repeated show of the same ad
        bool hadInteractionListener = false;
        bool hadDownloadListener = false;
    };

    // The next load request of that kind answers with this outcome; outcomes queue up
    // in order. Without a queued outcome a request answers as the settings say.
    static void QueueOutcome(AdKind kind, AdOutcome outcome);

    static std::vector<LoadRequest> LoadRequests();
    static std::vector<ShowRequest> ShowRequests();
    static int LoaderCreations();
    static int PermissionRequests();
    // Answers scheduled and not yet delivered.
    static std::size_t PendingCallbacks();
};

}  // namespace sdk
