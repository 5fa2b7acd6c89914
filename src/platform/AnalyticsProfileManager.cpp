/*
 * Fetches the SDK profile once per manager; while the held pointer is null, each SetProfile call
 * asks again.
 */
#include "platform/AnalyticsProfileManager.h"

#include "engine/core/Context.h"

AnalyticsProfileManager& AnalyticsProfileManager::Instance()
{
    return engine::Context::Current().Get<AnalyticsProfileManager>();
}

void AnalyticsProfileManager::SetProfile(const std::string& profileId)
{
    if (analyticsProfile) return;
    analyticsProfile = sdk::AnalyticsSdk::SetProfile(profileId);
}
