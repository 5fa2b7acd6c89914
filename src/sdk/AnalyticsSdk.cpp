/*
 * Keeps analytics calls in memory instead of sending them anywhere. Start calls go into one list,
 * and the other actions are written as text into a second through Record. Both lists belong to the
 * current engine context and share one mutex, and readers get copies.
 */
#include "sdk/AnalyticsSdk.h"

#include <cstdio>

#include "engine/core/Context.h"
#include "engine/io/Config.h"

namespace sdk {

namespace {
struct State {
    std::mutex mutex;
    std::vector<AnalyticsSdk::StartCall> starts;
    std::vector<std::string> calls;
};
State& S() { return engine::Context::Current().Get<State>(); }
// Nine significant digits: 121.4737012345 becomes "121.473701".
std::string Number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
}  // namespace

void AnalyticsSdk::Start(const std::string& appId, const std::string& channel)
{
    std::lock_guard lock(S().mutex);
    S().starts.push_back({appId, channel});
}

bool AnalyticsSdk::IsStarted()
{
    // Started means at least one Start call was recorded; nothing here clears the list.
    std::lock_guard lock(S().mutex);
    return !S().starts.empty();
}

std::vector<AnalyticsSdk::StartCall> AnalyticsSdk::StartCalls()
{
    std::lock_guard lock(S().mutex);
    // The copy is made before the lock is released, so later Start calls do not affect it.
    return S().starts;
}

// Takes the lock itself, so a caller must not hold it: std::mutex cannot be locked twice by one
// thread.
void AnalyticsSdk::Record(std::string call)
{
    std::lock_guard lock(S().mutex);
    S().calls.push_back(std::move(call));
}

std::vector<std::string> AnalyticsSdk::Calls()
{
    std::lock_guard lock(S().mutex);
    return S().calls;
}

std::shared_ptr<AnalyticsSdk::Profile> AnalyticsSdk::SetProfile(const std::string& profileId)
{
    Record("SetProfile(" + profileId + ")");
    // Every call makes a new profile, even for a repeated id, and State keeps no pointer to it.
    return std::make_shared<Profile>(profileId);
}

void AnalyticsSdk::OnEnd() { Record("OnEnd()"); }
void AnalyticsSdk::OnKill() { Record("OnKill()"); }

// The stand-in has no device of its own: it answers with the installation's device id.
std::string AnalyticsSdk::GetDeviceId()
{
    Record("GetDeviceId()");
    auto& config = engine::Config::Instance();
    // Without a configured id the caller gets an empty string.
    return config.Has("device_id") ? config.GetString("device_id") : std::string();
}

std::string AnalyticsSdk::GetAdvertisingId()
{
    Record("GetAdvertisingId()");
    return "00000000-0000-0000-0000-000000000000";
}

void AnalyticsSdk::SetVerboseLogDisabled() { Record("SetVerboseLogDisabled()"); }
void AnalyticsSdk::EnableBackgroundSessionContinuing() { Record("EnableBackgroundSessionContinuing()"); }
void AnalyticsSdk::SetLocation(double latitude, double longitude)
{
    Record("SetLocation(" + Number(latitude) + ", " + Number(longitude) + ")");
}

// Like the other setters, stores the value in the profile and then records the call.
void AnalyticsSdk::Profile::SetProfileName(const std::string& n)
{
    name = n;
    Record("Profile.SetProfileName(" + n + ")");
}
void AnalyticsSdk::Profile::SetAccountType(AccountType type)
{
    accountType = type;
    // Enums are recorded by their numeric value, not their name.
    Record("Profile.SetAccountType(" + std::to_string(static_cast<int>(type)) + ")");
}
void AnalyticsSdk::Profile::SetLevel(int l)
{
    level = l;
    // SetLevel(5) is recorded as "Profile.SetLevel(5)".
    Record("Profile.SetLevel(" + std::to_string(l) + ")");
}
void AnalyticsSdk::Profile::SetAge(int a)
{
    age = a;
    Record("Profile.SetAge(" + std::to_string(a) + ")");
}
void AnalyticsSdk::Profile::SetGender(Gender g)
{
    gender = g;
    Record("Profile.SetGender(" + std::to_string(static_cast<int>(g)) + ")");
}
void AnalyticsSdk::Profile::SetGameServer(const std::string& s)
{
    gameServer = s;
    Record("Profile.SetGameServer(" + s + ")");
}

}  // namespace sdk
