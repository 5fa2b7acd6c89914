#pragma once
// Stand-in for the game-analytics SDK. It does no network traffic; it records every
// call so the player's report and the tests can read what the game asked of it.
#include <mutex>
#include <string>
#include <vector>

namespace sdk {

class GameAnalytics {
public:
    struct StartCall {
        std::string appId;
        std::string channel;
    };

    static void Start(const std::string& appId, const std::string& channel);
    static bool IsStarted();
    static std::vector<StartCall> StartCalls();
};

}  // namespace sdk
