/*
 * Plays out ad loading and showing as a timeline of callbacks. A load takes an outcome, logs the
 * request and schedules its reports; the ad object carries that outcome along, and showing it
 * schedules the rest. Scheduled callbacks wait in one list until the pump, a world system run once
 * a frame, delivers those that are due. The logs, queued outcomes and pending list belong to the
 * current engine context and are guarded by one mutex, which is released before a listener runs.
 */
#include "sdk/ads/AdSdk.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "engine/core/Context.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace sdk {

namespace {

// A callback that may run once the frame counter reaches due. seq is the scheduling order and
// breaks ties between callbacks due in the same frame.
struct Pending {
    std::int64_t due;
    std::uint64_t seq;
    std::function<void()> fn;
};

struct State {
    std::mutex mutex;
    // One first-in, first-out queue per ad kind, indexed by the integer value of AdKind, so a new
    // kind needs a larger array.
    std::deque<AdOutcome> queued[2];
    std::vector<AdSdk::LoadRequest> loads;
    std::vector<AdSdk::ShowRequest> shows;
    int loaderCreations = 0;
    int permissionRequests = 0;
    int nextAdId = 0;
    std::vector<Pending> pending;
    std::uint64_t nextSeq = 0;
    // Kept with the context's other state, so each context installs a pump of its own.
    bool pumpInstalled = false;
};

// Looks the state up in the current context on each call instead of caching it, so that switching
// contexts also switches to that context's logs and queues.
State& S() { return engine::Context::Current().Get<State>(); }

// The world's per-frame pass for systems runs after LateUpdate; the SDK's answers land
// there, the way a platform posts them to the main thread between two frames.
class AdCallbackPump : public engine::WorldSystem {
public:
    void Render() override
    {
        const std::int64_t now = engine::Time::frameCount();
        // Due callbacks are moved out under the lock and run after it is released. A listener may
        // load or show another ad, which takes the same non-recursive mutex and would otherwise
        // deadlock.
        std::vector<Pending> due;
        {
            std::lock_guard lock(S().mutex);
            auto& all = S().pending;
            // Answers scheduled by a delivery wait for the next pass, so a chain of
            // zero-frame delays cannot keep one frame from ending.
            auto split = std::stable_partition(all.begin(), all.end(), [&](const Pending& p) { return p.due > now; });
            due.assign(std::make_move_iterator(split), std::make_move_iterator(all.end()));
            all.erase(split, all.end());
        }
        // Orders by frame first and scheduling order second. This is what puts the end of the
        // video before the close when both fall in the same frame.
        std::sort(due.begin(), due.end(),
                  [](const Pending& a, const Pending& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
        // Guarded one at a time, so that one failing callback does not keep the rest of the batch
        // from running.
        for (auto& p : due) engine::World::Guard(p.fn);
    }
};

// Queues fn to run delayFrames from now, treating a negative delay as 0. The first call in a
// context also installs the pump that delivers the callbacks.
void Schedule(std::int64_t delayFrames, std::function<void()> fn)
{
    bool install = false;
    {
        std::lock_guard lock(S().mutex);
        S().pending.push_back(
            {engine::Time::frameCount() + std::max<std::int64_t>(delayFrames, 0), S().nextSeq++, std::move(fn)});
        // exchange returns the old flag, so exactly one caller sees false and installs the pump,
        // even if several threads schedule at once.
        install = !std::exchange(S().pumpInstalled, true);
    }
    // Done outside the lock, so that the mutex is not held while calling into the world.
    if (install) engine::World::Instance().AddSystem(std::make_shared<AdCallbackPump>());
}

// Uses up the oldest outcome queued for this kind, or reads the settings when none is queued.
// Outcomes queued for the other kind are left alone.
AdOutcome TakeOutcome(AdKind kind)
{
    {
        std::lock_guard lock(S().mutex);
        auto& q = S().queued[static_cast<int>(kind)];
        if (!q.empty()) {
            AdOutcome o = std::move(q.front());
            q.pop_front();
            return o;
        }
    }
    // Read without the lock held. Invalid settings throw from here to whoever asked for the load.
    return AdOutcome::FromSettings();
}

int RecordLoad(AdKind kind, const AdSlot& slot)
{
    std::lock_guard lock(S().mutex);
    // Ids start at 1 and are shared by both ad kinds. A load that will fail, or that has no
    // listener, uses one up too.
    int id = ++S().nextAdId;
    S().loads.push_back({id, kind, slot, engine::Time::frameCount()});
    return id;
}

// Logs a show request, including repeated ones, for which played is false. The last two flags tell
// whether the listeners were set at the moment of the request.
void RecordShow(int id, AdKind kind, bool played, bool interaction, bool download)
{
    std::lock_guard lock(S().mutex);
    S().shows.push_back({id, kind, engine::Time::frameCount(), played, interaction, download});
}

void Deliver(IAppDownloadListener& l, const AdDownloadStep& s)
{
    switch (s.event) {
        case AdDownloadEvent::Idle:
            l.OnIdle();
            break;
        case AdDownloadEvent::Active:
            l.OnDownloadActive(s.totalBytes, s.currBytes, s.fileName, s.appName);
            break;
        case AdDownloadEvent::Paused:
            l.OnDownloadPaused(s.totalBytes, s.currBytes, s.fileName, s.appName);
            break;
        case AdDownloadEvent::Failed:
            l.OnDownloadFailed(s.totalBytes, s.currBytes, s.fileName, s.appName);
            break;
        case AdDownloadEvent::Finished:
            l.OnDownloadFinished(s.totalBytes, s.fileName, s.appName);
            break;
        case AdDownloadEvent::Installed:
            l.OnInstalled(s.fileName, s.appName);
            break;
    }
}

// Shown, bar click, download progress, then at close time the end of the video and the
// close itself, each one answer of its own so that a failing listener loses no other.
template <class Ad, class EndOfVideo>
void ScheduleShow(const std::shared_ptr<Ad>& ad, const AdOutcome& o, EndOfVideo endOfVideo)
{
    // With showFrames 1, closeFrames 300 and two download steps, the ad is shown at frame +1, the
    // steps arrive at +2 and +3, and the end of the video and the close both come at +301.
    const std::int64_t shown = o.showFrames;
    // The callback holds a shared pointer, so the ad lives until its last answer even if the game
    // drops it. The listener is looked up at delivery, so one set or replaced after the show
    // request gets the answers still to come.
    Schedule(shown, [ad] {
        if (ad->interactionListener()) ad->interactionListener()->OnAdShow();
    });
    if (o.barClick)
        Schedule(shown, [ad] {
            if (ad->interactionListener()) ad->interactionListener()->OnAdVideoBarClick();
        });
    for (std::size_t i = 0; i < o.downloads.size(); ++i)
        Schedule(shown + 1 + static_cast<std::int64_t>(i), [ad, step = o.downloads[i]] {
            if (ad->downloadListener()) Deliver(*ad->downloadListener(), step);
        });
    // An ad that stays on screen gets no end of video, and so no reward report either.
    if (o.closeFrames < 0) return;
    const std::int64_t closed = shown + o.closeFrames;
    // Must be scheduled before the close, because both have the same due frame and the earlier one
    // scheduled is delivered first.
    endOfVideo(closed);
    Schedule(closed, [ad] {
        if (ad->interactionListener()) ad->interactionListener()->OnAdClose();
    });
}

}  // namespace

void RewardVideoAd::SetRewardAdInteractionListener(std::shared_ptr<IRewardAdInteractionListener> listener)
{
    interaction_ = std::move(listener);
}

void RewardVideoAd::SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener)
{
    download_ = std::move(listener);
}

void RewardVideoAd::ShowRewardVideoAd()
{
    RecordShow(id_, AdKind::RewardVideo, !shown_, interaction_ != nullptr, download_ != nullptr);
    // An ad plays once. A second show request is logged above but schedules nothing.
    if (shown_) return;
    shown_ = true;
    // Gives the callbacks an owning pointer to this object. self_ is set by LoadVideoAd right
    // after construction.
    auto ad = self_.lock();
    const AdOutcome& o = outcome_;
    // Capturing by reference is fine here, since ScheduleShow calls this lambda before it returns.
    // The callbacks created inside run frames later and therefore copy the values they need.
    ScheduleShow(ad, o, [&](std::int64_t at) {
        if (o.videoError) {
            Schedule(at, [ad] {
                if (ad->interactionListener()) ad->interactionListener()->OnVideoError();
            });
            return;
        }
        Schedule(at, [ad] {
            if (ad->interactionListener()) ad->interactionListener()->OnVideoComplete();
        });
        // Scheduled after the completion and before the close, so that in the same frame the
        // listener gets complete, verify and close in that order.
        Schedule(at, [ad, v = o.rewardVerified, n = o.rewardAmount, name = o.rewardName] {
            if (ad->interactionListener()) ad->interactionListener()->OnRewardVerify(v, n, name);
        });
    });
}

void FullScreenVideoAd::SetFullScreenVideoAdInteractionListener(
    std::shared_ptr<IFullScreenVideoAdInteractionListener> listener)
{
    interaction_ = std::move(listener);
}

void FullScreenVideoAd::SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener)
{
    download_ = std::move(listener);
}

