/*
 * Keeps two process-wide logs behind one mutex: the start calls with their arguments, and the
 * other calls as text. Most public methods format their arguments and hand the text to Record,
 * which takes the lock and appends. The query methods return copies made under the lock, so a
 * caller can go through them while new calls arrive. Start writes to its own list and never to the
 * text log.
 */
#include "sdk/GameAnalytics.h"

#include <cstdio>

#include "engine/Config.h"

namespace sdk {

namespace {
// State shared by the static methods. Both lists only grow, so their order is the order in which
// callers got the lock.
struct State {
    std::mutex mutex;
    std::vector<GameAnalytics::StartCall> starts;
    std::vector<std::string> calls;
};
State& S()
{
    // Created on first use and never deleted, so a call made while other static objects are being
    // destroyed at exit still finds a live mutex and lists.
    static State* s = new State;
    return *s;
}
std::string Number(double v)
{
    // Nine significant digits without trailing zeros: 39.9 becomes "39.9", where std::to_string
    // would give "39.900000". The longest result, with sign and exponent, fits well within 64
    // characters.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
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

void GameAnalytics::Record(std::string call)
{
    // The mutex is not recursive, so a method that calls Record must not already hold it.
    std::lock_guard lock(S().mutex);
    S().calls.push_back(std::move(call));
}

std::vector<std::string> GameAnalytics::Calls()
{
    std::lock_guard lock(S().mutex);
    return S().calls;
}

std::shared_ptr<GameAnalytics::Profile> GameAnalytics::SetProfile(const std::string& profileId)
{
    Record("SetProfile(" + profileId + ")");
    // The profile is not kept here. The caller owns it, and two calls with the same id give two
    // objects that share no values.
    return std::make_shared<Profile>(profileId);
}

void GameAnalytics::OnEnd() { Record("OnEnd()"); }
void GameAnalytics::OnKill() { Record("OnKill()"); }

// The stand-in has no device of its own: it answers with the installation's device id.
std::string GameAnalytics::GetDeviceId()
{
    Record("GetDeviceId()");
    auto& config = engine::Config::Instance();
    return config.Has("device_id") ? config.GetString("device_id") : std::string();
}

std::string GameAnalytics::GetAdvertisingId()
{
    Record("GetAdvertisingId()");
    return "00000000-0000-0000-0000-000000000000";
}

void GameAnalytics::SetVerboseLogDisabled() { Record("SetVerboseLogDisabled()"); }
void GameAnalytics::EnableBackgroundSessionContinuing() { Record("EnableBackgroundSessionContinuing()"); }
void GameAnalytics::SetLocation(double latitude, double longitude)
{
    Record("SetLocation(" + Number(latitude) + ", " + Number(longitude) + ")");
}

void GameAnalytics::Profile::SetProfileName(const std::string& n)
{
    name = n;
    Record("Profile.SetProfileName(" + n + ")");
}
void GameAnalytics::Profile::SetAccountType(AccountType type)
{
    accountType = type;
    // Enums are logged by their integer value, so a type with the value 6 is recorded as
    // "Profile.SetAccountType(6)".
    Record("Profile.SetAccountType(" + std::to_string(static_cast<int>(type)) + ")");
}
void GameAnalytics::Profile::SetLevel(int l)
{
    level = l;
    Record("Profile.SetLevel(" + std::to_string(l) + ")");
}
void GameAnalytics::Profile::SetAge(int a)
{
    age = a;
    Record("Profile.SetAge(" + std::to_string(a) + ")");
}
void GameAnalytics::Profile::SetGender(Gender g)
{
    gender = g;
    Record("Profile.SetGender(" + std::to_string(static_cast<int>(g)) + ")");
}
void GameAnalytics::Profile::SetGameServer(const std::string& s)
{
    gameServer = s;
    Record("Profile.SetGameServer(" + s + ")");
}

}  // namespace sdk
