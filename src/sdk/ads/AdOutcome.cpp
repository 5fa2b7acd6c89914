/*
 * Builds the scripted answer to an ad request, either as a load error made in code or from the
 * "ads_" settings. FromSettings registers the defaults first, then reads and checks the values one
 * by one, and last expands the list of download names into steps with byte counts. A bad value
 * throws before an outcome is returned, so callers never see a half-filled one.
 */
#include "sdk/ads/AdOutcome.h"

#include <algorithm>
#include <cstdint>

#include "engine/io/Config.h"
#include "engine/core/Errors.h"

namespace sdk {

namespace {

// Small enough that a checked frame count fits in an int.
constexpr long long kMaxFrames = 1'000'000'000;

// The caller sets the lower bound: 0 for a delay that must happen, or -1 where that value means
// never. The check is made on the wide value, before the cast could change it.
int Frames(const engine::Config& config, const std::string& key, long long lowest)
{
    long long v = config.GetInt(key);
    if (v < lowest || v > kMaxFrames) throw engine::ArgumentException("The setting '" + key + "' is out of range");
    return static_cast<int>(v);
}

// Accepts the whole 32-bit range, negative values included, because error codes and reward amounts
// have no narrower limit here.
int SmallInt(const engine::Config& config, const std::string& key)
{
    long long v = config.GetInt(key);
    if (v < INT32_MIN || v > INT32_MAX) throw engine::ArgumentException("The setting '" + key + "' is out of range");
    return static_cast<int>(v);
}

struct DownloadName {
    const char* name;
    AdDownloadEvent event;
};
constexpr DownloadName kDownloadNames[] = {
    {"idle", AdDownloadEvent::Idle},         {"active", AdDownloadEvent::Active},
    {"paused", AdDownloadEvent::Paused},     {"failed", AdDownloadEvent::Failed},
    {"finished", AdDownloadEvent::Finished}, {"installed", AdDownloadEvent::Installed},
};

}  // namespace

const char* AdKindName(AdKind kind) { return kind == AdKind::RewardVideo ? "reward" : "fullscreen"; }

// The match is exact and case-sensitive, so "Idle" is not accepted. On false, out keeps its
// earlier value.
bool ParseAdDownloadEvent(const std::string& name, AdDownloadEvent& out)
{
    for (auto& d : kDownloadNames)
        if (name == d.name) {
            out = d.event;
            return true;
        }
    return false;
}

// Fields other than the error ones keep the struct's defaults, so the error is reported one frame
// after the request.
AdOutcome AdOutcome::LoadError(int code, std::string message)
{
    AdOutcome o;
    o.load = AdLoadResult::Error;
    o.errorCode = code;
    o.errorMessage = std::move(message);
    return o;
}

void AdOutcome::RegisterDefaults()
{
    // The download default must be an explicit empty array: a default-constructed JSON value is
    // null and would fail the list check in FromSettings.
    engine::Config::Instance().AddDefaults({
        {"ads_load", "loaded"},
        {"ads_error_code", 20001},
        {"ads_error_message", "no ad to show"},
        {"ads_load_frames", 30},
        {"ads_cache_frames", 30},
        {"ads_close_frames", 300},
        {"ads_reward_verified", true},
        {"ads_reward_amount", 1},
        {"ads_reward_name", "coin"},
        {"ads_skip", false},
        {"ads_downloads", nlohmann::json::array()},
    });
}

AdOutcome AdOutcome::FromSettings()
{
    // Makes sure the keys read below have a value even if nobody registered the defaults
    // beforehand.
    RegisterDefaults();
    auto& config = engine::Config::Instance();
    // showFrames, barClick and videoError have no setting, so they keep the struct's defaults:
    // shown after one frame, no click and no video error.
    AdOutcome o;
    std::string load = config.GetString("ads_load");
    if (load == "loaded")
        o.load = AdLoadResult::Loaded;
    else if (load == "express")
        o.load = AdLoadResult::ExpressLoaded;
    else if (load == "error")
        o.load = AdLoadResult::Error;
    else
        throw engine::ArgumentException("The setting 'ads_load' names no known outcome");
    o.errorCode = SmallInt(config, "ads_error_code");
    o.errorMessage = config.GetString("ads_error_message");
    o.loadFrames = Frames(config, "ads_load_frames", 0);
    // Here -1 means the ad is never reported as cached, and in the next line that it never closes.
    o.cacheFrames = Frames(config, "ads_cache_frames", -1);
    o.closeFrames = Frames(config, "ads_close_frames", -1);
    o.rewardVerified = config.GetBool("ads_reward_verified");
    o.rewardAmount = SmallInt(config, "ads_reward_amount");
    o.rewardName = config.GetString("ads_reward_name");
    o.skipped = config.GetBool("ads_skip");

    nlohmann::json downloads = config.Get("ads_downloads");
    if (!downloads.is_array()) throw engine::ArgumentException("The setting 'ads_downloads' must be a list");
    constexpr std::int64_t kApkBytes = 24 * 1024 * 1024;
    // Bytes downloaded so far, carried from one step to the next, so that steps which do not
    // advance the download repeat the last count.
    std::int64_t done = 0;
    for (auto& item : downloads) {
        AdDownloadStep step;
        // The type is tested first because get<std::string>() throws the JSON library's own
        // exception for a value that is not a string.
        if (!item.is_string() || !ParseAdDownloadEvent(item.get<std::string>(), step.event))
            throw engine::ArgumentException("The setting 'ads_downloads' names no known download event");
        // Each "active" adds a quarter of the 24 MiB, capped at the total. For example "active",
        // "active", "paused", "finished" gives 6, 12, 12 and 24 MiB, and a fifth "active" stays at
        // 24.
        if (step.event == AdDownloadEvent::Active) done = std::min(kApkBytes, done + kApkBytes / 4);
        if (step.event == AdDownloadEvent::Finished) done = kApkBytes;
        step.totalBytes = kApkBytes;
        step.currBytes = done;
        step.fileName = "demo-truck-partner.apk";
        step.appName = "Demo Partner";
        o.downloads.push_back(std::move(step));
    }
    return o;
}

}  // namespace sdk
