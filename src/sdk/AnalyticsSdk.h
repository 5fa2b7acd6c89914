#pragma once
// Stand-in for the game-analytics SDK. It does no network traffic; it records every
// call so the player's report and the tests can read what the game asked of it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdk {

class AnalyticsSdk {
public:
    struct StartCall {
        std::string appId;
        std::string channel;
    };

    // The SDK's account kinds (its integer values).
    enum class AccountType : int {
        ANONYMOUS = 0,
        REGISTERED = 1,
        SINA_WEIBO = 2,
        QQ = 3,
        QQ_WEIBO = 4,
        ND91 = 5,
        WEIXIN = 6,
        TYPE1 = 11,
        TYPE2 = 12,
        TYPE3 = 13,
        TYPE4 = 14,
        TYPE5 = 15,
        TYPE6 = 16,
        TYPE7 = 17,
        TYPE8 = 18,
        TYPE9 = 19,
        TYPE10 = 20,
    };
    enum class Gender : int { UNKNOW = 0, MALE = 1, FEMALE = 2 };

    // The player's profile: what the scripts set on it is kept as given.
    class Profile {
    public:
        explicit Profile(std::string id) : profileId(std::move(id)) {}
        void SetProfileName(const std::string& name);
        void SetAccountType(AccountType type);
        void SetLevel(int level);
        void SetAge(int age);
        void SetGender(Gender gender);
        void SetGameServer(const std::string& server);

        const std::string profileId;
        std::string name;
        AccountType accountType = AccountType::ANONYMOUS;
        int level = 0;
        int age = 0;
        Gender gender = Gender::UNKNOW;
        std::string gameServer;
    };

    static void Start(const std::string& appId, const std::string& channel);
    static bool IsStarted();
    static std::vector<StartCall> StartCalls();

    // A new profile object for the id (each call makes one).
    static std::shared_ptr<Profile> SetProfile(const std::string& profileId);
    static void OnEnd();
    static void OnKill();
    static std::string GetDeviceId();
    static std::string GetAdvertisingId();
    static void SetVerboseLogDisabled();
    static void EnableBackgroundSessionContinuing();
    static void SetLocation(double latitude, double longitude);

    // Every call but Start, as "Name(arguments)" texts in call order (profile setters as
    // "Profile.Name(value)").
    static std::vector<std::string> Calls();
    static void Record(std::string call);
};

}  // namespace sdk
