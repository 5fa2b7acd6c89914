#include "platform/AnalyticsProfileManager.h"

AnalyticsProfileManager& AnalyticsProfileManager::Instance()
{
    static AnalyticsProfileManager* instance = new AnalyticsProfileManager;
    return *instance;
}

void AnalyticsProfileManager::SetProfile(const std::string& profileId)
{
    if (analyticsProfile) return;
    analyticsProfile = sdk::AnalyticsSdk::SetProfile(profileId);
}
