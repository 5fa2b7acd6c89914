#include "sdk/GameAnalytics.h"

namespace sdk {

namespace {
struct State {
    std::mutex mutex;
    std::vector<GameAnalytics::StartCall> starts;
};
State& S()
{
    static State* s = new State;
    return *s;
}
}  // namespace

void GameAnalytics::Start(const std::string& appId, const std::string& channel)
{
    std::lock_guard lock(S().mutex);
    S().starts.push_back({appId, channel});
}

bool GameAnalytics::IsStarted()
{
    std::lock_guard lock(S().mutex);
    return !S().starts.empty();
}

std::vector<GameAnalytics::StartCall> GameAnalytics::StartCalls()
{
    std::lock_guard lock(S().mutex);
    return S().starts;
}

}  // namespace sdk