void FullScreenVideoAd::ShowFullScreenVideoAd()
{
    RecordShow(id_, AdKind::FullScreenVideo, !shown_, interaction_ != nullptr, download_ != nullptr);
    if (shown_) return;
    shown_ = true;
    auto ad = self_.lock();
    const AdOutcome& o = outcome_;
    ScheduleShow(ad, o, [&](std::int64_t at) {
        // An error takes precedence over a skip when the outcome has both set.
        Schedule(at, [ad, error = o.videoError, skipped = o.skipped] {
            if (!ad->interactionListener()) return;
            if (error)
                ad->interactionListener()->OnVideoError();
            else if (skipped)
                ad->interactionListener()->OnSkippedVideo();
            else
                ad->interactionListener()->OnVideoComplete();
        });
    });
}

// Shared course of both load methods; the member pointers name the listener's callbacks for the
// given ad kind. Nothing is reported before this returns, since answers go through Schedule.
template <class Ad, class Listener>
void AdNative::LoadVideoAd(AdKind kind, const AdSlot& slot, std::shared_ptr<Listener> listener,
                           void (Listener::*loaded)(std::shared_ptr<Ad>),
                           void (Listener::*expressLoaded)(std::shared_ptr<Ad>), void (Listener::*cached)())
{
    // Taken before the request is logged, so a load that throws because of invalid settings leaves
    // no entry and uses no id.
    AdOutcome o = TakeOutcome(kind);
    const int id = RecordLoad(kind, slot);
    // A request without a listener has still used up its queued outcome and been logged, but no ad
    // is created for it.
    if (!listener) return;
    if (o.load == AdLoadResult::Error) {
        Schedule(o.loadFrames,
                 [listener, code = o.errorCode, message = o.errorMessage] { listener->OnError(code, message); });
        return;
    }
    // Copied out first because o is moved into the ad below, and the ad needs the rest of the
    // outcome when it is shown.
    const std::int64_t loadFrames = o.loadFrames, cacheFrames = o.cacheFrames;
    const bool express = o.load == AdLoadResult::ExpressLoaded;
    std::shared_ptr<Ad> ad(new Ad(id, std::move(o)));
    // Lets the ad hand out shared ownership of itself later. The reference is a weak one, as the
    // ad would otherwise keep itself alive.
    ad->self_ = ad;
    Schedule(loadFrames,
             [listener, ad, express, loaded, expressLoaded] { ((*listener).*(express ? expressLoaded : loaded))(ad); });
    // The cache delay counts from the loaded report: 30 and 30 give loaded at frame +30 and cached
    // at +60. With a cache delay of 0 both fall in one frame, and loaded still comes first because
    // it was scheduled first.
    if (!express && cacheFrames >= 0)
        Schedule(loadFrames + cacheFrames, [listener, cached] { ((*listener).*cached)(); });
}

