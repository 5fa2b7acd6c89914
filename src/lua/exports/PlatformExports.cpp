// SDKBridge, AnalyticsProfileManager and the analytics SDK's script operations.
#include "lua/exports/Exports.h"
#include "platform/AnalyticsProfileManager.h"
#include "platform/SDKBridge.h"
#include "script/Class.h"
#include "sdk/AnalyticsSdk.h"

namespace LuaFramework::exports {

void ExportPlatform()
{
    using script::Class;
    using script::Describe;
    using GA = sdk::AnalyticsSdk;
    // Static calls only; no constructor is described, so scripts use the class name directly.
    Describe<SDKBridge>("SDKBridge", [](Class<SDKBridge>& c) {
        c.Static("BundleVersion", &SDKBridge::BundleVersion)
            .Static("getDeviceId", &SDKBridge::getDeviceId)
            .Static("getMacAddress", &SDKBridge::getMacAddress);
    });
    Describe<GA::Profile>("AnalyticsSdkProfile", [](Class<GA::Profile>& c) {
        // The id can be read but not assigned, and no constructor is offered, so scripts work on
        // profiles they are handed. SetAccountType and SetGender take plain numbers and cast them
        // without a range check; the values to pass are those listed under AnalyticsSdk below, so
        // FEMALE arrives as 2 and becomes a GA::Gender.
        c.ReadOnlyField("profileId", &GA::Profile::profileId)
            .Method("SetProfileName", &GA::Profile::SetProfileName)
            .Method("SetAccountType", [](GA::Profile& p, int t) { p.SetAccountType(static_cast<GA::AccountType>(t)); })
            .Method("SetLevel", &GA::Profile::SetLevel)
            .Method("SetAge", &GA::Profile::SetAge)
            .Method("SetGender", [](GA::Profile& p, int g) { p.SetGender(static_cast<GA::Gender>(g)); })
            .Method("SetGameServer", &GA::Profile::SetGameServer);
    });
    Describe<GA>("AnalyticsSdk", [](Class<GA>& c) {
        // The enum numbers must equal those of GA::AccountType and GA::Gender, because the profile
        // setters cast them straight back. AccountType is not contiguous: it jumps from WEIXIN at
        // 6 to TYPE1 at 11, and from there TYPEn is n + 10, up to TYPE10 at 20. The names are the
        // keys scripts use, so they have to keep their exact spelling.
        c.Static("OnEnd", &GA::OnEnd)
            .Static("OnKill", &GA::OnKill)
            .Static("GetDeviceId", &GA::GetDeviceId)
            .Static("GetAdvertisingId", &GA::GetAdvertisingId)
            .Static("SetVerboseLogDisabled", &GA::SetVerboseLogDisabled)
            .Static("EnableBackgroundSessionContinuing", &GA::EnableBackgroundSessionContinuing)
            .Static("SetLocation", &GA::SetLocation)
            .Enum("AccountType", {{"ANONYMOUS", 0},
                                  {"REGISTERED", 1},
                                  {"SINA_WEIBO", 2},
                                  {"QQ", 3},
                                  {"QQ_WEIBO", 4},
                                  {"ND91", 5},
                                  {"WEIXIN", 6},
                                  {"TYPE1", 11},
                                  {"TYPE2", 12},
                                  {"TYPE3", 13},
                                  {"TYPE4", 14},
                                  {"TYPE5", 15},
                                  {"TYPE6", 16},
                                  {"TYPE7", 17},
                                  {"TYPE8", 18},
                                  {"TYPE9", 19},
                                  {"TYPE10", 20}})
            .Enum("Gender", {{"UNKNOW", 0}, {"MALE", 1}, {"FEMALE", 2}});
    });
    Describe<AnalyticsProfileManager>("AnalyticsProfileManager", [](Class<AnalyticsProfileManager>& c) {
        // Each read wraps the same object in a new shared_ptr with its own count. The empty
        // deleter is what makes that work: with the default one, Lua's collector would delete the
        // singleton as soon as a script dropped its reference.
        c.StaticProperty("Instance",
                         [] {
                             // The singleton lives for the whole process; Lua only borrows it.
                             return std::shared_ptr<AnalyticsProfileManager>(&AnalyticsProfileManager::Instance(),
                                                                             [](AnalyticsProfileManager*) {});
                         })
            .Method("SetProfile", &AnalyticsProfileManager::SetProfile)
            .Method("getProfile", &AnalyticsProfileManager::getProfile);
    });
}

}  // namespace LuaFramework::exports
