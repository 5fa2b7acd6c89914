/*
 * Steps the engine world by hand and turns SDK callbacks into strings that a test can compare with
 * an expected list. A test makes a Journal, gives the SDK recorders that refer to it, and steps
 * frames; the callbacks then append their lines in order of arrival. Load, play and download
 * recorders can share one Journal, which yields a single order across all of them. They hold it by
 * reference, so the Journal must outlive them.
 */
#pragma once
// Helpers shared by the advertising tests: frames, and listeners that write every SDK
// callback to a journal with the frame it arrived in.
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "sdk/ads/AdSdk.h"

namespace adstest {

// Every step advances the world by a fixed 1/60 s, so results depend on the frame count and not on
// real time. Zero or a negative count steps nothing.
inline void Frames(int n)
{
    for (int i = 0; i < n; ++i) engine::World::Instance().Step(1.0f / 60);
}

struct Journal {
    std::vector<std::string> entries;
    // Frames are written relative to the frame the journal was made in.
    std::int64_t base = engine::Time::frameCount();
    // Taken from the thread that constructs the Journal, so make it on the thread where callbacks
    // are expected.
    std::thread::id mainThread = std::this_thread::get_id();
    // Latches: one call from another thread sets it, and later calls on the right thread do not
    // clear it. The entry is still written, so a test has to check this flag separately.
    bool offMainThread = false;
    void Note(const std::string& what)
    {
        if (std::this_thread::get_id() != mainThread) offMainThread = true;
        // A journal made in frame 100 that hears "loaded" in frame 103 stores "3 loaded".
        entries.push_back(std::to_string(engine::Time::frameCount() - base) + " " + what);
    }
};

struct RewardLoadRecorder : sdk::IRewardVideoAdListener {
    Journal& j;
    // Shares ownership of the loaded ad, so a test can still show it after the callback has
    // returned. Stays null after an error or an express load, which are only journalled.
    std::shared_ptr<sdk::RewardVideoAd> ad;
    explicit RewardLoadRecorder(Journal& journal) : j(journal) {}
    void OnError(int code, const std::string& message) override
    {
        j.Note("error " + std::to_string(code) + " " + message);
    }
    void OnRewardVideoAdLoad(std::shared_ptr<sdk::RewardVideoAd> a) override
    {
        ad = a;
        j.Note("loaded");
    }
    void OnExpressRewardVideoAdLoad(std::shared_ptr<sdk::RewardVideoAd> a) override { j.Note("express"); }
    void OnRewardVideoCached() override { j.Note("cached"); }
};

struct FullLoadRecorder : sdk::IFullScreenVideoAdListener {
    Journal& j;
    std::shared_ptr<sdk::FullScreenVideoAd> ad;
    explicit FullLoadRecorder(Journal& journal) : j(journal) {}
    void OnError(int code, const std::string& message) override
    {
        j.Note("error " + std::to_string(code) + " " + message);
    }
    void OnFullScreenVideoAdLoad(std::shared_ptr<sdk::FullScreenVideoAd> a) override
    {
        ad = a;
        j.Note("loaded");
    }
    void OnExpressFullScreenVideoAdLoad(std::shared_ptr<sdk::FullScreenVideoAd> a) override { j.Note("express"); }
    void OnFullScreenVideoCached() override { j.Note("cached"); }
};

struct RewardPlayRecorder : sdk::IRewardAdInteractionListener {
    Journal& j;
    explicit RewardPlayRecorder(Journal& journal) : j(journal) {}
    void OnAdShow() override { j.Note("show"); }
    void OnAdVideoBarClick() override { j.Note("bar"); }
    void OnAdClose() override { j.Note("close"); }
    void OnVideoComplete() override { j.Note("complete"); }
    void OnVideoError() override { j.Note("video-error"); }
    void OnRewardVerify(bool v, int n, const std::string& name) override
    {
        // The std::string is needed because two character pointers cannot be added. A verified
        // reward of 1 coin reads "verify 1 1 coin" after the frame number.
        j.Note("verify " + std::string(v ? "1 " : "0 ") + std::to_string(n) + " " + name);
    }
};

struct FullPlayRecorder : sdk::IFullScreenVideoAdInteractionListener {
    Journal& j;
    explicit FullPlayRecorder(Journal& journal) : j(journal) {}
    void OnAdShow() override { j.Note("show"); }
    void OnAdVideoBarClick() override { j.Note("bar"); }
    void OnAdClose() override { j.Note("close"); }
    void OnVideoComplete() override { j.Note("complete"); }
    void OnVideoError() override { j.Note("video-error"); }
    void OnSkippedVideo() override { j.Note("skipped"); }
};

struct DownloadRecorder : sdk::IAppDownloadListener {
    Journal& j;
    explicit DownloadRecorder(Journal& journal) : j(journal) {}
    void OnIdle() override { j.Note("idle"); }
    void OnDownloadActive(std::int64_t total, std::int64_t curr, const std::string& file,
                          const std::string& app) override
    {
        // Current comes before total here, the reverse of the parameter order: total 1000 and curr
        // 10 give "active 10/1000".
        j.Note("active " + std::to_string(curr) + "/" + std::to_string(total) + " " + file + " " + app);
    }
    void OnDownloadPaused(std::int64_t total, std::int64_t curr, const std::string&, const std::string&) override
    {
        j.Note("paused " + std::to_string(curr) + "/" + std::to_string(total));
    }
    void OnDownloadFailed(std::int64_t total, std::int64_t curr, const std::string&, const std::string&) override
    {
        j.Note("failed " + std::to_string(curr) + "/" + std::to_string(total));
    }
    void OnDownloadFinished(std::int64_t total, const std::string& file, const std::string&) override
    {
        j.Note("finished " + std::to_string(total) + " " + file);
    }
    void OnInstalled(const std::string& file, const std::string& app) override { j.Note("installed " + app); }
};

// An outcome that takes the given frames for each step.
inline sdk::AdOutcome Timed(int load, int cache, int show, int close)
{
    // The counts add up, each step starting from the one before: Timed(2, 3, 1, 2) is cached 5
    // frames after the load request and, if shown at once, closes 3 frames later. A cache count of
    // 0 reports the ad cached in the frame it loads.
    sdk::AdOutcome o;
    o.loadFrames = load;
    o.cacheFrames = cache;
    o.showFrames = show;
    o.closeFrames = close;
    return o;
}

}  // namespace adstest