void AdNative::LoadRewardVideoAd(const AdSlot& slot, std::shared_ptr<IRewardVideoAdListener> listener)
{
    LoadVideoAd<RewardVideoAd>(
        AdKind::RewardVideo, slot, std::move(listener), &IRewardVideoAdListener::OnRewardVideoAdLoad,
        &IRewardVideoAdListener::OnExpressRewardVideoAdLoad, &IRewardVideoAdListener::OnRewardVideoCached);
}

void AdNative::LoadFullScreenVideoAd(const AdSlot& slot, std::shared_ptr<IFullScreenVideoAdListener> listener)
{
    LoadVideoAd<FullScreenVideoAd>(AdKind::FullScreenVideo, slot, std::move(listener),
                                   &IFullScreenVideoAdListener::OnFullScreenVideoAdLoad,
                                   &IFullScreenVideoAdListener::OnExpressFullScreenVideoAdLoad,
                                   &IFullScreenVideoAdListener::OnFullScreenVideoCached);
}

std::shared_ptr<AdNative> AdManager::CreateAdNative()
{
    {
        std::lock_guard lock(S().mutex);
        ++S().loaderCreations;
    }
    return std::shared_ptr<AdNative>(new AdNative);
}

void AdManager::RequestPermissionIfNecessary()
{
    // Only counts the request; no permission is asked for and no listener is called.
    std::lock_guard lock(S().mutex);
    ++S().permissionRequests;
}

// Applies to the next load of this kind that finds it at the front of the queue. Ads already
// loaded keep the outcome they were created with.
void AdSdk::QueueOutcome(AdKind kind, AdOutcome outcome)
{
    std::lock_guard lock(S().mutex);
    S().queued[static_cast<int>(kind)].push_back(std::move(outcome));
}

std::vector<AdSdk::LoadRequest> AdSdk::LoadRequests()
{
    // Returns a copy made under the lock, so the result does not change as further requests are
    // logged.
    std::lock_guard lock(S().mutex);
    return S().loads;
}

std::vector<AdSdk::ShowRequest> AdSdk::ShowRequests()
{
    std::lock_guard lock(S().mutex);
    return S().shows;
}

int AdSdk::LoaderCreations()
{
    std::lock_guard lock(S().mutex);
    return S().loaderCreations;
}

int AdSdk::PermissionRequests()
{
    std::lock_guard lock(S().mutex);
    return S().permissionRequests;
}

std::size_t AdSdk::PendingCallbacks()
{
    std::lock_guard lock(S().mutex);
    // The pump removes due callbacks before running them, so a listener that asks from inside a
    // callback does not see the batch being delivered in this count.
    return S().pending.size();
}

}  // namespace sdk
