#pragma once
// What the advertising SDK stand-in answers to one load request and to the show of the ad
// it loaded. Tests queue outcomes per request; otherwise the player's settings decide.
#include <cstdint>
#include <string>
#include <vector>

namespace sdk {

enum class AdKind { RewardVideo, FullScreenVideo };

enum class AdLoadResult {
    Loaded,         // loaded, then cached
    ExpressLoaded,  // only the express form is reported (never cached)
    Error,          // load error with code and message
};

enum class AdDownloadEvent { Idle, Active, Paused, Failed, Finished, Installed };

struct AdDownloadStep {
    AdDownloadEvent event = AdDownloadEvent::Idle;
    std::int64_t totalBytes = 0;
    std::int64_t currBytes = 0;
    std::string fileName;
    std::string appName;
};

// Delays are in frames; a delay of 0 still answers from the frame loop, never from
// inside the call.
struct AdOutcome {
    AdLoadResult load = AdLoadResult::Loaded;
    int errorCode = 0;
    std::string errorMessage;
    int loadFrames = 1;   // request to the loaded (or error) report
    int cacheFrames = 1;  // loaded to cached; -1: never cached
    int showFrames = 1;   // show request to shown
    int closeFrames = 1;  // shown to closed; -1: stays on screen
    bool barClick = false;
    bool videoError = false;  // the video fails instead of completing
    bool skipped = false;     // full-screen video: skipped instead of completed
    bool rewardVerified = true;
    int rewardAmount = 1;
    std::string rewardName = "coin";
    std::vector<AdDownloadStep> downloads;  // one a frame after shown

    static AdOutcome LoadError(int code, std::string message);

    // Registers the settings' defaults (idempotent).
    static void RegisterDefaults();
    // The outcome the settings describe. Throws ArgumentException naming the key of a
    // value of the wrong type or out of range.
    static AdOutcome FromSettings();
};

const char* AdKindName(AdKind kind);
// "idle", "active", "paused", "failed", "finished", "installed"; false for another name.
bool ParseAdDownloadEvent(const std::string& name, AdDownloadEvent& out);

}  // namespace sdk
