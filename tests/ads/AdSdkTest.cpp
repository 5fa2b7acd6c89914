/*
 * Exercises reward and full-screen video ads by queueing an outcome, making a request, advancing
 * the frame loop and comparing a journal of what arrived. A journal entry starts with the frame it
 * came in, counted from the journal's creation. Timed takes four delays in frames: request to
 * loaded, loaded to cached, show call to shown, and shown to closed. An outcome has to be queued
 * for its ad kind before the load that is to use it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Support.h"
#include "engine/core/Entity.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/io/Config.h"

using namespace sdk;
using adstest::Frames;
using adstest::Journal;
using adstest::Timed;
using Entries = std::vector<std::string>;

namespace {

// Sets the code id alone; the user id stays unset, which the first test checks on the recorded
// request.
AdSlot Slot(const std::string& code) { return AdSlot::Builder().SetCodeId(code).Build(); }

}  // namespace

// Loads answer from the frame loop after their delays, never inside the call, and are
// recorded with the slot they asked for.
TEST(AdSdkStandIn, LoadAnswersFromTheFrameLoopAfterItsDelays)
{
    // Moves the SDK's frame count away from the journal's, so that the two can be told apart
    // below.
    Frames(3);
    Journal j;
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(2, 3, 1, 1));
    AdSdk::QueueOutcome(AdKind::FullScreenVideo, Timed(1, 0, 1, 1));
    auto native = AdManager::CreateAdNative();
    auto reward = std::make_shared<adstest::RewardLoadRecorder>(j);
    auto full = std::make_shared<adstest::FullLoadRecorder>(j);
    native->LoadRewardVideoAd(AdSlot::Builder().SetCodeId("945000001").SetUserID("u").Build(), reward);
    native->LoadFullScreenVideoAd(Slot("945000002"), full);
    // Nothing may arrive inside the load calls themselves, before a frame has run.
    EXPECT_TRUE(j.entries.empty());
    Frames(6);
    // The full-screen ad is loaded and cached in the same pass.
    EXPECT_EQ(j.entries, (Entries{"1 loaded", "1 cached", "2 loaded", "5 cached"}));
    ASSERT_TRUE(reward->ad && full->ad);
    EXPECT_NE(reward->ad->id(), full->ad->id());

    auto loads = AdSdk::LoadRequests();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].kind, AdKind::RewardVideo);
    EXPECT_EQ(loads[0].slot.codeId, "945000001");
    EXPECT_EQ(loads[0].slot.userId, "u");
    // The request carries the SDK's own count, 3 after the opening Frames call, while the journal
    // made at that moment starts from 0.
    EXPECT_EQ(loads[0].frame, 3);
    EXPECT_EQ(loads[0].adId, reward->ad->id());
    EXPECT_EQ(loads[1].kind, AdKind::FullScreenVideo);
    EXPECT_FALSE(loads[1].slot.userId.has_value());
    EXPECT_EQ(AdSdk::LoaderCreations(), 1);
    EXPECT_EQ(AdSdk::PendingCallbacks(), 0u);
}

// Load errors, express-only loads and ads that never report cached.
TEST(AdSdkStandIn, LoadOutcomes)
{
    struct Case {
        AdOutcome outcome;
        Entries reward;
    };
    // The express case has a cache delay of 1 like an ordinary ad, yet only the express report is
    // expected.
    AdOutcome express = Timed(1, 1, 1, 1);
    express.load = AdLoadResult::ExpressLoaded;
    const Case cases[] = {
        {AdOutcome::LoadError(40018, "slot not found"), {"1 error 40018 slot not found"}},
        {express, {"1 express"}},
        {Timed(1, -1, 1, 1), {"1 loaded"}},
    };
    auto native = AdManager::CreateAdNative();
    for (const auto& c : cases) {
        Journal j;
        AdSdk::QueueOutcome(AdKind::RewardVideo, c.outcome);
        AdSdk::QueueOutcome(AdKind::FullScreenVideo, c.outcome);
        native->LoadRewardVideoAd(Slot("r"), std::make_shared<adstest::RewardLoadRecorder>(j));
        // Each kind writes to its own journal, so entries of the two loads in the same frame
        // cannot interleave. Both are held to the same expected list.
        Journal fj;
        native->LoadFullScreenVideoAd(Slot("f"), std::make_shared<adstest::FullLoadRecorder>(fj));
        Frames(5);
        EXPECT_EQ(j.entries, c.reward);
        EXPECT_EQ(fj.entries, c.reward);
    }
}

// A shown reward ad: shown and bar click, one download event a frame, then at close time
// the end of the video, the reward verification and the close. A second show is recorded
// and plays nothing.
TEST(AdSdkStandIn, RewardShowTimeline)
{
    Journal j;
    // Loaded at frame 1 and shown at once, the ad appears at 1 + 2 = 3 and closes at 3 + 4 = 7.
    AdOutcome o = Timed(1, 0, 2, 4);
    o.barClick = true;
    o.rewardAmount = 5;
    o.rewardName = "gold";
    // The events go out one a frame from the frame after the show, 4 to 7. The last shares frame 7
    // with the close and is expected ahead of it.
    o.downloads = {{AdDownloadEvent::Idle},
                   {AdDownloadEvent::Active, 100, 40, "a.apk", "A"},
                   {AdDownloadEvent::Finished, 100, 100, "a.apk", "A"},
                   {AdDownloadEvent::Installed, 100, 100, "a.apk", "A"}};
    AdSdk::QueueOutcome(AdKind::RewardVideo, o);
    auto load = std::make_shared<adstest::RewardLoadRecorder>(j);
    AdManager::CreateAdNative()->LoadRewardVideoAd(Slot("r"), load);
    Frames(1);
    ASSERT_TRUE(load->ad);
    load->ad->SetRewardAdInteractionListener(std::make_shared<adstest::RewardPlayRecorder>(j));
    load->ad->SetDownloadListener(std::make_shared<adstest::DownloadRecorder>(j));
    // Drops the loaded and cached entries, leaving the timeline of the show alone.
    j.entries.clear();
    load->ad->ShowRewardVideoAd();
    // Called before any frame has run, so the first show is still waiting to appear when the
    // second is refused.
    load->ad->ShowRewardVideoAd();
    Frames(8);
    EXPECT_EQ(j.entries, (Entries{"3 show", "3 bar", "4 idle", "5 active 40/100 a.apk A", "6 finished 100 a.apk",
                                  "7 installed A", "7 complete", "7 verify 1 5 gold", "7 close"}));
    auto shows = AdSdk::ShowRequests();
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_TRUE(shows[0].played && shows[0].hadInteractionListener && shows[0].hadDownloadListener);
    EXPECT_FALSE(shows[1].played);
    EXPECT_EQ(shows[0].adId, load->ad->id());
}

// How a video ends, per kind; an ad that stays on screen never ends.
TEST(AdSdkStandIn, VideoEndings)
{
    struct Case {
        bool reward;
        bool videoError;
        bool skipped;
        int close;
        Entries expected;
    };
    // A skipped reward video still completes and is verified, whereas a skipped full-screen one
    // reports the skip in place of completion. A video error closes either kind without
    // completion, and without verification for a reward. A close delay of -1 means the ad never
    // closes.
    const Case cases[] = {
        {true, true, false, 1, {"show", "video-error", "close"}},
        {true, false, true, 1, {"show", "complete", "verify 1 1 coin", "close"}},
        {true, false, false, -1, {"show"}},
        {false, false, false, 1, {"show", "complete", "close"}},
        {false, false, true, 1, {"show", "skipped", "close"}},
        {false, true, false, 1, {"show", "video-error", "close"}},
        {false, false, false, -1, {"show"}},
    };
    auto native = AdManager::CreateAdNative();
    for (const auto& c : cases) {
        Journal j;
        AdOutcome o = Timed(1, 0, 1, c.close);
        o.videoError = c.videoError;
        o.skipped = c.skipped;
        if (c.reward) {
            AdSdk::QueueOutcome(AdKind::RewardVideo, o);
            auto load = std::make_shared<adstest::RewardLoadRecorder>(j);
            native->LoadRewardVideoAd(Slot("r"), load);
            Frames(1);
            // The load delay is 1, so the single frame above has delivered the ad and load->ad is
            // set.
            load->ad->SetRewardAdInteractionListener(std::make_shared<adstest::RewardPlayRecorder>(j));
            load->ad->ShowRewardVideoAd();
        } else {
            AdSdk::QueueOutcome(AdKind::FullScreenVideo, o);
            auto load = std::make_shared<adstest::FullLoadRecorder>(j);
            native->LoadFullScreenVideoAd(Slot("f"), load);
            Frames(1);
            load->ad->SetFullScreenVideoAdInteractionListener(std::make_shared<adstest::FullPlayRecorder>(j));
            load->ad->ShowFullScreenVideoAd();
        }
        Frames(5);
        Entries got;
        for (auto& e : j.entries) {
            // Cuts off the frame number, so "2 verify 1 1 coin" becomes "verify 1 1 coin"; only
            // the order of events is compared here.
            std::string what = e.substr(e.find(' ') + 1);
            // The load recorder shares this journal, so its reports are filtered out.
            if (what != "loaded" && what != "cached") got.push_back(what);
        }
        EXPECT_EQ(got, c.expected) << "reward " << c.reward << " error " << c.videoError << " skipped " << c.skipped;
    }
    // Holds for the ads that never close as well: they leave no callback scheduled.
    EXPECT_EQ(AdSdk::PendingCallbacks(), 0u);
}

// A request made off the main thread is still answered on it, from the frame loop.
TEST(AdSdkStandIn, AnswersArriveOnTheMainThread)
{
    Journal j;
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 1, 1, 1));
    auto native = AdManager::CreateAdNative();
    auto load = std::make_shared<adstest::RewardLoadRecorder>(j);
    // Joining before the first frame fixes the timing: the request is in place when frame 1 runs,
    // and the other thread has ended before any answer is delivered.
    std::thread([&] { native->LoadRewardVideoAd(Slot("r"), load); }).join();
    Frames(3);
    EXPECT_EQ(j.entries, (Entries{"1 loaded", "2 cached"}));
    EXPECT_FALSE(j.offMainThread);
}

// A listener that throws loses only its own callback; a chain of zero-frame delays
// started by a delivery waits for the next frame instead of holding this one.
TEST(AdSdkStandIn, DeliveriesAreGuardedAndBoundedPerFrame)
{
    // Capture starts before the load, as the exception thrown by the listener can only be seen
    // through the log.
    auto log = engine::Log::Capture();
    struct Throwing : adstest::RewardLoadRecorder {
        using RewardLoadRecorder::RewardLoadRecorder;
        void OnRewardVideoAdLoad(std::shared_ptr<RewardVideoAd>) override
        {
            // Throws without recording, so "1 loaded" is absent from the journal; the cached
            // report due in the same frame must still come through.
            throw std::runtime_error("listener broke");
        }
    };
    Journal j;
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(1, 0, 1, 1));
    auto native = AdManager::CreateAdNative();
    native->LoadRewardVideoAd(Slot("r"), std::make_shared<Throwing>(j));
    Frames(1);
    EXPECT_EQ(j.entries, (Entries{"1 cached"}));
    EXPECT_TRUE(log->Contains("listener broke"));

    // Each cached report loads again with no delay at all, up to ten times.
    struct Reloading : adstest::RewardLoadRecorder {
        std::shared_ptr<AdNative> native;
        int left;
        Reloading(Journal& j, std::shared_ptr<AdNative> n, int left)
            : RewardLoadRecorder(j), native(std::move(n)), left(left)
        {
        }
        void OnRewardVideoCached() override
        {
            RewardLoadRecorder::OnRewardVideoCached();
            if (left == 0) return;
            // Every load needs its own queued outcome; without one, the settings would decide the
            // delays instead of zero.
            AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(0, 0, 0, 0));
            native->LoadRewardVideoAd(Slot("again"), std::make_shared<Reloading>(j, native, left - 1));
        }
    };
    j.entries.clear();
    AdSdk::QueueOutcome(AdKind::RewardVideo, Timed(0, 0, 0, 0));
    native->LoadRewardVideoAd(Slot("first"), std::make_shared<Reloading>(j, native, 10));
    Frames(3);
    // One frame has already passed, so the first zero-delay load answers at frame 2. Each reload
    // made from the cached report waits for the next frame, which gives one pair of entries a
    // frame.
    EXPECT_EQ(j.entries, (Entries{"2 loaded", "2 cached", "3 loaded", "3 cached", "4 loaded", "4 cached"}));
    Frames(10);
    // The first load and ten reloads make 11 pairs, or 22 entries, the last pair arriving at frame
    // 12.
    EXPECT_EQ(j.entries.size(), 22u);
    EXPECT_EQ(AdSdk::PendingCallbacks(), 0u);
}

// Without a queued outcome a request answers as the settings say; a bad value is
// refused with an error naming its key.
TEST(AdSdkStandIn, SettingsDecideTheOutcome)
{
    auto& config = engine::Config::Instance();
    // Supplies the default values that the following checks read back.
    AdOutcome::RegisterDefaults();
    AdOutcome d = AdOutcome::FromSettings();
    EXPECT_EQ(d.load, AdLoadResult::Loaded);
    EXPECT_EQ(d.loadFrames, 30);
    EXPECT_EQ(d.cacheFrames, 30);
    EXPECT_EQ(d.closeFrames, 300);
    EXPECT_TRUE(d.downloads.empty());

    config.Set("ads_load", "error");
    config.Set("ads_error_code", 40006);
    config.Set("ads_error_message", "code id invalid");
    // The load delay applies to errors too, so the answer is expected at frame 2.
    config.Set("ads_load_frames", 2);
    Journal j;
    auto native = AdManager::CreateAdNative();
    native->LoadFullScreenVideoAd(Slot("f"), std::make_shared<adstest::FullLoadRecorder>(j));
    Frames(2);
    EXPECT_EQ(j.entries, (Entries{"2 error 40006 code id invalid"}));

    config.Set("ads_load", "loaded");
    config.Set("ads_downloads", {"active", "paused", "active", "failed", "finished", "installed"});
    config.Set("ads_skip", true);
    AdOutcome s = AdOutcome::FromSettings();
    EXPECT_TRUE(s.skipped);
    ASSERT_EQ(s.downloads.size(), 6u);
    EXPECT_EQ(s.downloads[1].event, AdDownloadEvent::Paused);
    // Two "active" events in one list show progress: the later one reports more bytes. The
    // finished event below has its total reached.
    EXPECT_LT(s.downloads[0].currBytes, s.downloads[2].currBytes);
    EXPECT_EQ(s.downloads[4].currBytes, s.downloads[4].totalBytes);

    // Puts the valid values back, so that each row below fails on its own key alone.
    config.Set("ads_skip", false);
    config.Set("ads_downloads", nlohmann::json::array());
    struct Bad {
        std::string key;
        nlohmann::json value;
        nlohmann::json good;
    };
    // Rows cover unknown words, wrong types, fractions and numbers out of range. 2'000'000'000
    // fits a 32-bit int, so its refusal takes a limit on the setting itself, while 1LL << 40 does
    // not fit one. In an outcome -1 stands for an ad that never reports cached; the cache row uses
    // -2.
    const Bad bad[] = {
        {"ads_load", "maybe", "loaded"},
        {"ads_load", 1, "loaded"},
        {"ads_load_frames", -1, 30},
        {"ads_cache_frames", -2, 30},
        {"ads_close_frames", 2'000'000'000LL, 300},
        {"ads_close_frames", 2.5, 300},
        {"ads_error_code", 1LL << 40, 20001},
        {"ads_downloads", {"exploded"}, nlohmann::json::array()},
        {"ads_downloads", "idle", nlohmann::json::array()},
        {"ads_skip", "yes", false},
    };
    for (auto& b : bad) {
        config.Set(b.key, b.value);
        try {
            AdOutcome::FromSettings();
            ADD_FAILURE() << b.key << " accepted " << b.value.dump();
        } catch (const engine::ArgumentException& e) {
            // The quotes belong to the search: without them, a message about ads_load_frames would
            // also satisfy the check for ads_load.
            EXPECT_NE(std::string(e.what()).find("'" + b.key + "'"), std::string::npos) << e.what();
        }
        // Restored before the next row, since FromSettings reads the settings together and a
        // leftover bad value could be the one reported.
        config.Set(b.key, b.good);
    }
    // Confirms that the restored values are accepted, so the refusals above came from the bad
    // values.
    EXPECT_NO_THROW(AdOutcome::FromSettings());
}
