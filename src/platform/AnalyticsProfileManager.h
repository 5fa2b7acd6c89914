#pragma once
// Keeps the one player profile of the analytics SDK: the first id set wins.
#include <memory>
#include <string>

#include "sdk/AnalyticsSdk.h"

namespace engine {
class Context;
}

class AnalyticsProfileManager {
public:
    // Created on first use and never destroyed.
    static AnalyticsProfileManager& Instance();

    // Asks the SDK for the profile of profileId unless one is held already.
    void SetProfile(const std::string& profileId);
    // The profile, or null before SetProfile.
    std::shared_ptr<sdk::AnalyticsSdk::Profile> getProfile() const { return analyticsProfile; }

    std::shared_ptr<sdk::AnalyticsSdk::Profile> analyticsProfile;

private:
    AnalyticsProfileManager() = default;
    friend class engine::Context;
};
